// The geometry the feTile guard places filters with.
#include "svg/xml/tile_geometry.h"

#include <fmt/format.h>

#include <algorithm>
#include <numbers>

#include "svg/xml/library_guards.h"
#include "svg/xml/picture.h"
#include "util/text.h"

namespace morvelant::core::svg {

namespace {

using css::TokenType;

// The program's library handles draw at 96 pixels to the inch.
constexpr double DPI = 96;

}  // namespace

// Commas vanish along with white space, so "1,2" and "1 2" give the same two tokens. The end
// marker is dropped too, which lets callers check a value's shape by size() alone.
std::vector<css::Token> words(std::string_view value) {
    std::vector<css::Token> out;
    for (css::Token& token : css::tokenize(value)) {
        if (token.type != TokenType::Whitespace && token.type != TokenType::Comma && token.type != TokenType::End) {
            out.push_back(std::move(token));
        }
    }
    return out;
}

// A length in user units, a percentage taken of `whole`; nothing for what
// depends on the font or cannot be read.
std::optional<double> length_of(std::string_view value, double whole) {
    const std::vector<css::Token> tokens = words(value);
    // Exactly one token may remain: an empty value, "10 20" or a number that is not finite gives
    // nothing.
    if (tokens.size() != 1 || !std::isfinite(tokens[0].number)) {
        return std::nullopt;
    }
    const css::Token& t = tokens[0];
    if (t.type == TokenType::Number) return t.number;
    // With a whole of 200, "50%" gives 50 / 100 * 200 = 100.
    if (t.type == TokenType::Percentage) return t.number / 100 * whole;
    if (t.type != TokenType::Dimension) return std::nullopt;
    const std::optional<double> per = pixels_per_unit(t.value, DPI);
    if (!per) return std::nullopt;
    return t.number * *per;
}

// A transform attribute: a list of matrix, translate, scale, rotate, skewX and skewY.
std::optional<Affine> transform_of(std::string_view value) {
    // Starts as the identity, which is also the result for an empty attribute.
    Affine out;
    const std::vector<css::Token> tokens = words(value);
    for (std::size_t i = 0; i < tokens.size();) {
        if (tokens[i].type != TokenType::Function) return std::nullopt;
        const std::string name = tokens[i].value;
        std::vector<double> args;
        ++i;
        while (i < tokens.size() && tokens[i].type == TokenType::Number) args.push_back(tokens[i++].number);
        // The loop stops at the first token that is not a plain number, so "rotate(45deg)" and a
        // list left unclosed both end here. The whole value is then refused, not applied in part.
        if (i >= tokens.size() || tokens[i].type != TokenType::CloseParen) return std::nullopt;
        ++i;
        // Degrees to radians, for rotate and the skews. The test for no arguments keeps args[0]
        // from being read before the counts are checked below.
        const double rad = args.empty() ? 0 : args[0] * std::numbers::pi / 180;
        Affine step;
        if (name == "matrix" && args.size() == 6) {
            step = {args[0], args[1], args[2], args[3], args[4], args[5]};
        } else if (name == "translate" && (args.size() == 1 || args.size() == 2)) {
            step = {1, 0, 0, 1, args[0], args.size() == 2 ? args[1] : 0};
        } else if (name == "scale" && (args.size() == 1 || args.size() == 2)) {
            // A single factor serves both axes, whereas a translate with one argument leaves y at
            // 0.
            step = {args[0], 0, 0, args.size() == 2 ? args[1] : args[0], 0, 0};
        } else if (name == "rotate" && (args.size() == 1 || args.size() == 3)) {
            const double cx = args.size() == 3 ? args[1] : 0;
            const double cy = args.size() == 3 ? args[2] : 0;
            const Affine turn{std::cos(rad), std::sin(rad), -std::sin(rad), std::cos(rad), 0, 0};
            // Read from the right: the centre moves to the origin, the turn is made, the centre
            // moves back. "rotate(90 10 0)" keeps (10, 0) in place and sends (0, 0) to (10, -10).
            step = Affine{1, 0, 0, 1, cx, cy}.after(turn.after(Affine{1, 0, 0, 1, -cx, -cy}));
        } else if (name == "skewX" && args.size() == 1) {
            step = {1, 0, std::tan(rad), 1, 0, 0};
        } else if (name == "skewY" && args.size() == 1) {
            step = {1, std::tan(rad), 0, 1, 0, 0};
        } else {
            return std::nullopt;
        }
        // The function written last acts on a point first: "translate(10) scale(2)" takes x = 1 to
        // 2, then to 12. Swapping the operands would give 22.
        out = out.after(step);
    }
    return out;
}

// The part of the root's user space the canvas shows.
Worked<Viewport> canvas(const Node& root) {
    std::optional<Box> view_box;
    if (const Attribute* a = root.attribute("viewBox")) {
        const std::vector<css::Token> v = words(a->value);
        if (v.size() == 4 &&
            std::all_of(v.begin(), v.end(), [](const css::Token& t) { return t.type == TokenType::Number; }) &&
            v[2].number > 0 && v[3].number > 0) {
            // Kept as corners, not as a size: "10 10 100 50" becomes 10, 10, 110, 60. A viewBox
            // that fails the test above is treated as absent.
            view_box = Box{v[0].number, v[1].number, v[0].number + v[2].number, v[1].number + v[3].number};
        }
    }
    // With a viewBox, a missing side or a percentage takes the viewBox's own side, whatever the
    // percentage: "50%" beside a viewBox 100 wide gives 100.
    auto side = [&](std::string_view name, double whole) -> std::optional<double> {
        const Attribute* a = root.attribute(name);
        if (a == nullptr ||
            (view_box && words(a->value).size() == 1 && words(a->value)[0].type == TokenType::Percentage)) {
            return view_box ? std::optional<double>(whole) : std::nullopt;
        }
        // A percentage gets here when there is no viewBox; taken of 0 it becomes 0, which the
        // check for a positive size refuses.
        return length_of(a->value, 0);
    };
    const double vw = view_box ? view_box->x1 - view_box->x0 : 0;
    const double vh = view_box ? view_box->y1 - view_box->y0 : 0;
    const std::optional<double> width = side("width", vw);
    const std::optional<double> height = side("height", vh);
    if (!width || !height || !(*width > 0) || !(*height > 0)) {
        return Unknown{"the root's size cannot be read"};
    }
    if (!view_box) {
        return Viewport{Box{0, 0, *width, *height}, *width, *height};
    }
    // The viewBox fitted into the canvas: a meet shows more of the user
    // space around it, a slice less, as the alignment places it.
    const Attribute* aspect = root.attribute("preserveAspectRatio");
    const std::string words_of = aspect == nullptr ? std::string() : text::ascii_lower(aspect->value);
    if (words_of.find("none") != std::string::npos) {
        return Viewport{*view_box, vw, vh};
    }
    const bool slice = words_of.find("slice") != std::string::npos;
    // For a 100 by 100 viewBox in a 200 by 100 canvas, meet scales by 1 and shows 200 by 100
    // units; slice scales by 2 and shows 100 by 50.
    const double scale = slice ? std::max(*width / vw, *height / vh) : std::min(*width / vw, *height / vh);
    const double shown_w = *width / scale;
    const double shown_h = *height / scale;
    auto place = [&](double from, double spare, std::string_view min, std::string_view max) {
        if (words_of.find(min) != std::string::npos) return from;
        if (words_of.find(max) != std::string::npos) return from - spare;
        // Centred, also when no alignment is given. In that example meet has 100 spare in x, so x
        // runs from -50 to 150; slice has -50 spare in y, so y runs from 25 to 75.
        return from - spare / 2;
    };
    const double x = place(view_box->x0, shown_w - vw, "xmin", "xmax");
    const double y = place(view_box->y0, shown_h - vh, "ymin", "ymax");
    // Percentages refer to the viewBox's size, not to the larger or smaller area shown.
    return Viewport{Box{x, y, x + shown_w, y + shown_h}, vw, vh};
}

// The element's box, for bounding-box units.
Worked<Box> bounding_box(const Node& node, const Viewport& viewport) {
    // Geometry in the style could override the attributes read below, so its mere presence makes
    // the box Unknown, whatever its value.
    if (const Attribute* style = node.attribute("style")) {
        for (const css::Declaration& d : css::parse_declarations(style->value)) {
            const std::string name = text::ascii_lower(d.name);
            for (std::string_view geometry : {"x", "y", "width", "height", "cx", "cy", "r", "rx", "ry"}) {
                if (name == geometry) {
                    return Unknown{fmt::format("{} has its geometry in its style", tag_of(node))};
                }
            }
        }
    }
    const double w = viewport.width;
    const double h = viewport.height;
    // A missing attribute gives the fallback, an unreadable one gives nothing, and nothing leaves
    // the box unset.
    auto len = [&](std::string_view name, double whole, double fallback) -> std::optional<double> {
        const Attribute* a = node.attribute(name);
        return a == nullptr ? std::optional<double>(fallback) : length_of(a->value, whole);
    };
    const std::string_view name = node.local_name;
    std::optional<Box> box;
    if (name == "rect" || name == "image") {
        // The fallback of -1 makes a missing width or height fail the test below, so the box is
        // Unknown. An explicit 0 passes and gives an empty box, for which empty_tile reports no
        // tile.
        const auto x = len("x", w, 0), y = len("y", h, 0), bw = len("width", w, -1), bh = len("height", h, -1);
        if (x && y && bw && bh && *bw >= 0 && *bh >= 0) box = Box{*x, *y, *x + *bw, *y + *bh};
    } else if (name == "circle" || name == "ellipse") {
        // What a circle's percentage radius is taken of: for a 100 by 100 viewport it is 100, so
        // "10%" is 10.
        const double diagonal = std::hypot(w, h) / std::sqrt(2.0);
        const auto cx = len("cx", w, 0), cy = len("cy", h, 0);
        const auto rx = len(name == "circle" ? "r" : "rx", name == "circle" ? diagonal : w, 0);
        const auto ry = len(name == "circle" ? "r" : "ry", name == "circle" ? diagonal : h, 0);
        if (cx && cy && rx && ry) box = Box{*cx - *rx, *cy - *ry, *cx + *rx, *cy + *ry};
    } else if (name == "line") {
        const auto x1 = len("x1", w, 0), y1 = len("y1", h, 0), x2 = len("x2", w, 0), y2 = len("y2", h, 0);
        if (x1 && y1 && x2 && y2) {
            box = Box{std::min(*x1, *x2), std::min(*y1, *y2), std::max(*x1, *x2), std::max(*y1, *y2)};
        }
    } else if (name == "polygon" || name == "polyline") {
        const Attribute* points = node.attribute("points");
        const std::vector<css::Token> v = points == nullptr ? std::vector<css::Token>() : words(points->value);
        if (!v.empty() && v.size() % 2 == 0 &&
            std::all_of(v.begin(), v.end(), [](const css::Token& t) { return t.type == TokenType::Number; })) {
            // Starts inside out, so the first point replaces all four sides; the list is known not
            // to be empty, so no infinity remains.
            box = Box{INFINITY, INFINITY, -INFINITY, -INFINITY};
            for (std::size_t i = 0; i < v.size(); i += 2) {
                box = box->united(Box{v[i].number, v[i + 1].number, v[i].number, v[i + 1].number});
            }
        }
    }
    // Also reached by elements with no branch above, such as a path or a group.
    if (!box) {
        return Unknown{fmt::format("the box of {} cannot be read", tag_of(node))};
    }
    return *box;
}

}  // namespace morvelant::core::svg
