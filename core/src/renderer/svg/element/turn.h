#pragma once
// The turning part's uniform: the Dynamic Pipeline's transform for an angle.

#include <array>
#include <cstddef>

#include "renderer/pipelines/uniforms.h"
#include "util/geometry.h"

namespace morvelant::core::renderer::svg::element {

// The 80 bytes of the turning quad's uniform for an angle in degrees.
inline std::array<std::byte, 80> rotate_uniform(float degrees, geometry::Point pivot_uv, float aspect) {
    return pipelines::transform_bytes(pipelines::turn_transform(degrees, pivot_uv.x, pivot_uv.y, aspect));
}

}  // namespace morvelant::core::renderer::svg::element
