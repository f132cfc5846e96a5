#pragma once
// The brightness of the following frames: below 1 the frame is darkened by one
// more pass, whose pipeline is made the first time it is needed and kept.

#include <optional>

#include "renderer/gpu/gpu.h"
#include "renderer/pipelines/dim.h"

namespace morvelant::core::renderer::svg {

class Dimmer {
public:
    // A pipeline that cannot be made is said; the frames then stay bright.
    void set_brightness(float level, const gpu::Device& device, gpu::TextureFormat format);
    // The dim pass over `view`, last in the frame.
    void draw(gpu::CommandEncoder& encoder, const gpu::TextureView& view) const;
    bool ready() const { return pipeline_.has_value(); }

private:
    std::optional<pipelines::DimPipeline> pipeline_;
    float brightness_ = 1.0f;
};

}  // namespace morvelant::core::renderer::svg
