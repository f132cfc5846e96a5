#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "log/log.h"
#include "platform/sdl_video.h"
#include "platform/x11.h"
#include "platform/xlib.h"
#include "window/pixel_rect.h"

namespace morvelant::core::platform {

using window::GlSurfaceError;
using window::PixelSize;

namespace {

constexpr std::string_view TARGET = "morvelant_core::platform";
constexpr int MAX_SIDE = 16384;

std::string sdl_error() {
    const char* text = SDL_GetError();
    return text && *text ? std::string(text) : std::string("unknown SDL error");
}

int clamp_side(double value) {
    return static_cast<int>(std::clamp(std::lround(value), 1L, static_cast<long>(MAX_SIDE)));
}

// The window's size in physical pixels: logical units times the scale factor,
// since SDL2 on X11 does not scale.
std::pair<int, int> physical_size(const WindowAttributes& attributes, double scale) {
    const double factor = attributes.physical_size ? 1.0 : scale;
    return {clamp_side(attributes.size.width * factor), clamp_side(attributes.size.height * factor)};
}

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// Tells a window manager, if there is one, to keep the window full screen above
// its panels: a property before the window is mapped, a request once it is.
void ask_fullscreen_state(Display* display, ::Window window, bool mapped) {
    const Atom state = atom(display, "_NET_WM_STATE");
    const Atom fullscreen = atom(display, "_NET_WM_STATE_FULLSCREEN");
    if (!mapped) {
        XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&fullscreen), 1);
    } else {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = state;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // _NET_WM_STATE_ADD
        event.xclient.data.l[1] = static_cast<long>(fullscreen);
        event.xclient.data.l[3] = 1;  // a normal application
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    }
    XFlush(display);
}

// GLX_MESA_copy_sub_buffer: shows a rectangle of the back buffer alone.
using CopySubBuffer = void (*)(Display*, ::Window, int, int, int, int);

bool has_word(std::string_view list, std::string_view word) {
    for (std::size_t at = list.find(word); at != std::string_view::npos; at = list.find(word, at + 1)) {
        const bool starts = at == 0 || list[at - 1] == ' ';
        const std::size_t end = at + word.size();
        if (starts && (end == list.size() || list[end] == ' ')) return true;
    }
    return false;
}

// The GL library SDL loaded for a GLX context, held while the context lives.
// Asked of GLX itself: SDL's loader goes to eglGetProcAddress under EGL, whose
// dispatch stubs for any name starting with "gl" return garbage when called.
class GlxLibrary {
public:
    GlxLibrary() : handle_(dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD)) {}
    ~GlxLibrary() {
        if (handle_) dlclose(handle_);
    }
    GlxLibrary(const GlxLibrary&) = delete;
    GlxLibrary& operator=(const GlxLibrary&) = delete;

    // glXCopySubBufferMESA where `context` is the current GLX context and the
    // display offers the extension; none under EGL or when that is unknown.
    CopySubBuffer find_copy_sub_buffer(Display* display, SDL_GLContext context) const {
        using CurrentContext = void* (*)();
        using QueryExtensions = const char* (*)(Display*, int);
        using ProcAddress = void* (*)(const unsigned char*);
        const auto current = reinterpret_cast<CurrentContext>(symbol("glXGetCurrentContext"));
        const auto query = reinterpret_cast<QueryExtensions>(symbol("glXQueryExtensionsString"));
        const auto address = reinterpret_cast<ProcAddress>(symbol("glXGetProcAddressARB"));
        // SDL's GLX context is the GLXContext; an EGL one is not current to GLX.
        if (!display || !context || !current || !query || !address || current() != context) return nullptr;
        const char* extensions = query(display, DefaultScreen(display));
        if (!extensions || !has_word(extensions, "GLX_MESA_copy_sub_buffer")) return nullptr;
        return reinterpret_cast<CopySubBuffer>(address(reinterpret_cast<const unsigned char*>("glXCopySubBufferMESA")));
    }

private:
    void* symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }
    // Only a library loaded already: a process without one has no GLX context.
    void* handle_;
};

class SdlGlSurface final : public window::GlSurface {
public:
    SdlGlSurface(std::shared_ptr<SdlWindow::Impl> window, SDL_GLContext context)
        : window_(std::move(window)),
          context_(context),
          copy_sub_buffer_(glx_.find_copy_sub_buffer(window_->video->display, context)) {
        ++window_->gl_surfaces;
    }
    ~SdlGlSurface() override {
        std::optional<x11::ErrorTrap> trap;
        if (window_->destroyed) {
            trap.emplace(window_->video->display);
        }
        SDL_GL_MakeCurrent(window_->window, nullptr);
        SDL_GL_DeleteContext(context_);
        --window_->gl_surfaces;
    }
    SdlGlSurface(const SdlGlSurface&) = delete;
    SdlGlSurface& operator=(const SdlGlSurface&) = delete;

