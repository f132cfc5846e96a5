/*
 * Computes where digit glyphs lie in the window and how large their pictures may be. glyph_frame
 * fits the drawing into the area, place_glyph uses that frame to turn a marker into a pixel
 * rectangle, and the edge functions turn one or two rectangles into the quad to draw. Everything
 * is a pure function of its arguments.
 */
#include "renderer/svg/element/glyph_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "renderer/svg/element/rounding.h"
#include "svg/pixmap.h"

namespace morvelant::core::renderer::svg::element {

namespace {

constexpr std::int64_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t I32_MAX = std::numeric_limits<std::int32_t>::max();

}  // namespace

GlyphFrame glyph_frame(PixelSize surface, PixelSize area, PixelSize drawn, float drawing_width, float drawing_height,
                       float centre_y) {
    const float sx = static_cast<float>(area.width) / drawing_width;
    const float sy = static_cast<float>(area.height) / drawing_height;
    GlyphFrame frame;
    frame.centre_y = centre_y;
    // The smaller ratio keeps the aspect and fits both ways: a 100 by 100 drawing in an area of
    // 400 by 300 gets min(4, 3) = 3.
    frame.scale = sy < sx ? sy : sx;
    // Half the space left over on each axis centres the drawing: a surface 400 wide with 300 drawn
    // gives 50.
    frame.offset = {(static_cast<float>(surface.width) - static_cast<float>(drawn.width)) * 0.5f,
                    (static_cast<float>(surface.height) - static_cast<float>(drawn.height)) * 0.5f};
    return frame;
}

GlyphRect place_glyph(Point marker, const GlyphMetrics& glyph, const GlyphFrame& frame) {
    const float ink_centre_x = (glyph.ink.left() + glyph.ink.right()) / 2.0f;
    // With the marker at 50, ink from 10 to 30, origin 8, scale 3 and offset 50, x is (50 - 20 +
    // 8) * 3 + 50 = 164.
    const float x = (marker.x - ink_centre_x + glyph.origin.x) * frame.scale + frame.offset.x;
    const float y = (marker.y - frame.centre_y + glyph.origin.y) * frame.scale + frame.offset.y;
    return {round_to_i32(x), round_to_i32(y), glyph.width, glyph.height};
}

double glyph_picture_factor(double width, double height, std::uint32_t max_side) {
    // A limit of 0 is raised to 1, so the factor stays above 0.
    const double most_side = std::min(std::max(max_side, std::uint32_t{1}), core::svg::MAX_PIXMAP_SIDE);
    const double most_pixels = static_cast<double>(core::svg::MAX_PIXMAP_BYTES / 4);
    double k = 1;
    if (const double side = std::max(width, height); side > most_side) {
        k = most_side / side;
    }
    // Within the side a picture can still pass the bytes: 16384 pixels square take 1 GiB.
    if (width * height * k * k > most_pixels) {
        // Replaces k instead of multiplying it, as it is worked out from the full size. The root
        // is taken because pixels shrink with the square of the factor.
        k = std::sqrt(most_pixels / (width * height));
    }
    return k;
}

PixelEdges edges_of(const GlyphRect& rect) {
    const auto clamp = [](std::int64_t v) { return std::clamp(v, I32_MIN, I32_MAX); };
    // Widened before adding, then held to the 32-bit range, so a rectangle past the end stops at
    // the limit.
    return {rect.x, rect.y, clamp(std::int64_t{rect.x} + rect.width), clamp(std::int64_t{rect.y} + rect.height)};
}

PixelEdges union_of(const GlyphRect& a, const GlyphRect& b) {
    const PixelEdges ea = edges_of(a);
    const PixelEdges eb = edges_of(b);
    return {std::min(ea.left, eb.left), std::min(ea.top, eb.top), std::max(ea.right, eb.right),
            std::max(ea.bottom, eb.bottom)};
}

std::array<pipelines::VertexInput, 4> rect_vertices(const PixelEdges& edges, PixelSize surface) {
    return rect_vertices(static_cast<float>(edges.left), static_cast<float>(edges.top), static_cast<float>(edges.right),
                         static_cast<float>(edges.bottom), surface);
}

}  // namespace morvelant::core::renderer::svg::element
