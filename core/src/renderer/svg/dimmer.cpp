/*
 * Darkens frames with an extra pass whose pipeline is made at the first level below 1 and then
 * kept. Without a pipeline, draw adds nothing.
 */
#include "renderer/svg/dimmer.h"

#include "log/log.h"
#include "renderer/svg/surroundings.h"

namespace morvelant::core::renderer::svg {

void Dimmer::set_brightness(float level, const gpu::Device& device, gpu::TextureFormat format) {
    brightness_ = level;
    // While refused_ is set, a failed creation is not repeated at each brightness change; the
    // level above is recorded all the same.
    if (level >= 1.0f || pipeline_ || refused_) return;
    auto dim = make_(device, format);
    if (!dim.ok()) {
        refused_ = true;
        if (said_) {
            log::debug(RENDERER_LOG_TARGET, "The clock cannot be dimmed: {}", dim.error());
        } else {
            log::warn(RENDERER_LOG_TARGET, "The clock cannot be dimmed: {}", dim.error());
            said_ = true;
        }
        return;
    }
    pipeline_ = std::move(dim).value();
}

void Dimmer::draw(gpu::CommandEncoder& encoder, const gpu::TextureView& view,
                  std::optional<window::PixelRect> region) const {
    if (pipeline_) pipelines::draw_dim(*pipeline_, encoder, view, brightness_, region);
}

}  // namespace morvelant::core::renderer::svg