    PixelSize drawable_size() const override {
        // A preview's window dies with its foreign parent at any moment. Asked
        // before each frame, a window that is gone has no area and the frame is
        // not drawn. The parent may still go between this and the GL driver's own
        // geometry request: XGetGeometry in x11.cpp keeps that harmless.
        if (window_->child && !window_->still_on_server()) {
            return {};
        }
        int w = 0;
        int h = 0;
        SDL_GL_GetDrawableSize(window_->window, &w, &h);
        return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
    }
    void make_current() override { SDL_GL_MakeCurrent(window_->window, context_); }
    void swap_buffers() override { SDL_GL_SwapWindow(window_->window); }
    bool set_swap_interval(int interval) override { return SDL_GL_SetSwapInterval(interval) == 0; }
    bool can_present_region() const override { return copy_sub_buffer_ != nullptr; }
    void present_region(const window::PixelRect& rect) override {
        if (!copy_sub_buffer_) {
            swap_buffers();
            return;
        }
        int w = 0;
        int h = 0;
        SDL_GL_GetDrawableSize(window_->window, &w, &h);
        const window::PixelRect shown = window::clipped(
            rect, {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))});
        if (shown.empty()) return;
        // GLX counts rows from the bottom.
        copy_sub_buffer_(window_->video->display, window_->x_window, static_cast<int>(shown.x),
                         static_cast<int>(h - shown.bottom()), static_cast<int>(shown.width),
                         static_cast<int>(shown.height));
        XFlush(window_->video->display);
    }

private:
    std::shared_ptr<SdlWindow::Impl> window_;  // the window outlives its context
    SDL_GLContext context_;
    GlxLibrary glx_;  // before the function found in it
    CopySubBuffer copy_sub_buffer_;
};

class SdlCpuSurface final : public window::CpuSurface {
public:
    explicit SdlCpuSurface(std::shared_ptr<SdlWindow::Impl> window) : window_(std::move(window)) {}

    Status present(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height) override {
        if (pixels.size() < static_cast<std::size_t>(width) * height) {
            return Err{std::string("the picture is smaller than its size")};
        }
        // SDL's window surface follows the window's size and is invalid after every
        // change: ask for it on every present.
        SDL_Surface* surface = SDL_GetWindowSurface(window_->window);
        if (!surface) {
            return Err{sdl_error()};
        }
        const int cols = static_cast<int>(std::min<std::uint32_t>(width, static_cast<std::uint32_t>(surface->w)));
        const int rows = static_cast<int>(std::min<std::uint32_t>(height, static_cast<std::uint32_t>(surface->h)));
        if (cols > 0 && rows > 0) {
            if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
                return Err{sdl_error()};
            }
            // 0x00RRGGBB in a 32-bit value is SDL's RGB888; the surface may be in
            // any format the display uses, with its own pitch.
            const int converted =
                SDL_ConvertPixels(cols, rows, SDL_PIXELFORMAT_RGB888, pixels.data(), static_cast<int>(width * 4),
                                  surface->format->format, surface->pixels, surface->pitch);
            if (SDL_MUSTLOCK(surface)) {
                SDL_UnlockSurface(surface);
            }
            if (converted != 0) {
                return Err{sdl_error()};
            }
        }
        if (SDL_UpdateWindowSurface(window_->window) != 0) {
            return Err{sdl_error()};
        }
        // Only a picture that fills the surface can be shown again as it is.
        window_->cpu_presented = cols == surface->w && rows == surface->h;
        return {};
    }

private:
    std::shared_ptr<SdlWindow::Impl> window_;
};

}  // namespace

SdlWindow::Impl::~Impl() {
    auto& state = *video;
    std::erase(state.windows, this);
    if (window) {
        // SDL leaves a foreign window alone: ours is destroyed below. A window
        // destroyed from outside makes SDL's requests fail, as expected.
        std::optional<x11::ErrorTrap> trap;
        if (destroyed) {
            trap.emplace(state.display);
        }
        SDL_DestroyWindow(window);
    }
    if (child) {
        // Either window may already be gone with the parent: errors are expected.
        x11::ErrorTrap trap(state.display);
        XSelectInput(state.display, child->parent, NoEventMask);
        XDestroyWindow(state.display, x_window);
        XFreeColormap(state.display, child->colormap);
    }
}

