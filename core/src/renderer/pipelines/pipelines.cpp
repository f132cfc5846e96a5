// The shared quad, the uniforms' byte layouts, the engine's pipelines (still and
// turning quads, digit fade, crossfade, dim pass) and its uploaded textures.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "renderer/gpu/gl.h"
#include "renderer/gpu/shaders.h"

namespace morvelant::core::renderer::gpu {

namespace {

static_assert(sizeof(VertexInput) == VERTEX_STRIDE);
static_assert(sizeof(Transform) == 80);

template <std::size_t N, typename T>
std::array<std::byte, N> to_bytes(const T& value) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= N);
    std::array<std::byte, N> bytes{};
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

VertexBufferLayout vertex_input_layout() { return {VERTEX_STRIDE, {{0, 3, 0}, {1, 2, 12}}}; }

// A pipeline from its shader texts, failing with the GL's own words.
Result<std::shared_ptr<const RenderPipeline>> build_pipeline(const Device& device, std::string shader_label,
                                                             std::string_view vertex, std::string_view fragment,
                                                             RenderPipelineDescriptor descriptor) {
    TRY_ASSIGN(descriptor.shader, device.create_shader_module(std::move(shader_label), vertex, fragment));
    TRY_ASSIGN(auto pipeline, device.create_render_pipeline(std::move(descriptor)));
    return std::shared_ptr<const RenderPipeline>(std::move(pipeline));
}

// The Static and Dynamic pipelines differ only in their shader and layout.
RenderPipelineDescriptor quad_pipeline(std::string label, std::string layout_label, TextureFormat color_format) {
    RenderPipelineDescriptor d;
    d.label = std::move(label);
    d.layout_label = std::move(layout_label);
    d.bind_group_layouts = {texture_bind_group_layout()};
    d.vertex_buffer = vertex_input_layout();
    d.textures = {{"t_texture", {0, 0}, BindingSlot{0, 1}}};
    d.color_format = color_format;
    d.blend = PREMULTIPLIED_ALPHA_BLENDING;
    d.front_face = FrontFace::Ccw;
    d.cull_mode = CullMode::Back;
    return d;
}

}  // namespace

std::array<VertexInput, 4> quad_vertices(float sx, float sy) {
    return {{
        {{-sx, -sy, 0.0f}, {0.0f, 1.0f}},
        {{sx, -sy, 0.0f}, {1.0f, 1.0f}},
        {{sx, sy, 0.0f}, {1.0f, 0.0f}},
        {{-sx, sy, 0.0f}, {0.0f, 0.0f}},
    }};
}

std::array<std::byte, 80> vertex_bytes(const std::array<VertexInput, 4>& vertices) { return to_bytes<80>(vertices); }

std::array<float, 2> quad_extent(std::uint32_t pw, std::uint32_t ph, std::uint32_t w, std::uint32_t h) {
    const float width = w == 0 ? 1.0f : static_cast<float>(w);
    const float height = h == 0 ? 1.0f : static_cast<float>(h);
    return {static_cast<float>(pw) / width, static_cast<float>(ph) / height};
}

Transform turn_transform(float degrees, float pivot_u, float pivot_v, float aspect) {
    const float a = degrees * -0.017453292f;
    const float c = std::cos(a);
    const float s = std::sin(a);
    Transform t{};
    t.matrix = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    t.pivot = {pivot_u, pivot_v, aspect, 0};
    return t;
}

std::array<std::byte, 80> transform_bytes(const Transform& transform) { return to_bytes<80>(transform); }

std::array<std::byte, 48> fade_uniform_bytes(const FadeUniform& fade) {
    std::array<float, 12> floats{};
    std::copy(fade.from_rect.begin(), fade.from_rect.end(), floats.begin());
    std::copy(fade.to_rect.begin(), fade.to_rect.end(), floats.begin() + 4);
    floats[8] = fade.progress;
    return to_bytes<48>(floats);
}

BindGroupLayout texture_bind_group_layout() {
    return {"texture_bind_group_layout",
            {{0, ShaderStage::Fragment, BindingType::FilterableTexture, false},
             {1, ShaderStage::Fragment, BindingType::FilteringSampler, false}}};
}

