#pragma once
// The brightness of the following frames: below 1 the frame is darkened by one
// more pass, whose pipeline is made the first time it is needed and kept.

#include <functional>
#include <optional>
#include <utility>

#include "renderer/gpu/gpu.h"
#include "renderer/pipelines/dim.h"
#include "util/result.h"

namespace morvelant::core::renderer::svg {

using MakeDimPipeline = std::function<Result<pipelines::DimPipeline>(const gpu::Device&, gpu::TextureFormat)>;

class Dimmer {
public:
    explicit Dimmer(MakeDimPipeline make = pipelines::create_dim_pipeline) : make_(std::move(make)) {}

    // A pipeline that cannot be made is said once; the frames then stay bright,
    // and it is not tried again until retry() (a new style or size): a driver
    // that refuses the shader would refuse it on every frame.
    void set_brightness(float level, const gpu::Device& device, gpu::TextureFormat format);
    void retry() { refused_ = false; }
    // The dim pass over `view` (or its region), last in the frame.
    void draw(gpu::CommandEncoder& encoder, const gpu::TextureView& view,
              std::optional<window::PixelRect> region = std::nullopt) const;
    float brightness() const { return brightness_; }
    bool ready() const { return pipeline_.has_value(); }

private:
    MakeDimPipeline make_;
    std::optional<pipelines::DimPipeline> pipeline_;
    float brightness_ = 1.0f;
    bool refused_ = false;  // the last try failed; no other until retry()
    bool said_ = false;     // that failure has been warned about
};

}  // namespace morvelant::core::renderer::svg
