#pragma once
// The arithmetic of the element renderers, kept apart from GPU and rasteriser so
// it can be checked on its own: frame and digit picks, the turn's uniform, where
// the badge and the glyphs go, the digit fade's progress and the texture sizes a
// GPU takes.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "metadata/records.h"
#include "renderer/gpu/gpu.h"
#include "util/geometry.h"

namespace morvelant::core::renderer::svg::element {

using geometry::Point;
using geometry::Rect;
using metadata::Duration;
using window::PixelSize;

// Rounding to the nearest integer, halves away from zero, then converted with
// saturation (NaN gives 0).
std::uint32_t round_to_u32(float v);
std::int32_t round_to_i32(float v);
// Truncated toward zero and saturated (negative and NaN give 0).
std::uint32_t truncate_to_u32(float v);

// The frame or glyph a formula's value picks among `count`: truncated toward zero
// and saturated, then at most the last; 0 when there are none.
std::uint32_t pick_index(float value, std::uint32_t count);

// The 80 bytes of the turning quad's uniform for an angle in degrees.
std::array<std::byte, 80> rotate_uniform(float degrees, Point pivot_uv, float aspect);

// Where the badge goes on a surface whose face area is `area_height` high, for a
// wordmark of image_width by image_height pixels: left and top edges in window
// pixels and the size of its picture (a width of 0 made 1).
struct BadgeGeometry {
    float x = 0;
    float y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
BadgeGeometry badge_geometry(PixelSize surface, std::uint32_t area_height, std::uint32_t image_width,
                             std::uint32_t image_height);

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
    Rect ink;       // its pixels with alpha above 15
    Point origin;   // its picture's top left corner
    std::uint32_t width = 0;   // its picture's size in window pixels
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

// The four corners of a rectangle in window pixels on a surface of that size, in
// the shared quad's order (bottom left, bottom right, top right, top left); a
// surface side of 0 counts as 1.
std::array<gpu::VertexInput, 4> rect_vertices(float left, float top, float right, float bottom, PixelSize surface);
std::array<gpu::VertexInput, 4> rect_vertices(const PixelEdges& edges, PixelSize surface);

// The share of the new glyph `elapsed` into a fade: 0 to 1, and 1 for a fade of
// no length.
float fade_progress(std::chrono::nanoseconds elapsed, Duration fade);
// Whether the fade is over. Fades longer than any nanosecond count never are.
bool fade_finished(std::chrono::nanoseconds elapsed, Duration fade);

// The box to rasterise a picture in so that none of its sides passes `max_side`:
// the area itself when the drawn size fits, else the area cut to max_side a
// side, which keeps the drawing's aspect when it is fitted in.
PixelSize texture_box(PixelSize area, PixelSize drawn, std::uint32_t max_side);
// A size scaled down, aspect kept, until no side passes `max_side`.
PixelSize fit_texture(PixelSize size, std::uint32_t max_side);

}  // namespace morvelant::core::renderer::svg::element