PixelSize SdlWindow::Impl::pixel_size() const {
    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

void SdlWindow::Impl::forget_on_server() {
    if (destroyed) {
        return;
    }
    destroyed = true;
    redraw_pending = false;
    exposed_pending = false;
    // Only our local queue is touched: this works on a lost connection too.
    auto* display = video->display;
    XEvent unmap{};
    unmap.xunmap.type = UnmapNotify;
    unmap.xunmap.display = display;
    unmap.xunmap.event = x_window;
    unmap.xunmap.window = x_window;
    XPutBackEvent(display, &unmap);
    SDL_PumpEvents();
}

bool SdlWindow::Impl::still_on_server() {
    if (destroyed || drawable_gone || x11::connection_lost()) {
        return false;
    }
    auto* display = video->display;
    x11::ErrorTrap trap(display);
    ::Window root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    const int found = XGetGeometry(display, x_window, &root, &x, &y, &width, &height, &border, &depth);
    drawable_gone = !trap.finish().empty() || found == 0;
    return !drawable_gone;
}

void SdlWindow::Impl::present_again() {
    if (cpu_presented && SDL_UpdateWindowSurface(window) != 0) {
        cpu_presented = false;
    }
}

namespace {

Status finish_window(SdlWindow::Impl& impl) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(impl.window, &info)) {
        return Err{sdl_error()};
    }
    if (!impl.child) {
        impl.x_window = info.info.x11.window;
    }
    impl.sdl_id = SDL_GetWindowID(impl.window);
    impl.has_gl = (SDL_GetWindowFlags(impl.window) & SDL_WINDOW_OPENGL) != 0;
    impl.reported_size = impl.pixel_size();
    impl.video->windows.push_back(&impl);
    return {};
}

Status create_top_level(SdlWindow::Impl& impl, const WindowAttributes& attributes) {
    auto& state = *impl.video;
    Uint32 flags = attributes.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (!attributes.decorated) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    if (attributes.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    const auto [w, h] = physical_size(attributes, state.scale_factor);
    const int x = attributes.position ? attributes.position->x : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    const int y = attributes.position ? attributes.position->y : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    set_gl_attributes();
    if (state.gl_visual) {
        impl.window = SDL_CreateWindow(attributes.title.c_str(), x, y, w, h, flags | SDL_WINDOW_OPENGL);
    }
    if (!impl.window) {
        // Without OpenGL the CPU surface still works.
        impl.window = SDL_CreateWindow(attributes.title.c_str(), x, y, w, h, flags);
    }
    if (!impl.window) {
        return Err{sdl_error()};
    }
    return finish_window(impl);
}

// A preview: a child of a foreign window, with the visual OpenGL wants (a parent
// with an alpha channel would give a child that no GL context can draw in) and
// its own colormap, then handed to SDL. The parent is checked on our own
// connection; the child is made on SDL's, the one the loop waits on: its events,
// and the message SDL sends itself to wake up (to its first window, delivered to
// that window's creator), must arrive there.
Status create_child(SdlWindow::Impl& impl, const WindowAttributes& attributes) {
    auto& state = *impl.video;
    TRY_ASSIGN(Display * own, state.own_display());
    TRY_ASSIGN(const x11::ParentWindow parent, x11::query_parent(own, *attributes.parent));
    Display* display = state.display;
    Visual* visual = DefaultVisual(display, parent.screen);
    int depth = DefaultDepth(display, parent.screen);
    if (state.gl_visual) {
        XVisualInfo wanted{};
        wanted.visualid = *state.gl_visual;
        wanted.screen = parent.screen;
        int count = 0;
        XVisualInfo* found = XGetVisualInfo(display, VisualIDMask | VisualScreenMask, &wanted, &count);
        if (found && count > 0) {
            visual = found->visual;
            depth = found->depth;
        }
        if (found) {
            XFree(found);
        }
    }
    const auto [w, h] = physical_size(attributes, state.scale_factor);
    const window::Position at = attributes.position.value_or(window::Position{});
    {
        x11::ErrorTrap trap(display);
        XSetWindowAttributes set{};
        set.colormap = XCreateColormap(display, parent.root, visual, AllocNone);
        set.border_pixel = 0;
        set.background_pixel = 0;
        // The parent's destruction and size changes wake the loop at once.
        set.event_mask = StructureNotifyMask | ExposureMask;
        impl.child = SdlWindow::Impl::Child{parent.id, set.colormap};
        impl.x_window =
            XCreateWindow(display, parent.id, at.x, at.y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0, depth,
                          InputOutput, visual, CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &set);
        XStoreName(display, impl.x_window, attributes.title.c_str());
        XSelectInput(display, parent.id, StructureNotifyMask);
        const std::string error = trap.finish();
        if (!error.empty()) {
            return Err{fmt::format("the preview window cannot be made in 0x{:x}: {}", parent.id, error)};
        }
    }
    const auto handle = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(impl.x_window));
    if (state.gl_visual) {
        SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
        impl.window = SDL_CreateWindowFrom(handle);
    }
    if (!impl.window) {
        SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "0");
        impl.window = SDL_CreateWindowFrom(handle);
    }
    if (!impl.window) {
        return Err{sdl_error()};
    }
    TRY(finish_window(impl));
    if (attributes.visible) {
        SDL_ShowWindow(impl.window);
    }
    return {};
}

}  // namespace

