#pragma once
// The dim pass: multiplies the frame's colours by a blend constant, for a
// brightness below 1.

#include <memory>

#include <optional>

#include "renderer/gpu/gpu.h"
#include "util/result.h"

namespace morvelant::core::renderer::pipelines {

struct DimPipeline {
    std::shared_ptr<const gpu::RenderPipeline> pipeline;
    bool srgb = false;  // whether the surface format blends in linear light
};
Result<DimPipeline> create_dim_pipeline(const gpu::Device& device, gpu::TextureFormat format);
// The factor for a brightness: raised to 0 if negative, and to the power 2.2 on an
// sRGB surface.
float dim_factor(float brightness, bool srgb);
// Records "Dim Pass" into `view`, or nothing at a brightness of 1 or more.
void draw_dim(const DimPipeline& dim, gpu::CommandEncoder& encoder, const gpu::TextureView& view, float brightness,
              std::optional<window::PixelRect> region = std::nullopt);

}  // namespace morvelant::core::renderer::pipelines
