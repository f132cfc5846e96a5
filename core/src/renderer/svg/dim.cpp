// The brightness of the following frames: below 1 the frame is darkened by one
// more pass, whose pipeline is made the first time it is needed and kept.

#include "log/log.h"
#include "renderer/svg/state.h"

namespace morvelant::core::renderer::svg {

void SvgClockRenderer::set_brightness(float level) {
    State& s = *state_;
    s.brightness = level;
    if (level < 1.0f && !s.dim_pipeline) {
        auto dim = pipelines::create_dim_pipeline(*s.gpu.device, s.surface_config.format);
        if (!dim.ok()) {
            log::warn(RENDERER_LOG_TARGET, "The clock cannot be dimmed: {}", dim.error());
            return;
        }
        s.dim_pipeline = std::move(dim).value();
    }
}

}  // namespace morvelant::core::renderer::svg
