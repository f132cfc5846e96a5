/*
 * Stateless decisions for the draw loop: when the next frame is owed, and whether a resize is
 * ignored, changes nothing or must be applied.
 */
#include "renderer/svg/frame_rules.h"

#include <algorithm>

namespace morvelant::core::renderer::svg {

std::optional<Instant> next_deadline(Instant last_frame, bool crossfading, const element::ElementRenderers& elements) {
    const bool animating =
        std::any_of(elements.begin(), elements.end(), [](const auto& element) { return element->is_animating(); });
    // Counted from the last frame, so the deadline may already have passed.
    if (crossfading || animating) return last_frame + FRAME_INTERVAL;
    return std::nullopt;
}

ResizeStep resize_step(std::uint32_t width, std::uint32_t height, const gpu::SurfaceConfiguration& config) {
    // Tested first, so a zero side is ignored even when config holds the same size.
    if (width == 0 || height == 0) return ResizeStep::Ignore;
    if (width == config.width && height == config.height) return ResizeStep::Unchanged;
    return ResizeStep::Apply;
}

}  // namespace morvelant::core::renderer::svg
