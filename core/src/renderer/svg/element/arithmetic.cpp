/*
 * Turns floats, sizes and times into whole pixels, vertex positions, picks and fade shares. The
 * functions keep no state; one's result simply feeds the next. A glyph goes from the set's
 * glyph_frame through place_glyph to a GlyphRect, then through edges_of or union_of to
 * rect_vertices. Floats that may be out of range pass through the saturating conversions, since
 * C++ leaves such a cast undefined.
 */
#include "renderer/svg/element/arithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvelant::core::renderer::svg::element {

namespace {

// Both powers of two are exact as floats, while the largest 32-bit integers would round up to
// them, so the upper limits are tested with >= before a cast.
constexpr float TWO_TO_32 = 4294967296.0f;
constexpr float TWO_TO_31 = 2147483648.0f;
constexpr std::int64_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t I32_MAX = std::numeric_limits<std::int32_t>::max();

float seconds_of(std::uint64_t seconds, std::uint32_t nanos) {
    return static_cast<float>(seconds) + static_cast<float>(nanos) / 1e9f;
}

}  // namespace

std::uint32_t round_to_u32(float v) { return truncate_to_u32(std::round(v)); }

std::int32_t round_to_i32(float v) {
    const float r = std::round(v);
    if (std::isnan(r)) return 0;
    if (r >= TWO_TO_31) return std::numeric_limits<std::int32_t>::max();
    if (r < -TWO_TO_31) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

std::uint32_t truncate_to_u32(float v) {
    if (!(v > 0.0f)) return 0;  // NaN as well
    if (v >= TWO_TO_32) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

std::uint32_t pick_index(float value, std::uint32_t count) {
    // Checked first because count - 1 would wrap round. With 10 frames, 9.7 and 12 both pick 9,
    // and -3 picks 0.
    if (count == 0) return 0;
    return std::min(truncate_to_u32(value), count - 1);
}

std::array<std::byte, 80> rotate_uniform(float degrees, Point pivot_uv, float aspect) {
    return gpu::transform_bytes(gpu::turn_transform(degrees, pivot_uv.x, pivot_uv.y, aspect));
}

BadgeGeometry badge_geometry(PixelSize surface, std::uint32_t area_height, std::uint32_t image_width,
                             std::uint32_t image_height) {
    const float w_side = static_cast<float>(surface.width);
    const float h_side = static_cast<float>(surface.height);
    BadgeGeometry g;
    // A 1000 by 800 surface gives 15.2, so 15 high; a 300 by 60 image is then 75 wide and starts
    // at 462.5, rounded to 463.
    g.height = std::max(round_to_u32(std::min(w_side, h_side) * 0.019f), 1u);
    const std::uint32_t w =
        round_to_u32(static_cast<float>(image_width) * static_cast<float>(g.height) / static_cast<float>(image_height));
    g.x = std::round((w_side - static_cast<float>(w)) * 0.5f);
    // The margin below the face's area; the badge's middle sits in its middle.
    const float margin = static_cast<float>(surface.height >= area_height ? surface.height - area_height : 0u);
    // Halved once for the share below a centred face, again for the middle of that share. With no
    // margin the badge's middle falls on the surface's bottom edge.
    g.y = std::round(h_side - margin * 0.5f * 0.5f - 0.5f * static_cast<float>(g.height));
    g.width = w == 0 ? 1 : w;
    return g;
}

GlyphFrame glyph_frame(PixelSize surface, PixelSize area, PixelSize drawn, float drawing_width, float drawing_height,
                       float centre_y) {
    const float sx = static_cast<float>(area.width) / drawing_width;
    const float sy = static_cast<float>(area.height) / drawing_height;
    GlyphFrame frame;
    frame.centre_y = centre_y;
    // The smaller ratio lets the drawing fit both ways: an area of 1000 by 800 over a 500 by 500
    // drawing gives 2 and 1.6, so 1.6.
    frame.scale = sy < sx ? sy : sx;
    frame.offset = {(static_cast<float>(surface.width) - static_cast<float>(drawn.width)) * 0.5f,
                    (static_cast<float>(surface.height) - static_cast<float>(drawn.height)) * 0.5f};
    return frame;
}

GlyphRect place_glyph(Point marker, const GlyphMetrics& glyph, const GlyphFrame& frame) {
    const float ink_centre_x = (glyph.ink.left() + glyph.ink.right()) / 2.0f;
    // Marker 100, ink from 10 to 30 and origin 8 put the picture's left at 88 units; scale 2 and
    // offset 50 make that pixel 226. Rounding waits until the end so that errors do not add up.
    const float x = (marker.x - ink_centre_x + glyph.origin.x) * frame.scale + frame.offset.x;
    // Uses the set's centre, not this glyph's own ink, so glyphs of different heights keep their
    // places relative to one another.
    const float y = (marker.y - frame.centre_y + glyph.origin.y) * frame.scale + frame.offset.y;
    return {round_to_i32(x), round_to_i32(y), glyph.width, glyph.height};
}

PixelEdges edges_of(const GlyphRect& rect) {
    const auto clamp = [](std::int64_t v) { return std::clamp(v, I32_MIN, I32_MAX); };
    // Left and top are 32-bit already; only the sums can pass the range, and they stop at its end.
    return {rect.x, rect.y, clamp(std::int64_t{rect.x} + rect.width), clamp(std::int64_t{rect.y} + rect.height)};
}

PixelEdges union_of(const GlyphRect& a, const GlyphRect& b) {
    const PixelEdges ea = edges_of(a);
    const PixelEdges eb = edges_of(b);
    return {std::min(ea.left, eb.left), std::min(ea.top, eb.top), std::max(ea.right, eb.right),
            std::max(ea.bottom, eb.bottom)};
}

std::array<gpu::VertexInput, 4> rect_vertices(float left, float top, float right, float bottom, PixelSize surface) {
    const float w = surface.width == 0 ? 1.0f : static_cast<float>(surface.width);
    const float h = surface.height == 0 ? 1.0f : static_cast<float>(surface.height);
    const float l = 2.0f * left / w - 1.0f;
    const float r = 2.0f * right / w - 1.0f;
    // Clip space runs upward while window pixels run downward, hence the flip: top 150 on a height
    // of 600 gives 0.5.
    const float t = 1.0f - 2.0f * top / h;
    const float b = 1.0f - 2.0f * bottom / h;
    return {{
        {{l, b, 0.0f}, {0.0f, 1.0f}},
        {{r, b, 0.0f}, {1.0f, 1.0f}},
        {{r, t, 0.0f}, {1.0f, 0.0f}},
        {{l, t, 0.0f}, {0.0f, 0.0f}},
    }};
}

std::array<gpu::VertexInput, 4> rect_vertices(const PixelEdges& edges, PixelSize surface) {
    return rect_vertices(static_cast<float>(edges.left), static_cast<float>(edges.top),
                         static_cast<float>(edges.right), static_cast<float>(edges.bottom), surface);
}

float fade_progress(std::chrono::nanoseconds elapsed, Duration fade) {
    // Comes before the division below, which a fade of no length would make a division by zero.
    if (fade.is_zero()) return 1.0f;
    if (elapsed.count() <= 0) return 0.0f;
    // The remainder is under a second, so its nanoseconds fit in 32 bits. 1.5 s into a 2 s fade
    // gives 0.75.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const float done = seconds_of(static_cast<std::uint64_t>(whole.count()),
                                  static_cast<std::uint32_t>((elapsed - whole).count()));
    const float progress = done / seconds_of(fade.seconds(), fade.subsec_nanos());
    return std::clamp(progress, 0.0f, 1.0f);
}

// The sign is checked before the cast, which would turn -1 ns into a huge count and end the fade
// at once.
bool fade_finished(std::chrono::nanoseconds elapsed, Duration fade) {
    // Compared as seconds and nanoseconds: 2^64 - 1 ms is far beyond any signed
    // 64-bit nanosecond count.
    if (elapsed.count() < 0) return false;
    return Duration::from_nanos(static_cast<std::uint64_t>(elapsed.count())) >= fade;
}

PixelSize texture_box(PixelSize area, PixelSize drawn, std::uint32_t max_side) {
    if (drawn.width <= max_side && drawn.height <= max_side) return area;
    return {std::min(area.width, max_side), std::min(area.height, max_side)};
}

PixelSize fit_texture(PixelSize size, std::uint32_t max_side) {
    if (size.width <= max_side && size.height <= max_side) return size;
    const double k = static_cast<double>(max_side) / std::max(size.width, size.height);
    const auto side = [&](std::uint32_t v) {
        // A side of 1 beside one of 16384, capped at 8192, scales to 0.5 and truncates to 0, so it
        // is raised to 1. The inner max keeps the clamp's bounds in order when max_side is 0.
        return std::clamp(static_cast<std::uint32_t>(v * k), std::uint32_t{1}, std::max(max_side, std::uint32_t{1}));
    };
    return {side(size.width), side(size.height)};
}

}  // namespace morvelant::core::renderer::svg::element
