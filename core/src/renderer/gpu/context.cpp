// The GPU set-up of a window: the GL context standing for adapter, device and
// surface, the surface's modelled capabilities and the choices made from them.

#include <algorithm>
#include <cctype>
#include <utility>

#include "log/log.h"
#include "renderer/gpu/gl.h"

namespace morvelant::core::renderer::gpu {

using detail::Context;
using detail::LOG_TARGET;

namespace {

// The adapter line in create_gpu_context is logged under this target, while the other messages
// here use LOG_TARGET; a log filter has to name both to see everything.
constexpr std::string_view ADAPTER_LOG_TARGET = "morvelant_core::renderer::svg::renderer";

// The largest std140 block of our shaders (the Transform).
constexpr std::uint32_t LARGEST_UNIFORM_BLOCK = 80;

// Works byte by byte, which is enough for the ASCII names guess_device_type looks for. The
// unsigned char parameter matters: std::tolower is undefined for a negative char.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Plain substring search that respects case, so the needles are written in lower case and the
// haystack goes through lower first.
bool mentions(const std::string& haystack, std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view needle) { return haystack.find(needle) != std::string::npos; });
}

// A failed query leaves the 0 set here and a negative answer becomes 0 too, so a limit that cannot
// be read counts as too small in check_limits.
std::uint32_t get_limit(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return static_cast<std::uint32_t>(std::max(value, 0));
}

// glGetString returns null on failure, and a std::string must not be built from null; the caller
// gets empty text instead.
std::string gl_string(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? std::string(text) : std::string();
}

}  // namespace

bool is_srgb(TextureFormat format) {
    return format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Bgra8UnormSrgb;
}

// Takes the first format without sRGB encoding wherever it stands: {Rgba8UnormSrgb, Rgba8Unorm}
// gives Rgba8Unorm. The first format of the list wins only when all are sRGB, and an empty list
// gives nullopt.
std::optional<TextureFormat> choose_surface_format(std::span<const TextureFormat> formats) {
    const auto plain = std::find_if(formats.begin(), formats.end(), [](TextureFormat f) { return !is_srgb(f); });
    if (plain != formats.end()) {
        return *plain;
    }
    if (formats.empty()) {
        return std::nullopt;
    }
    return formats.front();
}

// The order of the list is the preference. gl_surface_capabilities puts Fifo first, so
// create_gpu_context settles on Fifo and configure then asks for a swap interval of 1.
std::optional<PresentMode> choose_present_mode(std::span<const PresentMode> modes) {
    return modes.empty() ? std::nullopt : std::optional(modes.front());
}

std::optional<CompositeAlphaMode> choose_alpha_mode(std::span<const CompositeAlphaMode> modes) {
    return modes.empty() ? std::nullopt : std::optional(modes.front());
}

// Rgba8Unorm is offered whether or not the framebuffer can encode sRGB, so the list is never empty
// and choose_surface_format finds a plain format in it.
SurfaceCapabilities gl_surface_capabilities(bool srgb_capable) {
    SurfaceCapabilities caps;
    if (srgb_capable) {
        caps.formats.push_back(TextureFormat::Rgba8UnormSrgb);
    }
    caps.formats.push_back(TextureFormat::Rgba8Unorm);
    caps.present_modes = {PresentMode::Fifo, PresentMode::Immediate};
    // We ask for no framebuffer alpha.
    caps.alpha_modes = {CompositeAlphaMode::Opaque};
    return caps;
}

