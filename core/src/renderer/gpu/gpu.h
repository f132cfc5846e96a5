#pragma once
// The GPU layer: an OpenGL 3.3 core context on the clock window, presented as the
// device, queue and surface the renderers are written against, with an owning
// wrapper for every GL object (buffers, textures, samplers, shaders, pipelines) and
// the render pass that draws with them. Only this module includes GL. Everything
// here belongs to the thread that made the context (the main thread): workers make
// CPU data and the main thread uploads it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "renderer/renderer.h"
#include "util/result.h"
#include "window/clock_window.h"

namespace morvelant::core::renderer::gpu {

namespace detail {
struct Context;
}

using window::PixelSize;

// Bit sets over the flag enums below.
template <typename E>
struct IsFlags : std::false_type {};
template <typename E>
requires IsFlags<E>::value constexpr E operator|(E a, E b) {
    return static_cast<E>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
template <typename E>
requires IsFlags<E>::value constexpr bool contains(E set, E bits) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(bits)) == static_cast<std::uint32_t>(bits);
}

// ---------------------------------------------------------------------------
// Formats, capabilities and limits (pure)

enum class TextureFormat { Rgba8Unorm, Rgba8UnormSrgb, Bgra8Unorm, Bgra8UnormSrgb };
bool is_srgb(TextureFormat format);

enum class PresentMode {
    Fifo,       // swap interval 1
    Immediate,  // swap interval 0
};
enum class CompositeAlphaMode { Opaque };

// What the window's drawing surface offers, in the order it prefers.
struct SurfaceCapabilities {
    std::vector<TextureFormat> formats;
    std::vector<PresentMode> present_modes;
    std::vector<CompositeAlphaMode> alpha_modes;
};

// The first format that is not sRGB, else the first; nothing for an empty list.
std::optional<TextureFormat> choose_surface_format(std::span<const TextureFormat> formats);
// The surface's first present and alpha modes, never a preference of ours.
std::optional<PresentMode> choose_present_mode(std::span<const PresentMode> modes);
std::optional<CompositeAlphaMode> choose_alpha_mode(std::span<const CompositeAlphaMode> modes);

// The GL surface's lists: sRGB first when the framebuffer can encode it (Mesa says
// so for sRGB-capable visuals), so the choice above must skip it.
SurfaceCapabilities gl_surface_capabilities(bool srgb_capable);

struct SurfaceConfiguration {
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PresentMode present_mode = PresentMode::Fifo;
    std::uint32_t desired_maximum_frame_latency = 2;
    CompositeAlphaMode alpha_mode = CompositeAlphaMode::Opaque;
};

enum class DeviceType { DiscreteGpu, IntegratedGpu, VirtualGpu, Cpu, Other };
std::string_view device_type_name(DeviceType type);
// A guess from GL's renderer and vendor strings: GL does not say.
DeviceType guess_device_type(std::string_view renderer, std::string_view vendor);

// The limits the engine relies on, and only those.
struct Limits {
    std::uint32_t max_texture_dimension_2d = 0;
    std::uint32_t max_uniform_block_size = 0;  // bytes
    std::uint32_t max_fragment_texture_units = 0;
};
Limits required_limits();
// Why `available` cannot draw the clock, naming the first shortfall.
Status check_limits(const Limits& available);
// `version` is major * 10 + minor.
Status check_gl_version(int version, bool core_profile);

// A label cut to fit GL_MAX_LABEL_LENGTH (which counts the terminator), at a
// character boundary.
std::string cut_label(std::string_view label, std::size_t max_label_length);

// ---------------------------------------------------------------------------
// GPU objects. Each wrapper owns its GL name and shares the context, so the
// context outlives every wrapper; share wrappers by shared_ptr, never by name
// (GL reuses deleted names). Making or destroying one off the context's thread
// asserts in debug builds; release builds log an error and leave GL alone.

