/*
 * Computes quad corners in clip space from half extents or from window pixels. A centred picture
 * goes through centred_offset for its whole-pixel start, then rect_vertices for the conversion.
 * Corner order is the same in both builders, so one index list serves them.
 */
#include "renderer/pipelines/vertices.h"

#include <cmath>

#include "renderer/pipelines/bytes.h"

namespace morvelant::core::renderer::pipelines {

// Five floats without padding, which makes four vertices exactly the 80 bytes that vertex_bytes
// returns.
static_assert(sizeof(VertexInput) == VERTEX_STRIDE);

std::array<VertexInput, 4> quad_vertices(float sx, float sy) {
    return {{
        {{-sx, -sy, 0.0f}, {0.0f, 1.0f}},
        {{sx, -sy, 0.0f}, {1.0f, 1.0f}},
        {{sx, sy, 0.0f}, {1.0f, 0.0f}},
        {{-sx, sy, 0.0f}, {0.0f, 0.0f}},
    }};
}

std::array<std::byte, 80> vertex_bytes(const std::array<VertexInput, 4>& vertices) {
    return detail::to_bytes<80>(vertices);
}

std::array<float, 2> quad_extent(std::uint32_t pw, std::uint32_t ph, std::uint32_t w, std::uint32_t h) {
    const float width = w == 0 ? 1.0f : static_cast<float>(w);
    const float height = h == 0 ? 1.0f : static_cast<float>(h);
    return {static_cast<float>(pw) / width, static_cast<float>(ph) / height};
}

PixelOffset centred_offset(PixelSize picture, PixelSize window) {
    const auto offset = [](std::uint32_t picture_side, std::uint32_t window_side) {
        const float w = window_side == 0 ? 1.0f : static_cast<float>(window_side);
        // A 50 pixel picture in a 101 pixel window starts at 25.5, rounded to 26. A picture larger
        // than the window gets a negative start and overhangs both sides.
        return static_cast<std::int64_t>(std::llround((w - static_cast<float>(picture_side)) * 0.5f));
    };
    return {offset(picture.width, window.width), offset(picture.height, window.height)};
}

std::array<VertexInput, 4> centred_quad(PixelSize picture, PixelSize window) {
    const PixelOffset o = centred_offset(picture, window);
    const float left = static_cast<float>(o.x);
    const float top = static_cast<float>(o.y);
    return rect_vertices(left, top, left + static_cast<float>(picture.width), top + static_cast<float>(picture.height),
                         window);
}

std::array<VertexInput, 4> rect_vertices(float left, float top, float right, float bottom, PixelSize surface) {
    const float w = surface.width == 0 ? 1.0f : static_cast<float>(surface.width);
    const float h = surface.height == 0 ? 1.0f : static_cast<float>(surface.height);
    // Pixels 0 to w map to -1 to 1: left 50 on a 200 pixel surface gives -0.5. The vertical
    // formulas are negated because pixel rows count downwards and clip space upwards, so top 0
    // becomes 1.
    const float l = 2.0f * left / w - 1.0f;
    const float r = 2.0f * right / w - 1.0f;
    const float t = 1.0f - 2.0f * top / h;
    const float b = 1.0f - 2.0f * bottom / h;
    return {{
        {{l, b, 0.0f}, {0.0f, 1.0f}},
        {{r, b, 0.0f}, {1.0f, 1.0f}},
        {{r, t, 0.0f}, {1.0f, 0.0f}},
        {{l, t, 0.0f}, {0.0f, 0.0f}},
    }};
}

}  // namespace morvelant::core::renderer::pipelines
