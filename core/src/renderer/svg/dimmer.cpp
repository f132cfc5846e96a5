#include "renderer/svg/dimmer.h"

#include "log/log.h"
#include "renderer/svg/surroundings.h"

namespace morvelant::core::renderer::svg {

void Dimmer::set_brightness(float level, const gpu::Device& device, gpu::TextureFormat format) {
    brightness_ = level;
    if (level < 1.0f && !pipeline_) {
        auto dim = pipelines::create_dim_pipeline(device, format);
        if (!dim.ok()) {
            log::warn(RENDERER_LOG_TARGET, "The clock cannot be dimmed: {}", dim.error());
            return;
        }
        pipeline_ = std::move(dim).value();
    }
}

void Dimmer::draw(gpu::CommandEncoder& encoder, const gpu::TextureView& view) const {
    if (pipeline_) pipelines::draw_dim(*pipeline_, encoder, view, brightness_);
}

}  // namespace morvelant::core::renderer::svg