SdlWindow::SdlWindow(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

SdlWindow::~SdlWindow() = default;

Result<std::shared_ptr<SdlWindow>> SdlWindow::create(const SdlVideo& video, const WindowAttributes& attributes) {
    auto impl = std::make_shared<Impl>();
    impl->video = video.state();
    const Status made = attributes.parent ? create_child(*impl, attributes) : create_top_level(*impl, attributes);
    if (!made) {
        return Err{fmt::format("Cannot create the window: {}", made.error())};
    }
    return std::make_shared<SdlWindow>(std::move(impl));
}

PixelSize SdlWindow::inner_size() const { return impl_->pixel_size(); }

double SdlWindow::scale_factor() const { return impl_->video->scale_factor; }

Result<std::unique_ptr<window::GlSurface>, GlSurfaceError> SdlWindow::create_gl_surface() {
    if (!impl_->has_gl) {
        return Err{GlSurfaceError{GlSurfaceError::Kind::NoGl, "the display offers no OpenGL (no GLX)"}};
    }
    set_gl_attributes();
    SDL_GLContext context = SDL_GL_CreateContext(impl_->window);
    if (!context) {
        return Err{
            GlSurfaceError{GlSurfaceError::Kind::NoGl, fmt::format("no OpenGL 3.3 core context: {}", sdl_error())}};
    }
    if (SDL_GL_MakeCurrent(impl_->window, context) != 0) {
        const std::string reason = sdl_error();
        SDL_GL_DeleteContext(context);
        return Err{GlSurfaceError{GlSurfaceError::Kind::NoSurface, reason}};
    }
    impl_->cpu_presented = false;
    return std::unique_ptr<window::GlSurface>(std::make_unique<SdlGlSurface>(impl_, context));
}

Result<std::unique_ptr<window::CpuSurface>> SdlWindow::create_cpu_surface() {
    if (impl_->gl_surfaces > 0) {
        return Err{std::string("the window still has an OpenGL context; release it first")};
    }
    if (!SDL_GetWindowSurface(impl_->window)) {
        return Err{sdl_error()};
    }
    return std::unique_ptr<window::CpuSurface>(std::make_unique<SdlCpuSurface>(impl_));
}

std::function<void()> SdlWindow::redraw_waker() const {
    if (!impl_->video->wakes) return {};
    return [gate = impl_->video->wakes, id = impl_->sdl_id] { gate->push(id); };
}

window::WindowId SdlWindow::id() const { return window::WindowId{impl_->sdl_id}; }

void SdlWindow::set_visible(bool visible) {
    // SDL would wait for the server to map a window that no longer exists.
    if (impl_->destroyed) {
        return;
    }
    if (!visible) {
        SDL_HideWindow(impl_->window);
        return;
    }
    SDL_ShowWindow(impl_->window);
    if (impl_->fullscreen) {
        // Without a window manager nobody gives a borderless window the keyboard
        // focus, and keys could never end the run.
        SDL_RaiseWindow(impl_->window);
        SDL_SetWindowInputFocus(impl_->window);
    }
}

bool SdlWindow::is_visible() const { return (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_SHOWN) != 0; }

void SdlWindow::request_redraw() { impl_->redraw_pending = true; }

void SdlWindow::set_borderless_fullscreen() {
    if (impl_->destroyed) {
        return;
    }
    if (impl_->child) {
        log::warn(TARGET, "A preview window cannot be made full screen");
        return;
    }
    // SDL's own full-screen modes rely on a window manager (a bare X server has
    // none): place the window over the monitor's bounds ourselves.
    const int display = SDL_GetWindowDisplayIndex(impl_->window);
    SDL_Rect bounds{};
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) {
        log::warn(TARGET, "Cannot find the monitor's bounds for full screen: {}", sdl_error());
        return;
    }
    SDL_SetWindowBordered(impl_->window, SDL_FALSE);
    SDL_SetWindowPosition(impl_->window, bounds.x, bounds.y);
    SDL_SetWindowSize(impl_->window, bounds.w, bounds.h);
    ask_fullscreen_state(impl_->video->display, impl_->x_window, is_visible());
    impl_->fullscreen = true;
    // The caller sees the new size through inner_size() already.
    impl_->reported_size = impl_->pixel_size();
}

std::uint64_t SdlWindow::native_handle() const { return impl_->x_window; }

}  // namespace morvelant::core::platform
