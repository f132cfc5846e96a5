#pragma once
// The clock's pictures on the GPU: a rasterised pixmap uploaded as a texture
// bound for the Static and Dynamic pipelines, and the one rule for how large a
// picture may be rasterised so that the GPU takes it.

#include <cstdint>
#include <memory>
#include <string>

#include "renderer/gpu/gpu.h"
#include "util/result.h"

namespace morvelant::core::renderer::pipelines {

using window::PixelSize;

// A texture uploaded and ready to bind as group 0 of the Static and Dynamic pipelines.
struct GpuTexture {
    std::shared_ptr<const gpu::BindGroup> bind_group;  // "texture_bind_group"
    std::shared_ptr<gpu::Texture> texture;
    gpu::TextureView texture_view;
};

// RGBA8 unorm, one level, linear filtering, clamped to the edge. Fails for an image
// with no area, one with a side above the GPU's largest texture (the renderer must
// rasterise no larger than device.limits().max_texture_dimension_2d), and one whose
// bytes are fewer than its size needs.
Result<GpuTexture> create_texture_bind_group(const gpu::Device& device, const gpu::Queue& queue,
                                             const gpu::Argb32View& image, std::string label);
// The same texture with nothing written yet, for pictures written in bands.
Result<GpuTexture> create_empty_texture_bind_group(const gpu::Device& device, PixelSize size, std::string label);

// The box within `wanted` the GPU takes: each side cut to `max_side` (a max_side
// of 0 taken as 1). A drawing fitted into it keeps its aspect and fits the GPU;
// unchanged when no side passes.
PixelSize texture_capped(PixelSize wanted, std::uint32_t max_side);

// A picture of `size` scaled down, aspect kept, until it fits `box`: each side
// truncated, at least 1 and at most the box's. Unchanged when it fits already.
// Into texture_capped(size, max_side): the picture the GPU takes.
PixelSize scaled_into(PixelSize size, PixelSize box);

}  // namespace morvelant::core::renderer::pipelines
