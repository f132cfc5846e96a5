#pragma once
// The clock window over SDL2 and X11: the video subsystem's lifetime, windows made
// from attributes (top-level, borderless full screen, or a preview drawn inside a
// foreign X11 window), and the drawing surfaces the engine makes on them (an
// OpenGL 3.3 core context, or the CPU framebuffer). Nothing outside platform/ sees
// SDL or X11.

#include <cstdint>
#include <functional>
#include <memory>

#include "util/result.h"
#include "window/event_loop.h"

namespace morvelant::core::platform {

using window::WindowAttributes;

// SDL's video subsystem, set up for a screensaver: the X11 driver, the system's
// own screensaver and monitor power saving left alone, a CPU surface never backed
// by GL, X errors that never end the process. One at a time per process. Windows
// share its state: SDL ends (our own X connection closed, then SDL_Quit) after
// the last of this handle, the windows and their surfaces, in whatever order
// they are released.
class SdlVideo {
public:
    static Result<std::unique_ptr<SdlVideo>> start();
    ~SdlVideo();
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;

    void hide_cursor() const;
    // The client size in physical pixels of the window a preview would be drawn in
    // (an X11 window id). Error: why no preview can be drawn in it.
    Result<window::PixelSize> preview_parent_size(std::uint64_t handle) const;

    struct State;
    const std::shared_ptr<State>& state() const { return state_; }

private:
    explicit SdlVideo(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

class SdlWindow final : public window::Window {
public:
    // The window is made with OpenGL support when the display has it, without it
    // otherwise (then only the CPU surface works). With a parent, it is a child
    // window of that X11 window. Error: "Cannot create the window: {reason}".
    static Result<std::shared_ptr<SdlWindow>> create(const SdlVideo& video, const WindowAttributes& attributes);
    ~SdlWindow() override;

    window::PixelSize inner_size() const override;
    double scale_factor() const override;
    Result<std::unique_ptr<window::GlSurface>, window::GlSurfaceError> create_gl_surface() override;
    // Fails while an OpenGL surface of this window still lives: release it first.
    Result<std::unique_ptr<window::CpuSurface>> create_cpu_surface() override;
    std::function<void()> redraw_waker() const override;

    window::WindowId id() const override;
    void set_visible(bool visible) override;
    bool is_visible() const override;
    void request_redraw() override;
    void set_borderless_fullscreen() override;

    void show() { set_visible(true); }
    // The X11 window id.
    std::uint64_t native_handle() const;

    struct Impl;
    explicit SdlWindow(std::shared_ptr<Impl> impl);

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace morvelant::core::platform