BindGroupLayout transform_bind_group_layout() {
    return {"transform_bind_group_layout", {{0, ShaderStage::Vertex, BindingType::UniformBuffer, true}}};
}

// ---------------------------------------------------------------------------
// Pipelines

Result<FadePipeline> create_fade_pipeline(const Device& device, TextureFormat color_format) {
    FadePipeline fade;
    fade.digits_layout = {"Fade Digits Layout",
                          {{0, ShaderStage::Fragment, BindingType::FilterableTexture, false},
                           {1, ShaderStage::Fragment, BindingType::FilterableTexture, false},
                           {2, ShaderStage::Fragment, BindingType::FilteringSampler, false}}};
    fade.uniform_layout = {"Fade Uniform Layout", {{0, ShaderStage::Fragment, BindingType::UniformBuffer, true}}};

    RenderPipelineDescriptor d;
    d.label = "Fade Pipeline";
    d.layout_label = "Fade Pipeline Layout";
    d.bind_group_layouts = {fade.digits_layout, fade.uniform_layout};
    d.vertex_buffer = vertex_input_layout();
    d.textures = {{"from_texture", {0, 0}, BindingSlot{0, 2}}, {"to_texture", {0, 1}, BindingSlot{0, 2}}};
    d.uniform_blocks = {{"Fade", {1, 0}, 48}};
    d.color_format = color_format;
    d.blend = PREMULTIPLIED_ALPHA_BLENDING;
    d.front_face = FrontFace::Ccw;
    d.cull_mode = CullMode::Back;
    TRY_ASSIGN(fade.pipeline,
               build_pipeline(device, "Fade Shader", shaders::QUAD_VERTEX, shaders::FADE_FRAGMENT, std::move(d)));
    fade.sampler = device.create_sampler({"Fade Sampler", FilterMode::Nearest, FilterMode::Nearest, 0.0f, 32.0f});
    return fade;
}

