#pragma once
// The bytes of the uniforms the clock's shaders read, in std140: the turning
// quad's transform and the digit fade's rectangles and progress.

#include <array>
#include <cstddef>

namespace morvelant::core::renderer::pipelines {

// The Dynamic Pipeline's uniform: a column-major 4x4 matrix (only the upper left
// 2x2 block is read) and the pivot (u, v, aspect, unused). 80 bytes in std140.
struct Transform {
    std::array<float, 16> matrix;
    std::array<float, 4> pivot;
};
// A turn by `degrees`, clockwise on screen, about (pivot_u, pivot_v) for a texture
// of width / height = aspect.
Transform turn_transform(float degrees, float pivot_u, float pivot_v, float aspect);
std::array<std::byte, 80> transform_bytes(const Transform& transform);

// The Fade Shader's uniform: the two glyph rectangles in window pixels (x, y from
// the top left, width, height) and the share of the new glyph. 48 bytes in std140.
struct FadeUniform {
    std::array<float, 4> from_rect;
    std::array<float, 4> to_rect;
    float progress = 0.0f;
};
std::array<std::byte, 48> fade_uniform_bytes(const FadeUniform& fade);

}  // namespace morvelant::core::renderer::pipelines