class GlObject {
public:
    GlObject(const GlObject&) = delete;
    GlObject& operator=(const GlObject&) = delete;
    const std::string& label() const { return label_; }
    // 0 for an object that could not be made (off the context's thread).
    std::uint32_t gl_name() const { return name_; }

protected:
    GlObject(std::shared_ptr<detail::Context> context, std::string label, std::uint32_t name);
    ~GlObject();
    // Whether GL may be called now for this object; says so loudly if not.
    bool may_release() const;

    std::shared_ptr<detail::Context> context_;
    std::string label_;
    std::uint32_t name_ = 0;
};

enum class BufferUsage : std::uint32_t { Vertex = 1, Index = 2, Uniform = 4, CopyDst = 8 };
template <>
struct IsFlags<BufferUsage> : std::true_type {};

struct BufferDescriptor {
    std::string label;
    std::uint64_t size = 0;
    BufferUsage usage = BufferUsage::CopyDst;
};

class Buffer : public GlObject {
public:
    Buffer(std::shared_ptr<detail::Context> context, std::string label, std::uint32_t name, std::uint64_t size,
           BufferUsage usage);
    ~Buffer();
    std::uint64_t size() const { return size_; }
    BufferUsage usage() const { return usage_; }

private:
    std::uint64_t size_;
    BufferUsage usage_;
};

enum class TextureUsage : std::uint32_t { TextureBinding = 1, CopyDst = 2, RenderAttachment = 4 };
template <>
struct IsFlags<TextureUsage> : std::true_type {};

struct TextureDescriptor {
    std::string label;
    PixelSize size;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    TextureUsage usage = TextureUsage::TextureBinding | TextureUsage::CopyDst;
};

class Texture;

// What a bind group samples or a render pass draws into: a whole texture, or the
// window's frame.
class TextureView {
public:
    TextureView() = default;
    PixelSize size() const { return size_; }
    // Nothing for the window's frame.
    const std::shared_ptr<const Texture>& texture() const { return texture_; }
    bool is_window_frame() const { return window_ != nullptr; }
    explicit operator bool() const { return texture_ || window_; }

private:
    friend class Texture;
    friend class Surface;
    std::shared_ptr<const Texture> texture_;
    std::shared_ptr<detail::Context> window_;
    PixelSize size_;
};

class Texture : public GlObject, public std::enable_shared_from_this<Texture> {
public:
    Texture(std::shared_ptr<detail::Context> context, const TextureDescriptor& descriptor, std::uint32_t name,
            std::uint32_t framebuffer);
    ~Texture();
    PixelSize size() const { return size_; }
    TextureFormat format() const { return format_; }
    TextureUsage usage() const { return usage_; }
    // The framebuffer object of a render attachment, 0 otherwise.
    std::uint32_t framebuffer_name() const { return framebuffer_; }
    TextureView create_view() const;

private:
    PixelSize size_;
    TextureFormat format_;
    TextureUsage usage_;
    std::uint32_t framebuffer_ = 0;
};

enum class FilterMode { Nearest, Linear };

// Every sampler of the engine clamps to the edge on all axes and has no mip levels
// to choose from.
struct SamplerDescriptor {
    std::string label;
    FilterMode mag_filter = FilterMode::Linear;
    FilterMode min_filter = FilterMode::Linear;
    float lod_min_clamp = 0.0f;
    float lod_max_clamp = 32.0f;
};

class Sampler : public GlObject {
public:
    Sampler(std::shared_ptr<detail::Context> context, std::string label, std::uint32_t name);
    ~Sampler();
};

// A vertex and a fragment shader compiled from GLSL 330.
class ShaderModule : public GlObject {
public:
    ShaderModule(std::shared_ptr<detail::Context> context, std::string label, std::uint32_t vertex,
                 std::uint32_t fragment);
    ~ShaderModule();
    std::uint32_t vertex_name() const { return name_; }
    std::uint32_t fragment_name() const { return fragment_; }

private:
    std::uint32_t fragment_;
};

// Bind group layouts and bind groups have no GL object: they are records.
enum class ShaderStage : std::uint32_t { Vertex = 1, Fragment = 2 };
template <>
struct IsFlags<ShaderStage> : std::true_type {};

enum class BindingType { FilterableTexture, UnfilterableTexture, FilteringSampler, UniformBuffer };