Result<std::shared_ptr<const Pipelines>> create_pipelines(const Device& device, TextureFormat color_format) {
    auto pipelines = std::make_shared<Pipelines>();
    pipelines->transform_layout = transform_bind_group_layout();

    TRY_ASSIGN(pipelines->static_pipeline,
               build_pipeline(device, "Static Shader", shaders::QUAD_VERTEX, shaders::STATIC_FRAGMENT,
                              quad_pipeline("Static Pipeline", "Static Pipeline Layout", color_format)));

    auto dynamic = quad_pipeline("Dynamic Pipeline", "Dynamic Pipeline Layout", color_format);
    dynamic.bind_group_layouts.push_back(pipelines->transform_layout);
    dynamic.uniform_blocks = {{"Transform", {1, 0}, 80}};
    TRY_ASSIGN(pipelines->dynamic_pipeline, build_pipeline(device, "Dynamic Shader", shaders::DYNAMIC_VERTEX,
                                                           shaders::DYNAMIC_FRAGMENT, std::move(dynamic)));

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

void write_quad(const Queue& queue, const Pipelines& pipelines, std::uint32_t pw, std::uint32_t ph, std::uint32_t w,
                std::uint32_t h) {
    const auto [sx, sy] = quad_extent(pw, ph, w, h);
    queue.write_buffer(*pipelines.vertex_buffer, 0, vertex_bytes(quad_vertices(sx, sy)));
}

// ---------------------------------------------------------------------------
// Textures

Result<GpuTexture> create_texture_bind_group(const Device& device, const Queue& queue, const Argb32View& image,
                                             std::string label) {
    const std::uint64_t needed = std::uint64_t{image.width} * image.height * 4;
    if (image.bytes.size() < needed) {
        return Err{fmt::format("Image for '{}' holds {} bytes; {}x{} pixels need {}", label, image.bytes.size(),
                               image.width, image.height, needed)};
    }
    GpuTexture result;
    TRY_ASSIGN(result.texture, device.create_texture({std::move(label),
                                                      {image.width, image.height},
                                                      TextureFormat::Rgba8Unorm,
                                                      TextureUsage::TextureBinding | TextureUsage::CopyDst}));
    queue.write_texture(*result.texture, image);
    result.texture_view = result.texture->create_view();
    auto sampler = device.create_sampler({});
    result.bind_group = device.create_bind_group("texture_bind_group", texture_bind_group_layout(),
                                                 {{0, result.texture_view}, {1, std::move(sampler)}});
    return result;
}

// ---------------------------------------------------------------------------
// Crossfade

Result<CrossfadePipeline> create_crossfade_pipeline(const Device& device, TextureFormat format) {
    CrossfadePipeline crossfade;
    crossfade.layout = {"Crossfade Layout",
                        {{0, ShaderStage::Fragment, BindingType::UnfilterableTexture, false},
                         {1, ShaderStage::Fragment, BindingType::UniformBuffer, false}}};
    RenderPipelineDescriptor d;
    d.label = "Crossfade Pipeline";
    d.layout_label = "Crossfade Pipeline Layout";
    d.bind_group_layouts = {crossfade.layout};
    d.textures = {{"old_frame", {0, 0}, std::nullopt}};
    d.uniform_blocks = {{"Opacity", {0, 1}, 16}};
    d.color_format = format;
    d.blend = PREMULTIPLIED_ALPHA_BLENDING;
    d.cull_mode = CullMode::None;
    TRY_ASSIGN(crossfade.pipeline, build_pipeline(device, "Crossfade Shader", shaders::FULL_WINDOW_VERTEX,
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

float crossfade_opacity(float elapsed_seconds, float duration_seconds) {
    if (!(duration_seconds > 0.0f)) {
        return 0.0f;
    }
    const float o = 1.0f - elapsed_seconds / duration_seconds;
    return std::isnan(o) ? 0.0f : std::clamp(o, 0.0f, 1.0f);
}

void draw_crossfade(CommandEncoder& encoder, const Queue& queue, const TextureView& window_view,
                    const CrossfadePipeline& pipeline, const CrossfadeFrame& frame, float opacity) {
    const std::array<float, 4> value{opacity, opacity, opacity, opacity};
    queue.write_buffer(*frame.opacity_buffer, 0, std::as_bytes(std::span(value)));
    auto pass = encoder.begin_render_pass("Crossfade Render Pass", {window_view, LoadOp::Load, {}});
    pass.set_pipeline(pipeline.pipeline);
    pass.set_bind_group(0, frame.bind_group);
    pass.draw(3);
}

// ---------------------------------------------------------------------------
// Dim pass

Result<DimPipeline> create_dim_pipeline(const Device& device, TextureFormat format) {
    RenderPipelineDescriptor d;
    d.label = "Dim Pipeline";
    d.layout_label = "Dim Pipeline Layout";
    d.color_format = format;
    d.blend = BlendState{{BlendFactor::Zero, BlendFactor::Constant}, {BlendFactor::Zero, BlendFactor::One}};
    d.write_mask = ColorWrites::Color;
    d.cull_mode = CullMode::None;
    DimPipeline dim;
    TRY_ASSIGN(dim.pipeline,
               build_pipeline(device, "Dim Shader", shaders::FULL_WINDOW_VERTEX, shaders::DIM_FRAGMENT, std::move(d)));
    dim.srgb = is_srgb(format);
    return dim;
}

float dim_factor(float brightness, bool srgb) {
    const float b = std::max(brightness, 0.0f);
    return srgb ? std::pow(b, 2.2f) : b;
}

void draw_dim(const DimPipeline& dim, CommandEncoder& encoder, const TextureView& view, float brightness) {
    if (brightness >= 1.0f) {
        return;
    }
    const double c = dim_factor(brightness, dim.srgb);
    auto pass = encoder.begin_render_pass("Dim Pass", {view, LoadOp::Load, {}});
    pass.set_pipeline(dim.pipeline);
    pass.set_blend_constant({c, c, c, 1.0});
    pass.draw(3);
}

}  // namespace morvelant::core::renderer::gpu
