#include "platform/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

namespace morvelant::core::platform {

using window::GlSurfaceError;
using window::PixelSize;

namespace {

std::string sdl_error() {
    const char* text = SDL_GetError();
    return text && *text ? std::string(text) : std::string("unknown SDL error");
}

}  // namespace

Result<std::unique_ptr<SdlVideo>> SdlVideo::start() {
    // Wayland gives no X key events and no X window ids for previews.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // A clock left on all night must not keep the monitor lit.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Otherwise SDL quietly backs the "CPU" window surface with GL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return Err{fmt::format("Cannot start the window system: {}", sdl_error())};
    }
    return std::unique_ptr<SdlVideo>(new SdlVideo());
}

SdlVideo::~SdlVideo() { SDL_Quit(); }

struct SdlWindow::Impl {
    SDL_Window* window = nullptr;
    bool has_gl = false;

    ~Impl() {
        if (window) {
            SDL_DestroyWindow(window);
        }
    }
};

namespace {

class SdlGlSurface final : public window::GlSurface {
public:
    SdlGlSurface(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    ~SdlGlSurface() override {
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }

    PixelSize drawable_size() const override {
        int w = 0;
        int h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
    }
    void make_current() override { SDL_GL_MakeCurrent(window_, context_); }
    void swap_buffers() override { SDL_GL_SwapWindow(window_); }
    bool set_swap_interval(int interval) override { return SDL_GL_SetSwapInterval(interval) == 0; }

private:
    SDL_Window* window_;
    SDL_GLContext context_;
};

class SdlCpuSurface final : public window::CpuSurface {
public:
    explicit SdlCpuSurface(SDL_Window* window) : window_(window) {}

    Status present(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height) override {
        if (pixels.size() < static_cast<std::size_t>(width) * height) {
            return Err{std::string("the picture is smaller than its size")};
        }
        // The window surface follows the window's size and is invalid after every
        // change: ask for it on every present.
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface) {
            return Err{sdl_error()};
        }
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
            return Err{sdl_error()};
        }
        const auto rows = std::min<std::uint32_t>(height, static_cast<std::uint32_t>(surface->h));
        const auto cols = std::min<std::uint32_t>(width, static_cast<std::uint32_t>(surface->w));
        const bool same_layout = surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0x00ff0000u &&
                                 surface->format->Gmask == 0x0000ff00u && surface->format->Bmask == 0x000000ffu;
        for (std::uint32_t y = 0; y < rows; ++y) {
            const std::uint32_t* src = pixels.data() + static_cast<std::size_t>(y) * width;
            auto* row = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(y) * surface->pitch;
            if (same_layout) {
                std::memcpy(row, src, static_cast<std::size_t>(cols) * 4);
                continue;
            }
            for (std::uint32_t x = 0; x < cols; ++x) {
                const std::uint32_t p = src[x];
                const Uint32 mapped = SDL_MapRGB(surface->format, (p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
                std::memcpy(row + static_cast<std::size_t>(x) * surface->format->BytesPerPixel, &mapped,
                            surface->format->BytesPerPixel);
            }
        }
        if (SDL_MUSTLOCK(surface)) {
            SDL_UnlockSurface(surface);
        }
        if (SDL_UpdateWindowSurface(window_) != 0) {
            return Err{sdl_error()};
        }
        return {};
    }

private:
    SDL_Window* window_;
};

}  // namespace

SdlWindow::SdlWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SdlWindow::~SdlWindow() = default;

Result<std::shared_ptr<SdlWindow>> SdlWindow::create(const SdlVideo&, const WindowAttributes& attributes) {
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= attributes.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (!attributes.decorated) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    if (attributes.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    auto impl = std::make_unique<Impl>();
    const int w = static_cast<int>(std::min<std::uint32_t>(attributes.size.width, 16384));
    const int h = static_cast<int>(std::min<std::uint32_t>(attributes.size.height, 16384));
    impl->window = SDL_CreateWindow(attributes.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                    flags | SDL_WINDOW_OPENGL);
    impl->has_gl = impl->window != nullptr;
    if (!impl->window) {
        // An X server without GLX refuses GL windows; the CPU surface still works.
        impl->window =
            SDL_CreateWindow(attributes.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    }
    if (!impl->window) {
        return Err{fmt::format("Cannot create the window: {}", sdl_error())};
    }
    return std::shared_ptr<SdlWindow>(new SdlWindow(std::move(impl)));
}

PixelSize SdlWindow::inner_size() const {
    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(impl_->window, &w, &h);
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

double SdlWindow::scale_factor() const {
    int logical_w = 0;
    int logical_h = 0;
    SDL_GetWindowSize(impl_->window, &logical_w, &logical_h);
    const PixelSize pixels = inner_size();
    return logical_w > 0 ? static_cast<double>(pixels.width) / logical_w : 1.0;
}

Result<std::unique_ptr<window::GlSurface>, GlSurfaceError> SdlWindow::create_gl_surface() {
    if (!impl_->has_gl) {
        return Err{GlSurfaceError{GlSurfaceError::Kind::NoGl, "the display offers no OpenGL (no GLX)"}};
    }
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GLContext context = SDL_GL_CreateContext(impl_->window);
    if (!context) {
        return Err{GlSurfaceError{GlSurfaceError::Kind::NoGl,
                                  fmt::format("no OpenGL 3.3 core context: {}", sdl_error())}};
    }
    if (SDL_GL_MakeCurrent(impl_->window, context) != 0) {
        const std::string reason = sdl_error();
        SDL_GL_DeleteContext(context);
        return Err{GlSurfaceError{GlSurfaceError::Kind::NoSurface, reason}};
    }
    return std::unique_ptr<window::GlSurface>(std::make_unique<SdlGlSurface>(impl_->window, context));
}

Result<std::unique_ptr<window::CpuSurface>> SdlWindow::create_cpu_surface() {
    if (!SDL_GetWindowSurface(impl_->window)) {
        return Err{sdl_error()};
    }
    return std::unique_ptr<window::CpuSurface>(std::make_unique<SdlCpuSurface>(impl_->window));
}

void SdlWindow::show() { SDL_ShowWindow(impl_->window); }

std::uint32_t SdlWindow::id() const { return SDL_GetWindowID(impl_->window); }

}  // namespace morvelant::core::platform