struct BindGroupLayoutEntry {
    std::uint32_t binding = 0;
    ShaderStage visibility = ShaderStage::Fragment;
    BindingType type = BindingType::FilterableTexture;
    bool has_dynamic_offset = false;
    friend bool operator==(const BindGroupLayoutEntry&, const BindGroupLayoutEntry&) = default;
};

struct BindGroupLayout {
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;
    // Layouts made apart are interchangeable when their entries agree.
    bool compatible_with(const BindGroupLayout& other) const { return entries == other.entries; }
};

struct BufferBinding {
    explicit BufferBinding(std::shared_ptr<const Buffer> whole_buffer, std::uint64_t from = 0,
                           std::optional<std::uint64_t> length = std::nullopt)
        : buffer(std::move(whole_buffer)), offset(from), size(length) {}
    std::shared_ptr<const Buffer> buffer;
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> size;  // the rest of the buffer when absent
};

using BindingResource = std::variant<TextureView, std::shared_ptr<const Sampler>, BufferBinding>;

struct BindGroupEntry {
    std::uint32_t binding = 0;
    BindingResource resource;
};

struct BindGroup {
    std::string label;
    BindGroupLayout layout;
    std::vector<BindGroupEntry> entries;
    const BindingResource* find(std::uint32_t binding) const;
};

// Where a shader reads a resource: group and binding of the pipeline's layout.
struct BindingSlot {
    std::uint32_t group = 0;
    std::uint32_t binding = 0;
};

// GLSL 330 has no layout(binding): each sampler uniform gets a texture unit, each
// uniform block a binding point, wired up by name after linking.
struct SampledTexture {
    std::string uniform;
    BindingSlot texture;
    std::optional<BindingSlot> sampler;  // none for texelFetch
};
struct UniformBlock {
    std::string block;
    BindingSlot buffer;
    std::uint32_t size = 0;  // the std140 size, checked against the linked program
};

struct VertexAttribute {
    std::uint32_t location = 0;
    std::uint32_t components = 0;  // 32-bit floats
    std::uint32_t offset = 0;
};
struct VertexBufferLayout {
    std::uint32_t stride = 0;
    std::vector<VertexAttribute> attributes;
};

enum class BlendFactor { Zero, One, OneMinusSrcAlpha, Constant };
// Always added.
struct BlendComponent {
    BlendFactor src = BlendFactor::One;
    BlendFactor dst = BlendFactor::Zero;
};
struct BlendState {
    BlendComponent color;
    BlendComponent alpha;
};
// One, one minus source alpha, for colour and alpha alike: every texture of the
// engine holds premultiplied colour.
inline constexpr BlendState PREMULTIPLIED_ALPHA_BLENDING{{BlendFactor::One, BlendFactor::OneMinusSrcAlpha},
                                                         {BlendFactor::One, BlendFactor::OneMinusSrcAlpha}};

enum class ColorWrites : std::uint32_t { Red = 1, Green = 2, Blue = 4, Alpha = 8, Color = 7, All = 15 };
template <>
struct IsFlags<ColorWrites> : std::true_type {};

enum class FrontFace { Ccw, Cw };
enum class CullMode { None, Back };

struct RenderPipelineDescriptor {
    std::string label;
    std::string layout_label;
    std::vector<BindGroupLayout> bind_group_layouts;  // group i
    std::shared_ptr<const ShaderModule> shader;
    std::optional<VertexBufferLayout> vertex_buffer;  // slot 0; none: no vertex input
    std::vector<SampledTexture> textures;
    std::vector<UniformBlock> uniform_blocks;
    TextureFormat color_format = TextureFormat::Rgba8Unorm;
    std::optional<BlendState> blend;
    ColorWrites write_mask = ColorWrites::All;
    FrontFace front_face = FrontFace::Ccw;
    CullMode cull_mode = CullMode::None;
};

