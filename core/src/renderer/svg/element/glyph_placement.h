#pragma once
// Where digit glyphs are drawn: each glyph's ink centred on its marker, the
// set's common ink band on the marker's height, at whole window pixels; the
// quad that covers a glyph, or two of them while one fades into the other; and
// how far a glyph's picture is made smaller than it is drawn.

#include <array>
#include <cstdint>

#include "renderer/pipelines/vertices.h"
#include "util/geometry.h"
#include "window/clock_window.h"

namespace morvelant::core::renderer::svg::element {

using geometry::Point;
using geometry::Rect;
using window::PixelSize;

// Where a glyph is drawn: its top left corner and size in window pixels.
struct GlyphRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const GlyphRect&, const GlyphRect&) = default;
};

// What placing needs of one glyph of a set, in drawing units but for the size.
struct GlyphMetrics {
    Rect ink;                 // its pixels with alpha above 15
    Point origin;             // its picture's top left corner
    std::uint32_t width = 0;  // its picture's size in window pixels
    std::uint32_t height = 0;
};

// What placing needs of the set: where its common ink band is centred, and how
// the fitted drawing lies in the window.
struct GlyphFrame {
    float centre_y = 0;
    float scale = 0;  // window pixels per drawing unit
    Point offset;     // the fitted drawing's top left corner in window pixels
};
GlyphFrame glyph_frame(PixelSize surface, PixelSize area, PixelSize drawn, float drawing_width, float drawing_height,
                       float centre_y);

// The glyph's ink centred on the marker horizontally, the set's band vertically.
GlyphRect place_glyph(Point marker, const GlyphMetrics& glyph, const GlyphFrame& frame);

// The factor, 1 or less, that a glyph's picture of `width` by `height` pixels
// is made smaller by, aspect kept, so that the GPU takes it (`max_side`) and it
// stays within what one picture may take; it is drawn scaled up again.
double glyph_picture_factor(double width, double height, std::uint32_t max_side);

// The edges of a rectangle in window pixels, added up in 64 bits (a glyph far
// outside the window must not wrap round into it).
struct PixelEdges {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
    friend bool operator==(const PixelEdges&, const PixelEdges&) = default;
};
PixelEdges edges_of(const GlyphRect& rect);
// The smallest rectangle holding both.
PixelEdges union_of(const GlyphRect& a, const GlyphRect& b);

// The quad over those edges on a surface of that size.
using pipelines::rect_vertices;
std::array<pipelines::VertexInput, 4> rect_vertices(const PixelEdges& edges, PixelSize surface);

}  // namespace morvelant::core::renderer::svg::element
