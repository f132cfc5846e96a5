#pragma once
// The clock's quads as vertex data: the shared quad centred in the window, and
// any rectangle of window pixels, in the layout the Static, Dynamic and Fade
// pipelines read. Pure arithmetic, no GPU object.

#include <array>
#include <cstddef>
#include <cstdint>

#include "window/clock_window.h"

namespace morvelant::core::renderer::pipelines {

using window::PixelSize;

// One vertex of a quad: position x, y, z in clip space, then u, v (0, 0 top left).
struct VertexInput {
    std::array<float, 3> position;
    std::array<float, 2> tex_coords;
};
inline constexpr std::uint32_t VERTEX_STRIDE = 20;
inline constexpr std::array<std::uint16_t, 6> QUAD_INDICES{0, 1, 2, 0, 2, 3};

// Bottom left, bottom right, top right, top left for the half extent (sx, sy): both
// triangles of QUAD_INDICES wind counter-clockwise.
std::array<VertexInput, 4> quad_vertices(float sx, float sy);
std::array<std::byte, 80> vertex_bytes(const std::array<VertexInput, 4>& vertices);
// The half extent of a picture of pw x ph pixels centred in a w x h window: pw / w
// and ph / h in 32-bit float, a window side of 0 taken as 1.
std::array<float, 2> quad_extent(std::uint32_t pw, std::uint32_t ph, std::uint32_t w, std::uint32_t h);
// Where a picture of `picture` pixels centred in `window` starts, in whole window
// pixels from the top left: half the difference rounded as glyphs are placed
// (halves away from zero), so each texel covers exactly one pixel and sampling
// never mixes neighbours. A window side of 0 counts as 1.
struct PixelOffset {
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(const PixelOffset&, const PixelOffset&) = default;
};
PixelOffset centred_offset(PixelSize picture, PixelSize window);
// The quad of that picture at that offset.
std::array<VertexInput, 4> centred_quad(PixelSize picture, PixelSize window);

// The four corners of a rectangle in window pixels on a surface of that size, in
// the shared quad's order (bottom left, bottom right, top right, top left); a
// surface side of 0 counts as 1.
std::array<VertexInput, 4> rect_vertices(float left, float top, float right, float bottom, PixelSize surface);

}  // namespace morvelant::core::renderer::pipelines