std::string_view device_type_name(DeviceType type) {
    switch (type) {
    case DeviceType::DiscreteGpu: return "DiscreteGpu";
    case DeviceType::IntegratedGpu: return "IntegratedGpu";
    case DeviceType::VirtualGpu: return "VirtualGpu";
    case DeviceType::Cpu: return "Cpu";
    case DeviceType::Other: return "Other";
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets the
    // compiler warn when a new enumerator lacks a case.
    return "Other";
}

// The first matching group wins, so the order carries meaning. Virtual drivers may name the host's
// GPU: a renderer "virgl (Mesa Intel UHD)" holds "intel" as well, and is VirtualGpu only because
// that group is tried earlier.
DeviceType guess_device_type(std::string_view renderer, std::string_view vendor) {
    const std::string r = lower(renderer);
    const std::string v = lower(vendor);
    if (mentions(r, {"llvmpipe", "softpipe", "swrast", "swiftshader", "software rasterizer", "basic render"})) {
        return DeviceType::Cpu;
    }
    if (mentions(r, {"virgl", "svga3d", "vmware", "virtio", "parallels", "virtualbox"})) {
        return DeviceType::VirtualGpu;
    }
    if (mentions(r, {"intel", "mali", "adreno", "powervr", "apple m", "videocore"}) || mentions(v, {"intel"})) {
        return DeviceType::IntegratedGpu;
    }
    if (mentions(r, {"geforce", "quadro", "nvidia", "radeon rx", "radeon pro", "arc a"})) {
        return DeviceType::DiscreteGpu;
    }
    // AMD's names say nothing about integrated or not, nor do many others.
    return DeviceType::Other;
}

// The least the engine accepts, not what it is held to: create_gpu_context keeps the GPU's real
// limits in the context, and create_texture checks against those.
Limits required_limits() {
    Limits limits;
    limits.max_texture_dimension_2d = 8192;
    limits.max_uniform_block_size = LARGEST_UNIFORM_BLOCK;
    limits.max_fragment_texture_units = 2;  // the digit fade reads two glyphs
    return limits;
}

// Reports the first shortfall only, in the order texture side, uniform block, texture units. A GPU
// with a largest texture of 4096 is refused here, since 8192 are needed; one with exactly 8192
// passes.
Status check_limits(const Limits& available) {
    const Limits needed = required_limits();
    if (available.max_texture_dimension_2d < needed.max_texture_dimension_2d) {
        return Err{fmt::format("the largest texture is {} pixels wide; {} are needed",
                               available.max_texture_dimension_2d, needed.max_texture_dimension_2d)};
    }
    if (available.max_uniform_block_size < needed.max_uniform_block_size) {
        return Err{fmt::format("uniform blocks hold {} bytes; {} are needed", available.max_uniform_block_size,
                               needed.max_uniform_block_size)};
    }
    if (available.max_fragment_texture_units < needed.max_fragment_texture_units) {
        return Err{fmt::format("a fragment shader reads {} textures; {} are needed",
                               available.max_fragment_texture_units, needed.max_fragment_texture_units)};
    }
    return {};
}

// The version is ten times the major number plus the minor: 32 with a core profile fails as
// "OpenGL 3.2 core profile; 3.3 core is needed". A 4.6 compatibility context fails as well, by its
// profile.
Status check_gl_version(int version, bool core_profile) {
    if (version < 33 || !core_profile) {
        return Err{fmt::format("OpenGL {}.{} {} profile; 3.3 core is needed", version / 10, version % 10,
                               core_profile ? "core" : "compatibility")};
    }
    return {};
}

// Cuts by bytes without splitting a UTF-8 character. With a limit of 3, the bytes 61 C3 B1 62
// first keep 2; the byte at index 2, B1, continues a character, so keep drops to 1 and only 61
// remains. A limit of 0 gives an empty label.
std::string cut_label(std::string_view label, std::size_t max_label_length) {
    // GL's limit counts the terminator.
    std::size_t keep = max_label_length > 0 ? std::min(label.size(), max_label_length - 1) : 0;
    // Guards the read of label[keep]: when nothing is cut, keep equals the size and would index
    // past the end.
    if (keep < label.size()) {
        while (keep > 0 && (static_cast<unsigned char>(label[keep]) & 0xC0) == 0x80) {
            --keep;
        }
    }
    return std::string(label.substr(0, keep));
}

// ---------------------------------------------------------------------------
// Surface

Surface::Surface(std::shared_ptr<Context> context) : context_(std::move(context)) {
    // The context was just made current on the window: its drawable took the
    // window's size then.
    if (detail::on_owner_thread(*context_, "surface creation", "surface")) {
        const PixelSize size = context_->gl->drawable_size();
        // A window with no area leaves back_buffer_ empty, which get_current_texture reads as no
        // known size, so it makes no swap before the first frame.
        if (size.width > 0 && size.height > 0) back_buffer_ = size;
    }
}

SurfaceCapabilities Surface::capabilities() const {
    // Starting from GL_LINEAR means that a call off the owner thread reports no sRGB support
    // instead of an undefined value.
    GLint encoding = GL_LINEAR;
    if (detail::on_owner_thread(*context_, "surface query", "surface")) {
        // The encoding asked for is that of the window's own framebuffer, so 0 must be bound;
        // GL_BACK_LEFT names an attachment of that framebuffer alone. It stays bound afterwards.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING,
                                              &encoding);
    }
    return gl_surface_capabilities(encoding == GL_SRGB);
}

