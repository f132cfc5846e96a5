#pragma once
// The clock window over SDL2: the video subsystem's lifetime, a window made from
// attributes, and the drawing surfaces the engine makes on it (an OpenGL 3.3
// core context, or the CPU framebuffer). Nothing outside platform/ sees SDL.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "util/result.h"
#include "window/clock_window.h"

namespace morvelant::core::platform {

// SDL's video subsystem, set up for a screensaver: the X11 driver, the system's
// own screensaver left alone, a CPU surface never backed by GL. One per process.
class SdlVideo {
public:
    static Result<std::unique_ptr<SdlVideo>> start();
    ~SdlVideo();
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;

private:
    SdlVideo() = default;
};

struct WindowAttributes {
    std::string title = "Morvelant";
    // Logical units; multiplied by the scale factor when the window is made.
    window::PixelSize size{800, 600};
    bool visible = false;
    bool decorated = true;
    bool resizable = true;
};

class SdlWindow final : public window::ClockWindow {
public:
    // The window is made with GL support when the system has it, without it
    // otherwise (then only the CPU surface works).
    static Result<std::shared_ptr<SdlWindow>> create(const SdlVideo& video, const WindowAttributes& attributes);
    ~SdlWindow() override;

    window::PixelSize inner_size() const override;
    double scale_factor() const override;
    Result<std::unique_ptr<window::GlSurface>, window::GlSurfaceError> create_gl_surface() override;
    Result<std::unique_ptr<window::CpuSurface>> create_cpu_surface() override;

    void show();
    std::uint32_t id() const;

    struct Impl;

private:
    explicit SdlWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace morvelant::core::platform
