/*
 * Computes the turn matrix and packs uniforms into the byte layout the shader blocks declare.
 */
#include "renderer/pipelines/uniforms.h"

#include <algorithm>
#include <cmath>

#include "renderer/pipelines/bytes.h"

namespace morvelant::core::renderer::pipelines {

static_assert(sizeof(Transform) == 80);

Transform turn_transform(float degrees, float pivot_u, float pivot_v, float aspect) {
    // Negative because the shader turns the lookup, not the quad: at 90 degrees s is -1, so a
    // fragment right of the pivot reads the texel above it.
    const float a = degrees * -0.017453292f;
    const float c = std::cos(a);
    const float s = std::sin(a);
    Transform t{};
    t.matrix = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    t.pivot = {pivot_u, pivot_v, aspect, 0};
    return t;
}

std::array<std::byte, 80> transform_bytes(const Transform& transform) { return detail::to_bytes<80>(transform); }

std::array<std::byte, 48> fade_uniform_bytes(const FadeUniform& fade) {
    // Floats 9 to 11 stay zero as the block's padding after progress.
    std::array<float, 12> floats{};
    std::copy(fade.from_rect.begin(), fade.from_rect.end(), floats.begin());
    std::copy(fade.to_rect.begin(), fade.to_rect.end(), floats.begin() + 4);
    floats[8] = fade.progress;
    return detail::to_bytes<48>(floats);
}

}  // namespace morvelant::core::renderer::pipelines
