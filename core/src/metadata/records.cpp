/*
 * Renders the metadata records as one-line debug texts, built from the inside out: the metadata
 * text joins those of its elements and states, which rely on the overloads for transforms,
 * actions, durations and points, while formulas print through their own debug_text. Local helpers
 * give floats, optionals, colours and strings one spelling throughout. Nothing here changes a
 * record or keeps state, so calls may come in any order. The one piece of arithmetic turns a
 * duration into milliseconds and clamps instead of wrapping.
 */
#include "metadata/records.h"

#include <fmt/format.h>

#include <limits>

#include "util/numbers.h"
#include "util/text.h"

namespace morvelant::core::metadata {

namespace {

// Shortest text that reads back as the same float, with at least one fractional digit.
std::string float_text(float v) {
    std::string s = fmt::format("{}", v);
    // A whole number prints bare, so 3 becomes 3.0. The e marks an exponent, as in 1e+20, and n
    // and a catch inf and nan, which must not turn into inf.0.
    if (s.find_first_of(".eEna") == std::string::npos) {
        s += ".0";
    }
    return s;
}

// f runs only when there is a value and receives it already dereferenced, so the callers' lambdas
// need no check for empty.
template <typename T, typename F>
std::string optional_text(const std::optional<T>& v, F&& f) {
    return v ? fmt::format("Some({})", f(*v)) : std::string("None");
}

std::string rgb_text(const Rgb& c) { return fmt::format("Rgb {{ r: {}, g: {}, b: {} }}", c.r, c.g, c.b); }

std::string quoted(const std::string& s) { return text::debug_quoted(s); }

}  // namespace

std::uint64_t Duration::as_millis_saturating() const {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t sub = nanos_ / 1'000'000u;
    // Tested by division because seconds_ * 1000 + sub could itself wrap. With 18446744073709551
    // seconds, a sub of 615 gives exactly max; at 616 the quotient drops by one and the result is
    // clamped.
    if (seconds_ > (max - sub) / 1000) {
        return max;
    }
    return seconds_ * 1000 + sub;
}

std::string debug_text(const Duration& d) { return numbers::format_duration(d.seconds(), d.subsec_nanos()); }

std::string debug_text(const Point& p) { return fmt::format("({}, {})", float_text(p.x), float_text(p.y)); }

std::string debug_text(const GlyphPlacement& g) {
    return fmt::format("GlyphPlacement {{ prefix: {}, marker: {}, position: {}, fade: {} }}", quoted(g.prefix),
                       quoted(g.marker), optional_text(g.position, [](const Point& p) { return debug_text(p); }),
                       optional_text(g.fade, [](const Duration& d) { return debug_text(d); }));
}

std::string debug_text(const ElementTransform& t) {
    if (const auto* r = std::get_if<Rotate>(&t)) {
        return fmt::format("Rotate {{ angle_expr: {}, center: {}, pivot: {} }}", formula::debug_text(r->angle_expr),
                           optional_text(r->center, [](const Point& p) { return debug_text(p); }),
                           optional_text(r->pivot, [](const std::string& s) { return quoted(s); }));
    }
    // Whatever is not a Rotate is taken to be a Sprite: a third alternative would throw
    // std::bad_variant_access here until it had its own branch.
    const auto& s = std::get<Sprite>(t);
    return fmt::format("Sprite {{ value_expr: {}, frames: {}, glyphs: {} }}", formula::debug_text(s.value_expr),
                       quoted(s.frames),
                       optional_text(s.glyphs, [](const GlyphPlacement& g) { return debug_text(g); }));
}

std::string debug_text(const ClockElement& e) {
    return fmt::format("ClockElement {{ id: {}, transform: {} }}", quoted(e.id), debug_text(e.transform));
}

std::string debug_text(const StateAction& a) {
    if (std::holds_alternative<Show>(a)) {
        return "Show";
    }
    if (const auto* t = std::get_if<Tint>(&a)) {
        return fmt::format("Tint {{ from: {} }}", rgb_text(t->from));
    }
    // Reached by elimination, so an alternative added to StateAction without a branch above would
    // print as Fill.
    return "Fill";
}

std::string debug_text(const StateElement& s) {
    // The separator goes before each id but the first, so an empty list prints as [].
    std::string ids = "[";
    for (std::size_t i = 0; i < s.ids.size(); ++i) {
        if (i > 0) {
            ids += ", ";
        }
        ids += quoted(s.ids[i]);
    }
    ids += "]";
    return fmt::format("StateElement {{ ids: {}, value: {}, fade: {}, action: {} }}", ids, formula::debug_text(s.value),
                       optional_text(s.fade, [](const Duration& d) { return debug_text(d); }), debug_text(s.action));
}

std::string debug_text(const BoundsRect& b) {
    return fmt::format("BoundsRect {{ x: {}, y: {}, width: {}, height: {} }}", float_text(b.x), float_text(b.y),
                       float_text(b.width), float_text(b.height));
}

std::string debug_text(const ClockMetadata& m) {
    std::string elements = "[";
    for (std::size_t i = 0; i < m.elements.size(); ++i) {
        elements += i > 0 ? ", " : "";
        elements += debug_text(m.elements[i]);
    }
    elements += "]";
    std::string states = "[";
    for (std::size_t i = 0; i < m.states.size(); ++i) {
        states += i > 0 ? ", " : "";
        states += debug_text(m.states[i]);
    }
    states += "]";
    return fmt::format("ClockMetadata {{ elements: {}, states: {}, size: {}, bounds: {}, background: {} }}", elements,
                       states, optional_text(m.size, [](const ValueExpression& e) { return formula::debug_text(e); }),
                       optional_text(m.bounds, [](const BoundsRect& b) { return debug_text(b); }),
                       optional_text(m.background, [](const Rgb& c) { return rgb_text(c); }));
}

}  // namespace morvelant::core::metadata