// A whole state block: program, vertex array, blend, colour mask, culling and
// front face, applied together before every draw.
class RenderPipeline : public GlObject {
public:
    RenderPipeline(std::shared_ptr<detail::Context> context, RenderPipelineDescriptor descriptor, std::uint32_t program,
                   std::uint32_t vertex_array);
    ~RenderPipeline();
    // The descriptor it was made from, without its shader (the program keeps that).
    const RenderPipelineDescriptor& descriptor() const { return descriptor_; }
    std::uint32_t vertex_array_name() const { return vertex_array_; }

private:
    RenderPipelineDescriptor descriptor_;
    std::uint32_t vertex_array_;
};

// ---------------------------------------------------------------------------
// Recording. GL has no command buffers: a render pass issues its GL at once, and
// every draw applies the whole pipeline, its bind groups and the pass's target.

struct Color {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 0.0;
};

enum class LoadOp { Clear, Load };

struct RenderPassColorAttachment {
    TextureView view;
    LoadOp load = LoadOp::Clear;
    Color clear_value;
};

enum class IndexFormat { Uint16 };

class RenderPass {
public:
    RenderPass(RenderPass&&) noexcept;
    RenderPass& operator=(RenderPass&&) = delete;
    ~RenderPass();

    void set_pipeline(std::shared_ptr<const RenderPipeline> pipeline);
    // Only slot 0 exists.
    void set_vertex_buffer(std::uint32_t slot, std::shared_ptr<const Buffer> buffer);
    void set_index_buffer(std::shared_ptr<const Buffer> buffer, IndexFormat format);
    void set_bind_group(std::uint32_t index, std::shared_ptr<const BindGroup> group,
                        std::span<const std::uint32_t> dynamic_offsets = {});
    void set_blend_constant(Color color);
    // Vertices 0..count, one instance.
    void draw(std::uint32_t vertex_count);
    // Indices 0..count, base vertex 0, one instance.
    void draw_indexed(std::uint32_t index_count);
    // Ends the pass (the destructor does too).
    void end();

    const std::string& label() const { return label_; }

    struct Bound {
        std::shared_ptr<const BindGroup> group;
        std::vector<std::uint32_t> dynamic_offsets;
    };

private:
    friend class CommandEncoder;
    RenderPass(std::shared_ptr<detail::Context> context, std::string label, RenderPassColorAttachment target,
               std::optional<window::PixelRect> region);
    bool apply(bool indexed);

    std::shared_ptr<detail::Context> context_;
    std::string label_;
    TextureView target_;
    std::shared_ptr<const RenderPipeline> pipeline_;
    std::shared_ptr<const Buffer> vertex_buffer_;
    std::shared_ptr<const Buffer> index_buffer_;
    std::vector<Bound> bind_groups_;
    Color blend_constant_;
    bool active_ = false;
};

class CommandEncoder {
public:
    // With a region, only that rectangle of the target (pixels from its top left)
    // is cleared and drawn into; the rest keeps what it held.
    RenderPass begin_render_pass(std::string label, RenderPassColorAttachment attachment,
                                 std::optional<window::PixelRect> region = std::nullopt);
    // Copies `rect` (pixels from the top left) of a render attachment to the same
    // place in `destination`, pixel for pixel; the parts outside either are left.
    void copy_texture_region(const Texture& source, const TextureView& destination, const window::PixelRect& rect);
    const std::string& label() const { return label_; }

private:
    friend class Device;
    CommandEncoder(std::shared_ptr<detail::Context> context, std::string label);
    std::shared_ptr<detail::Context> context_;
    std::string label_;
};

// ---------------------------------------------------------------------------
// Device, queue and surface: three views of the one GL context.

class Device {
public:
    explicit Device(std::shared_ptr<detail::Context> context);
    const Limits& limits() const;
    const std::string& adapter_name() const;
    // Whether the calling thread owns the context.
    bool on_context_thread() const;

