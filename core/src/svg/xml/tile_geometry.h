#pragma once
// Part of the pre-library check, for the feTile guard: the geometry the SVG
// library places a filter with, read from a drawing's attributes as the
// library reads them, in the root's user space. Nothing here guesses: what
// cannot be read is Unknown, with why.

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "svg/css/css.h"
#include "svg/xml/document.h"

namespace morvelant::core::svg {

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return !(x1 > x0 && y1 > y0); }
    Box intersection(const Box& o) const {
        const Box r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
        return r.empty() ? Box{} : r;
    }
    Box united(const Box& o) const {
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
};

struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // This transform applied after `o`.
    Affine after(const Affine& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b,     a * o.c + c * o.d,
                b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f};
    }
    double determinant() const { return a * d - b * c; }
    Affine inverse() const {
        const double det = determinant();
        return {d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
    }
    bool axis_aligned() const { return b == 0 && c == 0; }
    // The box around the transformed box.
    Box apply(const Box& r) const {
        Box out{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (const auto& [x, y] : {std::pair{r.x0, r.y0}, {r.x1, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}}) {
            const double px = a * x + c * y + e;
            const double py = b * x + d * y + f;
            out = {std::min(out.x0, px), std::min(out.y0, py), std::max(out.x1, px), std::max(out.y1, py)};
        }
        return out;
    }
};

// The canvas in the root's user space, and the size percentages there take.
struct Viewport {
    Box shown;
    double width = 0;
    double height = 0;
};

// Why a tile's input could not be worked out.
struct Unknown {
    std::string why;
};

template <typename T>
using Worked = std::variant<T, Unknown>;

// The tokens of a value but white space and commas.
std::vector<css::Token> words(std::string_view value);

// A length in user units, a percentage taken of `whole`; nothing for what
// depends on the font or cannot be read.
std::optional<double> length_of(std::string_view value, double whole);

// A transform attribute: a list of matrix, translate, scale, rotate, skewX and skewY.
std::optional<Affine> transform_of(std::string_view value);

// The part of the root's user space the canvas shows, as the program fits the
// drawing into it.
Worked<Viewport> canvas(const Node& root);

// An element's box in its user space (rect, image, circle, ellipse, line,
// polygon, polyline), for bounding-box units.
Worked<Box> bounding_box(const Node& node, const Viewport& viewport);

}  // namespace morvelant::core::svg
