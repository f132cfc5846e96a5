#pragma once
// The records a face description is read into: moving parts, state rules, size,
// bounds and background. The engine reads only these, never the description's
// text; they own their texts and share compiled formulas, so copies are cheap.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "metadata/formula/formula.h"
#include "settings/option.h"
#include "util/geometry.h"

namespace morvelant::core::metadata {

using formula::ValueExpression;
using geometry::Point;
using settings::Rgb;

// Whole nanoseconds as seconds and a sub-second part, so that every fade from 0
// to 2^64 - 1 milliseconds is held exactly.
class Duration {
public:
    constexpr Duration() = default;
    static constexpr Duration from_millis(std::uint64_t ms) {
        return Duration(ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1'000'000u);
    }
    static constexpr Duration from_nanos(std::uint64_t ns) {
        return Duration(ns / 1'000'000'000u, static_cast<std::uint32_t>(ns % 1'000'000'000u));
    }

    constexpr std::uint64_t seconds() const { return seconds_; }
    constexpr std::uint32_t subsec_nanos() const { return nanos_; }
    constexpr bool is_zero() const { return seconds_ == 0 && nanos_ == 0; }
    // Whole milliseconds, the largest 64-bit value when they do not fit.
    std::uint64_t as_millis_saturating() const;
    double as_seconds_f64() const { return static_cast<double>(seconds_) + nanos_ / 1e9; }

    friend constexpr auto operator<=>(const Duration&, const Duration&) = default;

private:
    constexpr Duration(std::uint64_t s, std::uint32_t n) : seconds_(s), nanos_(n) {}
    std::uint64_t seconds_ = 0;
    std::uint32_t nanos_ = 0;  // below 1e9
};

// Glyphs of a frame sequence drawn centred on a marker element.
struct GlyphPlacement {
    std::string prefix;
    std::string marker;
    std::optional<Point> position;  // canvas units of the cropped drawing
    std::optional<Duration> fade;
};

struct Rotate {
    ValueExpression angle_expr;        // degrees
    std::optional<Point> center;       // canvas units of the cropped drawing
    std::optional<std::string> pivot;  // marker id as written
};

struct Sprite {
    ValueExpression value_expr;  // frame number
    std::string frames;          // frame prefix
    std::optional<GlyphPlacement> glyphs;
};

// Rotate, Sprite: in this order.
using ElementTransform = std::variant<Rotate, Sprite>;

struct ClockElement {
    std::string id;
    ElementTransform transform;
};

struct Show {};
struct Tint {
    Rgb from;  // the colour the parts are drawn in
};
struct Fill {};

// Show (0), Tint (1), Fill (2).
using StateAction = std::variant<Show, Tint, Fill>;

struct StateElement {
    std::vector<std::string> ids;
    ValueExpression value;
    std::optional<Duration> fade;
    StateAction action;
};

// User units of the drawing's root (its viewBox system).
using BoundsRect = geometry::Rect;

struct ClockMetadata {
    std::vector<ClockElement> elements;   // document order of what they move
    std::vector<StateElement> states;     // order read
    std::optional<ValueExpression> size;  // percent of the window
    std::optional<BoundsRect> bounds;
    std::optional<Rgb> background;
};

// Debug texts for logs and messages: Name { field: value, ... }, Some(...)/None,
// texts quoted and escaped, points as (x, y), durations as 300ms or 1.5s.
std::string debug_text(const Duration& d);
std::string debug_text(const Point& p);
std::string debug_text(const GlyphPlacement& g);
std::string debug_text(const ElementTransform& t);
std::string debug_text(const ClockElement& e);
std::string debug_text(const StateAction& a);
std::string debug_text(const StateElement& s);
std::string debug_text(const BoundsRect& b);
std::string debug_text(const ClockMetadata& m);

}  // namespace morvelant::core::metadata