    // Zero-filled.
    std::shared_ptr<Buffer> create_buffer(const BufferDescriptor& descriptor) const;
    std::shared_ptr<Buffer> create_buffer_init(std::string label, BufferUsage usage,
                                               std::span<const std::byte> contents) const;
    // Fails for a side of 0 or above limits().max_texture_dimension_2d, and when
    // GL has no memory for it: never a texture GL refuses.
    Result<std::shared_ptr<Texture>> create_texture(const TextureDescriptor& descriptor) const;
    std::shared_ptr<Sampler> create_sampler(const SamplerDescriptor& descriptor) const;
    Result<std::shared_ptr<ShaderModule>> create_shader_module(std::string label, std::string_view vertex_glsl,
                                                               std::string_view fragment_glsl) const;
    Result<std::shared_ptr<RenderPipeline>> create_render_pipeline(RenderPipelineDescriptor descriptor) const;
    // Entries must match the layout, binding for binding.
    std::shared_ptr<const BindGroup> create_bind_group(std::string label, const BindGroupLayout& layout,
                                                       std::vector<BindGroupEntry> entries) const;
    CommandEncoder create_command_encoder(std::string label) const;

private:
    std::shared_ptr<detail::Context> context_;
};

// Pixels as the rasteriser keeps them: cairo's ARGB32, premultiplied, native byte
// order (bytes B, G, R, A on little-endian), rows top first, packed (4 * width
// bytes per row).
struct Argb32View {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> bytes;
};

class Queue {
public:
    explicit Queue(std::shared_ptr<detail::Context> context);
    // Lands at once (GL has no queue): write a buffer once per frame, before the
    // draws that read it, and the two agree.
    void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const;
    // The whole texture from `image`, which has its size; rows top first, so v = 0
    // samples the top row.
    void write_texture(const Texture& texture, const Argb32View& image) const;
    // Rows `first` to `first + count` of `image`, which has the texture's size,
    // into the same rows of the texture: a large picture in bands.
    void write_texture_rows(const Texture& texture, const Argb32View& image, std::uint32_t first,
                            std::uint32_t count) const;
    // Hands what was recorded to the driver without waiting for it; the GPU
    // works on it while the caller goes on.
    void submit() const;

private:
    std::shared_ptr<detail::Context> context_;
};

// The frame to draw into, taken from the surface.
struct SurfaceTexture {
    TextureView view;
    TextureView create_view() const { return view; }
};

class Surface {
public:
    explicit Surface(std::shared_ptr<detail::Context> context);
    SurfaceCapabilities capabilities() const;
    // Records the size and sets the swap interval of the present mode (a refused
    // interval is not an error: the program paces its frames).
    void configure(const Device& device, const SurfaceConfiguration& config);
    const SurfaceConfiguration& configuration() const { return config_; }
    // The window's frame at the drawable's present size. Fails only when the
    // drawable has no area; a size that differs from the configured one is drawn
    // at the drawable's size, never refused (a foreign window may never report it).
    // A window shown in part is swapped first when its size has changed, so that
    // its back buffer takes the new size: a frame of a new size must be drawn whole.
    Result<SurfaceTexture> get_current_texture();
    void present();
    // Whether present_region can show a part of the frame alone.
    bool can_present_region() const;
    // Shows `rect` of the frame (pixels from the top left) and leaves the rest of
    // the window as it was; shows the whole frame when the window cannot.
    void present_region(const window::PixelRect& rect);

private:
    std::shared_ptr<detail::Context> context_;
    SurfaceConfiguration config_;
    PixelSize frame_size_;  // of the last frame taken
    // The size of the window's back buffer, kept while no swap lets it take the
    // window's size at the next draw.
    std::optional<PixelSize> back_buffer_;
};

struct GpuContext {
    std::shared_ptr<Device> device;
    std::shared_ptr<Queue> queue;
    std::shared_ptr<Surface> surface;
    SurfaceConfiguration surface_config;
};

// The GPU set-up of one window: a GL 3.3 core context, made current on the calling
// thread, which then owns every GPU object. NoGpu "Failed to find adapter: {}" (no
// GL, or below 3.3 core) and "Failed to create surface: {}"; Other "Failed to create
// device: {}" (a limit the engine relies on falls short).
Result<GpuContext, RendererError> create_gpu_context(std::shared_ptr<window::ClockWindow> window);

}  // namespace morvelant::core::renderer::gpu
