#pragma once
// The crossfade pass: the old style is drawn into a texture of the window's
// size, which is laid over the new frame with a falling opacity.

#include <cstdint>
#include <memory>

#include "renderer/gpu/gpu.h"
#include "util/result.h"

namespace morvelant::core::renderer::pipelines {

struct CrossfadePipeline {
    std::shared_ptr<const gpu::RenderPipeline> pipeline;
    gpu::BindGroupLayout layout;  // "Crossfade Layout"
};
Result<CrossfadePipeline> create_crossfade_pipeline(const gpu::Device& device, gpu::TextureFormat format);

struct CrossfadeFrame {
    gpu::TextureView old_frame_view;                    // "Crossfade Old Frame"
    std::shared_ptr<const gpu::Buffer> opacity_buffer;  // "Crossfade Opacity"
    std::shared_ptr<const gpu::BindGroup> bind_group;   // "Crossfade Bind Group"
};
// Fails when the window's size cannot be a texture (no area, or above the limit).
Result<CrossfadeFrame> create_crossfade_frame(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                              std::uint32_t width, std::uint32_t height, gpu::TextureFormat format);
// After the old style has been drawn into frame.old_frame_view: lays it over
// `window_view` with the opacity ("Crossfade Render Pass").
void draw_crossfade(gpu::CommandEncoder& encoder, const gpu::Queue& queue, const gpu::TextureView& window_view,
                    const CrossfadePipeline& pipeline, const CrossfadeFrame& frame, float opacity);

}  // namespace morvelant::core::renderer::pipelines
