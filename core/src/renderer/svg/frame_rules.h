#pragma once
// When the running clock draws: the next frame's deadline, and what a resize
// does with the surface it has.

#include <cstdint>
#include <optional>

#include "renderer/gpu/gpu.h"
#include "renderer/svg/element/element.h"
#include "renderer/svg/surroundings.h"

namespace morvelant::core::renderer::svg {

// 16 ms after the last frame while a crossfade runs or a renderer animates.
std::optional<Instant> next_deadline(Instant last_frame, bool crossfading, const element::ElementRenderers& elements);

// What a resize to w x h does with a surface configured at `config`.
enum class ResizeStep {
    Ignore,     // a side is 0
    Unchanged,  // the size it has
    Apply,
};
ResizeStep resize_step(std::uint32_t width, std::uint32_t height, const gpu::SurfaceConfiguration& config);

}  // namespace morvelant::core::renderer::svg