void Surface::configure(const Device&, const SurfaceConfiguration& config) {
    config_ = config;
    if (!detail::on_owner_thread(*context_, "surface configuration", "surface")) {
        return;
    }
    const int interval = config.present_mode == PresentMode::Fifo ? 1 : 0;
    if (!context_->gl->set_swap_interval(interval)) {
        log::debug(LOG_TARGET, "Swap interval {} not taken; frames are paced by the program alone", interval);
    }
    // The format decides, never the driver's idea of the framebuffer.
    if (is_srgb(config.format)) {
        glEnable(GL_FRAMEBUFFER_SRGB);
    } else {
        glDisable(GL_FRAMEBUFFER_SRGB);
    }
}

// Starts a frame at the drawable's present size, not the configured one, so a resize needs no new
// configure for the frame to have the right size. The error cases return before back_buffer_ and
// frame_size_ change.
Result<SurfaceTexture> Surface::get_current_texture() {
    if (!detail::on_owner_thread(*context_, "frame acquisition", "surface")) {
        return Err{std::string("the frame was asked for off the thread that owns the GL context")};
    }
    const PixelSize size = context_->gl->drawable_size();
    if (size.width == 0 || size.height == 0) {
        return Err{fmt::format("the window has no area ({}x{})", size.width, size.height)};
    }
    // A window shown in part is never swapped, and a GL drawable may learn its
    // window's new size at a swap alone (Mesa's software GLX does): drawn into a
    // back buffer of the old size, the frame would show shifted by the change of
    // height, cut, under rows of older frames. One swap before drawing makes the
    // drawable take the new size. What the back buffer held is lost, as at any
    // change of size, after which a frame is drawn whole.
    if (back_buffer_ && !(*back_buffer_ == size) && context_->gl->can_present_region()) {
        context_->gl->swap_buffers();
        log::debug(LOG_TARGET, "Swapped before drawing: the back buffer takes the window's new size {}x{}", size.width,
                   size.height);
    }
    back_buffer_ = size;
    frame_size_ = size;
    SurfaceTexture frame;
    frame.view.window_ = context_;
    frame.view.size_ = size;
    return frame;
}

void Surface::present() {
    if (detail::on_owner_thread(*context_, "present", "surface")) {
        // Clearing back_buffer_ after the swap keeps get_current_texture from swapping a second
        // time when the window changes size between two whole frames.
        context_->gl->swap_buffers();
        // The back buffer takes the window's size at the next draw.
        back_buffer_.reset();
        log::trace(LOG_TARGET, "Frame presented whole: {}x{}", frame_size_.width, frame_size_.height);
    }
}

bool Surface::can_present_region() const { return context_->gl->can_present_region(); }

void Surface::present_region(const window::PixelRect& rect) {
    if (!detail::on_owner_thread(*context_, "present", "surface")) return;
    context_->gl->present_region(rect);
    // A region leaves the back buffer in place with its size, so back_buffer_ is kept for the
    // comparison at the next frame. Without region support the call counts as a whole present, and
    // the size is forgotten as in present.
    if (context_->gl->can_present_region()) {
        log::trace(LOG_TARGET, "Region presented: {}x{} at ({}, {})", rect.width, rect.height, rect.x, rect.y);
    } else {
        back_buffer_.reset();
        log::trace(LOG_TARGET, "Frame presented whole: {}x{}", frame_size_.width, frame_size_.height);
    }
}

// ---------------------------------------------------------------------------
// Set-up

