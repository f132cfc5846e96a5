/*
 * Lays a texture holding an earlier picture over a window view, weighted by an opacity. The
 * pipeline depends on the colour format alone and the frame on the window's size as well, so a
 * resize needs just a new frame. draw_crossfade takes both; the frame's bind group must come from
 * that pipeline's layout, and the old picture must be in the texture before the pass is recorded.
 */
#include "renderer/pipelines/crossfade.h"

#include <array>
#include <span>
#include <utility>

#include "renderer/pipelines/build.h"
#include "renderer/pipelines/shaders.h"

namespace morvelant::core::renderer::pipelines {

using namespace gpu;

Result<CrossfadePipeline> create_crossfade_pipeline(const Device& device, TextureFormat format) {
    CrossfadePipeline crossfade;
    crossfade.layout = {"Crossfade Layout",
                        {{0, ShaderStage::Fragment, BindingType::UnfilterableTexture, false},
                         {1, ShaderStage::Fragment, BindingType::UniformBuffer, false}}};
    RenderPipelineDescriptor d;
    d.label = "Crossfade Pipeline";
    d.layout_label = "Crossfade Pipeline Layout";
    d.bind_group_layouts = {crossfade.layout};
    // The nullopt means no sampler goes with this texture, in line with its unfilterable binding
    // and the lack of a sampler entry in the layout.
    d.textures = {{"old_frame", {0, 0}, std::nullopt}};
    d.uniform_blocks = {{"Opacity", {0, 1}, 16}};
    d.color_format = format;
    d.blend = PREMULTIPLIED_ALPHA_BLENDING;
    d.cull_mode = CullMode::None;
    TRY_ASSIGN(crossfade.pipeline, detail::build_pipeline(device, "Crossfade Shader", shaders::FULL_WINDOW_VERTEX,
                                                          shaders::CROSSFADE_FRAGMENT, std::move(d)));
    return crossfade;
}

Result<CrossfadeFrame> create_crossfade_frame(const Device& device, const BindGroupLayout& layout, std::uint32_t width,
                                              std::uint32_t height, TextureFormat format) {
    TRY_ASSIGN(auto texture, device.create_texture({"Crossfade Old Frame",
                                                    {width, height},
                                                    format,
                                                    TextureUsage::TextureBinding | TextureUsage::RenderAttachment}));
    CrossfadeFrame frame;
    frame.old_frame_view = texture->create_view();
    frame.opacity_buffer = device.create_buffer({"Crossfade Opacity", 16, BufferUsage::Uniform | BufferUsage::CopyDst});
    frame.bind_group = device.create_bind_group("Crossfade Bind Group", layout,
                                                {{0, frame.old_frame_view}, {1, BufferBinding{frame.opacity_buffer}}});
    return frame;
}

void draw_crossfade(CommandEncoder& encoder, const Queue& queue, const TextureView& window_view,
                    const CrossfadePipeline& pipeline, const CrossfadeFrame& frame, float opacity) {
    // The uniform block is 16 bytes, so the opacity fills all four floats.
    const std::array<float, 4> value{opacity, opacity, opacity, opacity};
    queue.write_buffer(*frame.opacity_buffer, 0, std::as_bytes(std::span(value)));
    // Load keeps the new frame already in the view, over which the old one is blended.
    auto pass = encoder.begin_render_pass("Crossfade Render Pass", {window_view, LoadOp::Load, {}});
    pass.set_pipeline(pipeline.pipeline);
    pass.set_bind_group(0, frame.bind_group);
    // Three vertices without a vertex buffer: the descriptor sets none, so the vertex shader has
    // to place them itself.
    pass.draw(3);
}

}  // namespace morvelant::core::renderer::pipelines
