#pragma once
// The clock's shared pipelines over the GPU layer: the Static Pipeline for still
// pictures, the Dynamic Pipeline for turning ones, the Fade Pipeline for digits
// changing, with the shared quad they draw on. Main thread only.

#include <cstdint>
#include <memory>

#include "renderer/gpu/gpu.h"
#include "util/result.h"

namespace morvelant::core::renderer::pipelines {

// "texture_bind_group_layout": binding 0 a filterable texture, binding 1 a filtering
// sampler, both for the fragment stage (group 0 of the Static and Dynamic pipelines).
gpu::BindGroupLayout texture_bind_group_layout();
// "transform_bind_group_layout": binding 0 a uniform buffer with a dynamic offset,
// for the vertex stage (group 1 of the Dynamic Pipeline).
gpu::BindGroupLayout transform_bind_group_layout();

struct FadePipeline {
    std::shared_ptr<const gpu::RenderPipeline> pipeline;
    gpu::BindGroupLayout digits_layout;   // 0, 1: from and to textures; 2: sampler
    gpu::BindGroupLayout uniform_layout;  // 0: the Fade uniform, dynamic offset
    std::shared_ptr<const gpu::Sampler> sampler;
};
Result<FadePipeline> create_fade_pipeline(const gpu::Device& device, gpu::TextureFormat color_format);

// Shared by the renderer and its loading indicator, on the main thread only.
struct Pipelines {
    std::shared_ptr<const gpu::RenderPipeline> static_pipeline;
    std::shared_ptr<const gpu::RenderPipeline> dynamic_pipeline;
    std::shared_ptr<const gpu::RenderPipeline> fade_pipeline;
    gpu::BindGroupLayout fade_digits_layout;
    gpu::BindGroupLayout fade_uniform_layout;
    std::shared_ptr<const gpu::Sampler> fade_sampler;
    std::shared_ptr<const gpu::Buffer> vertex_buffer;  // the quad, whole window until write_quad
    std::shared_ptr<const gpu::Buffer> index_buffer;
    gpu::BindGroupLayout transform_layout;
};

// Fails only when GL rejects a shader of ours (a driver fault).
Result<std::shared_ptr<const Pipelines>> create_pipelines(const gpu::Device& device, gpu::TextureFormat color_format);

// Draws once with each of the pipelines into `target`, on its top left pixel,
// with the bindings the clock's draws use. A driver that compiles a pipeline's
// code only when it first draws (Mesa's software rasteriser does) then pays for
// it here instead of in a frame someone waits for. The pixel is left as it was
// (the draws are transparent); the shared quad is not touched.
Status warm_up(const gpu::Device& device, const gpu::Queue& queue, const Pipelines& pipelines,
               const gpu::TextureView& target);

// Fits the shared quad to a picture of pw x ph pixels, centred in a w x h window
// on whole pixels (centred_offset).
void write_quad(const gpu::Queue& queue, const Pipelines& pipelines, std::uint32_t pw, std::uint32_t ph,
                std::uint32_t w, std::uint32_t h);

}  // namespace morvelant::core::renderer::pipelines
