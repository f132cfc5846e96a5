// The Static, Dynamic and Fade pipelines, the shared quad's buffers, and what the
// clock's pipelines are made with.

#include "renderer/pipelines/pipelines.h"

#include <span>
#include <utility>

#include "renderer/pipelines/build.h"
#include "renderer/pipelines/shaders.h"
#include "renderer/pipelines/texture.h"
#include "renderer/pipelines/uniforms.h"
#include "renderer/pipelines/vertices.h"

namespace morvelant::core::renderer::pipelines {

using namespace gpu;

namespace detail {

// Three floats of position at byte 0, then two of texture coordinates at byte 12, since 3 * 4 =
// 12. This must agree with the bytes vertex_bytes gives and with the inputs of the quad shaders.
VertexBufferLayout vertex_input_layout() { return {VERTEX_STRIDE, {{0, 3, 0}, {1, 2, 12}}}; }

Result<std::shared_ptr<const RenderPipeline>> build_pipeline(const Device& device, std::string shader_label,
                                                             std::string_view vertex, std::string_view fragment,
                                                             RenderPipelineDescriptor descriptor) {
    // The caller leaves descriptor.shader unset; it is filled in here before the descriptor is
    // moved on. A shader module that cannot be made ends the function, so no pipeline is tried
    // without one.
    TRY_ASSIGN(descriptor.shader, device.create_shader_module(std::move(shader_label), vertex, fragment));
    TRY_ASSIGN(auto pipeline, device.create_render_pipeline(std::move(descriptor)));
    return std::shared_ptr<const RenderPipeline>(std::move(pipeline));
}

}  // namespace detail

namespace {

// The Static and Dynamic pipelines differ only in their shader and layout.
RenderPipelineDescriptor quad_pipeline(std::string label, std::string layout_label, TextureFormat color_format) {
    RenderPipelineDescriptor d;
    d.label = std::move(label);
    d.layout_label = std::move(layout_label);
    d.bind_group_layouts = {texture_bind_group_layout()};
    d.vertex_buffer = detail::vertex_input_layout();
    // The texture sits at group 0, binding 0 and is read through the sampler at binding 1: the
    // same numbers as in texture_bind_group_layout, so the two have to change together.
    d.textures = {{"t_texture", {0, 0}, BindingSlot{0, 1}}};
    d.color_format = color_format;
    d.blend = PREMULTIPLIED_ALPHA_BLENDING;
    d.front_face = FrontFace::Ccw;
    d.cull_mode = CullMode::Back;
    return d;
}

}  // namespace

BindGroupLayout texture_bind_group_layout() {
    return {"texture_bind_group_layout",
            {{0, ShaderStage::Fragment, BindingType::FilterableTexture, false},
             {1, ShaderStage::Fragment, BindingType::FilteringSampler, false}}};
}

BindGroupLayout transform_bind_group_layout() {
    // The last flag asks for a dynamic offset: a set_bind_group call for this group hands one
    // over, as warm_up does with no_offset.
    return {"transform_bind_group_layout", {{0, ShaderStage::Vertex, BindingType::UniformBuffer, true}}};
}

Result<FadePipeline> create_fade_pipeline(const Device& device, TextureFormat color_format) {
    FadePipeline fade;
    // One sampler at binding 2 serves both textures. The layouts stay in the result because bind
    // groups for this pipeline have to be made from them.
    fade.digits_layout = {"Fade Digits Layout",
                          {{0, ShaderStage::Fragment, BindingType::FilterableTexture, false},
                           {1, ShaderStage::Fragment, BindingType::FilterableTexture, false},
                           {2, ShaderStage::Fragment, BindingType::FilteringSampler, false}}};
    fade.uniform_layout = {"Fade Uniform Layout", {{0, ShaderStage::Fragment, BindingType::UniformBuffer, true}}};

    RenderPipelineDescriptor d;
    d.label = "Fade Pipeline";
    d.layout_label = "Fade Pipeline Layout";
    // The order here gives the group numbers: the digits are group 0 and the uniform is group 1,
    // as the slots below and the draw calls count them.
    d.bind_group_layouts = {fade.digits_layout, fade.uniform_layout};
    d.vertex_buffer = detail::vertex_input_layout();
    d.textures = {{"from_texture", {0, 0}, BindingSlot{0, 2}}, {"to_texture", {0, 1}, BindingSlot{0, 2}}};
    d.uniform_blocks = {{"Fade", {1, 0}, 48}};
    d.color_format = color_format;
    d.blend = PREMULTIPLIED_ALPHA_BLENDING;
    d.front_face = FrontFace::Ccw;
    d.cull_mode = CullMode::Back;
    TRY_ASSIGN(fade.pipeline, detail::build_pipeline(device, "Fade Shader", shaders::QUAD_VERTEX,
                                                     shaders::FADE_FRAGMENT, std::move(d)));
    // Nearest takes a single texel per lookup, so neighbouring texels are not averaged.
    fade.sampler = device.create_sampler({"Fade Sampler", FilterMode::Nearest, FilterMode::Nearest, 0.0f, 32.0f});
    return fade;
}

Result<std::shared_ptr<const Pipelines>> create_pipelines(const Device& device, TextureFormat color_format) {
    // Filled as a mutable object and handed out as const. An error along the way returns at once,
    // so a caller gets the full set or none.
    auto pipelines = std::make_shared<Pipelines>();
    pipelines->transform_layout = transform_bind_group_layout();

    TRY_ASSIGN(pipelines->static_pipeline,
               detail::build_pipeline(device, "Static Shader", shaders::QUAD_VERTEX, shaders::STATIC_FRAGMENT,
                                      quad_pipeline("Static Pipeline", "Static Pipeline Layout", color_format)));

    auto dynamic = quad_pipeline("Dynamic Pipeline", "Dynamic Pipeline Layout", color_format);
    // Appended after the texture layout, so the transform becomes group 1, which the Transform
    // block's slot {1, 0} relies on.
    dynamic.bind_group_layouts.push_back(pipelines->transform_layout);
    dynamic.uniform_blocks = {{"Transform", {1, 0}, 80}};
    TRY_ASSIGN(pipelines->dynamic_pipeline, detail::build_pipeline(device, "Dynamic Shader", shaders::DYNAMIC_VERTEX,
                                                                   shaders::DYNAMIC_FRAGMENT, std::move(dynamic)));

    // CopyDst lets write_quad replace the corners later; the index buffer goes without it, as the
    // order of the corners stays the same.
    pipelines->vertex_buffer = device.create_buffer_init("Vertex Buffer", BufferUsage::Vertex | BufferUsage::CopyDst,
                                                         vertex_bytes(quad_vertices(1.0f, 1.0f)));
    pipelines->index_buffer =
        device.create_buffer_init("Index Buffer", BufferUsage::Index, std::as_bytes(std::span(QUAD_INDICES)));

    TRY_ASSIGN(FadePipeline fade, create_fade_pipeline(device, color_format));
    pipelines->fade_pipeline = std::move(fade.pipeline);
    pipelines->fade_digits_layout = std::move(fade.digits_layout);
    pipelines->fade_uniform_layout = std::move(fade.uniform_layout);
    pipelines->fade_sampler = std::move(fade.sampler);
    return std::shared_ptr<const Pipelines>(std::move(pipelines));
}

// Records one small draw with each of the three clock pipelines, since a driver may put off part
// of a shader's compilation until it is first drawn with. It brings a quad of its own, so the
// shared vertex buffer keeps its contents. Making the picture is the one step here that returns an
// error.
Status warm_up(const Device& device, const Queue& queue, const Pipelines& pipelines, const TextureView& target) {
    // Sides that are not powers of two, as the pictures' mostly are: a driver
    // may compile the sampling of the two kinds apart. Transparent, so the
    // blended draws leave the target's pixel as it was.
    constexpr std::uint32_t SIDE = 3;
    const std::array<std::uint8_t, std::size_t{SIDE} * SIDE * 4> clear{};
    TRY_ASSIGN(const GpuTexture picture,
               create_texture_bind_group(device, queue, {SIDE, SIDE, clear}, "Warm-up Picture"));
    const auto quad = device.create_buffer_init("Warm-up Quad", BufferUsage::Vertex,
                                                vertex_bytes(rect_vertices(0.0f, 0.0f, 1.0f, 1.0f, target.size())));
    const auto transform = device.create_buffer_init("Warm-up Transform", BufferUsage::Uniform,
                                                     transform_bytes(turn_transform(0.0f, 0.5f, 0.5f, 1.0f)));
    const auto transform_group = device.create_bind_group("Warm-up Transform Bind Group", pipelines.transform_layout,
                                                          {{0, BufferBinding{transform}}});
    const auto fade = device.create_buffer_init("Warm-up Fade", BufferUsage::Uniform,
                                                fade_uniform_bytes({{0, 0, 1, 1}, {0, 0, 1, 1}, 0.5f}));
    const auto fade_uniform =
        device.create_bind_group("Warm-up Fade Bind Group", pipelines.fade_uniform_layout, {{0, BufferBinding{fade}}});
    // The one picture is bound as both the from and the to texture, so no second one has to be
    // made.
    const auto fade_digits =
        device.create_bind_group("Warm-up Digits Bind Group", pipelines.fade_digits_layout,
                                 {{0, picture.texture_view}, {1, picture.texture_view}, {2, pipelines.fade_sampler}});
    // One zero for the single dynamic offset of each uniform group, as the data starts at the
    // beginning of its buffer.
    const std::uint32_t no_offset[] = {0};

    auto encoder = device.create_command_encoder("Warm-up Encoder");
    auto pass = encoder.begin_render_pass("Warm-up Render Pass", {target, LoadOp::Load, {}});
    pass.set_vertex_buffer(0, quad);
    pass.set_index_buffer(pipelines.index_buffer, IndexFormat::Uint16);
    pass.set_pipeline(pipelines.static_pipeline);
    pass.set_bind_group(0, picture.bind_group);
    pass.draw_indexed(6);
    // Group 0 still holds the picture, as both pipelines share that layout; just the transform has
    // to be added.
    pass.set_pipeline(pipelines.dynamic_pipeline);
    pass.set_bind_group(1, transform_group, no_offset);
    pass.draw_indexed(6);
    // The fade pipeline has its own layouts, so both groups are set again before drawing.
    pass.set_pipeline(pipelines.fade_pipeline);
    pass.set_bind_group(0, fade_digits);
    pass.set_bind_group(1, fade_uniform, no_offset);
    pass.draw_indexed(6);
    pass.end();
    return {};
}

void write_quad(const Queue& queue, const Pipelines& pipelines, std::uint32_t pw, std::uint32_t ph, std::uint32_t w,
                std::uint32_t h) {
    // Overwrites the one shared quad from offset 0, so it must be called again when either pair of
    // values changes, and later draws from this buffer get the new corners.
    queue.write_buffer(*pipelines.vertex_buffer, 0, vertex_bytes(centred_quad({pw, ph}, {w, h})));
}

}  // namespace morvelant::core::renderer::pipelines