Result<GpuContext, RendererError> create_gpu_context(std::shared_ptr<window::ClockWindow> window) {
    using Kind = RendererError::Kind;
    // Builds in a fixed order: the GL surface, a current context, the version and limit checks,
    // then the device, queue and surface sharing that context. A missing window, surface or usable
    // OpenGL version gives NoGpu; limits that are too low give Other.
    if (!window) {
        return Err{RendererError{Kind::NoGpu, "Failed to create surface: no window"}};
    }
    auto surface = window->create_gl_surface();
    if (!surface.ok()) {
        const auto& error = surface.error();
        if (error.kind == window::GlSurfaceError::Kind::NoSurface) {
            return Err{RendererError{Kind::NoGpu, fmt::format("Failed to create surface: {}", error.message)}};
        }
        return Err{RendererError{Kind::NoGpu, fmt::format("Failed to find adapter: {}", error.message)}};
    }

    auto context = std::make_shared<Context>();
    // The calling thread becomes the owner that later GL calls are checked against, so this must
    // run on the thread that will draw.
    context->owner = std::this_thread::get_id();
    // The pointer is moved from here on; later steps reach the window through context->window.
    context->window = std::move(window);
    context->gl = std::move(surface).value();
    context->gl->make_current();

    GLint profile = 0;
    const int version = epoxy_gl_version();
    // The profile mask exists only from OpenGL 3.2. For older versions profile stays 0, and
    // check_gl_version refuses them anyway.
    if (version >= 32) {
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    }
    const std::string renderer = gl_string(GL_RENDERER);
    if (auto usable = check_gl_version(version, (profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0); !usable.ok()) {
        return Err{
            RendererError{Kind::NoGpu, fmt::format("Failed to find adapter: {} ({})", usable.error(), renderer)}};
    }
    const DeviceType type = guess_device_type(renderer, gl_string(GL_VENDOR));
    log::info(ADAPTER_LOG_TARGET, "GPU adapter: {} ({}, {})", renderer, "Gl", device_type_name(type));

    context->adapter_name = renderer;
    context->limits.max_texture_dimension_2d = get_limit(GL_MAX_TEXTURE_SIZE);
    context->limits.max_uniform_block_size = get_limit(GL_MAX_UNIFORM_BLOCK_SIZE);
    context->limits.max_fragment_texture_units = get_limit(GL_MAX_TEXTURE_IMAGE_UNITS);
    if (auto enough = check_limits(context->limits); !enough.ok()) {
        return Err{RendererError{Kind::Other, fmt::format("Failed to create device: {}", enough.error())}};
    }
    context->uniform_offset_alignment = std::max<std::uint32_t>(get_limit(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT), 1);
    // KHR_debug became core in 4.3, where a driver need not list the extension. The label limit
    // may be queried only when one of the two holds.
    context->khr_debug = version >= 43 || epoxy_has_gl_extension("GL_KHR_debug");
    if (context->khr_debug) {
        context->max_label_length = get_limit(GL_MAX_LABEL_LENGTH);
    }
    // State no pipeline of ours ever turns on.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DITHER);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

    GpuContext result;
    result.device = std::make_shared<Device>(context);
    result.queue = std::make_shared<Queue>(context);
    result.surface = std::make_shared<Surface>(context);
    const SurfaceCapabilities caps = result.surface->capabilities();
    const auto format = choose_surface_format(caps.formats);
    const auto present_mode = choose_present_mode(caps.present_modes);
    const auto alpha_mode = choose_alpha_mode(caps.alpha_modes);
    // Makes the dereferences below valid should the capability lists ever lose an entry.
    if (!format || !present_mode || !alpha_mode) {
        return Err{RendererError{Kind::NoGpu, "Failed to create surface: the surface offers no format"}};
    }
    // configure only stores this size; the frames take theirs from the drawable.
    const PixelSize size = context->window->inner_size();
    result.surface_config.format = *format;
    result.surface_config.width = size.width;
    result.surface_config.height = size.height;
    result.surface_config.present_mode = *present_mode;
    result.surface_config.alpha_mode = *alpha_mode;
    result.surface->configure(*result.device, result.surface_config);
    return result;
}

}  // namespace morvelant::core::renderer::gpu
