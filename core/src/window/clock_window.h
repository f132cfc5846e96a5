#pragma once
// How the engine sees its window: its size in physical pixels, its scale factor,
// and the two kinds of drawing surface it can make on it (an OpenGL context for
// the GPU renderer, a CPU framebuffer for the message screen). The platform layer
// implements these; nothing here names a window library.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "util/result.h"

namespace morvelant::core::window {

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// A rectangle of window pixels counted from the top left (window/pixel_rect.h
// has what is worked out with it).
struct PixelRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    std::int64_t right() const { return x + width; }
    std::int64_t bottom() const { return y + height; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// An OpenGL 3.3 core context bound to the window, current on the thread that
// made it (the main thread). Destroying it destroys the context.
class GlSurface {
public:
    virtual ~GlSurface() = default;
    // The drawable's size in pixels; (0, 0) when the window has no area.
    virtual PixelSize drawable_size() const = 0;
    virtual void make_current() = 0;
    virtual void swap_buffers() = 0;
    // Whether the interval was taken (a software X server may refuse it).
    virtual bool set_swap_interval(int interval) = 0;
    // Whether present_region shows a part of the back buffer alone, leaving the
    // rest of the window as it was. Such a window is swapped only to take a new
    // size: a GL drawable may learn its window's size at a swap alone.
    virtual bool can_present_region() const { return false; }
    // Shows `rect` of the back buffer; an empty one shows nothing. Without the
    // ability, the whole back buffer is shown.
    virtual void present_region(const PixelRect& rect) {
        (void)rect;
        swap_buffers();
    }
};

struct GlSurfaceError {
    enum class Kind {
        NoGl,       // no GLX/EGL, or no context of the version asked for
        NoSurface,  // the window cannot take a GL drawable
    };
    Kind kind = Kind::NoGl;
    std::string message;  // readable, from the window library or the driver
};

// A CPU framebuffer: 0x00RRGGBB pixels, rows top to bottom.
class CpuSurface {
public:
    virtual ~CpuSurface() = default;
    // Copies the pixels (width * height values) to the window and shows them;
    // only the part that overlaps the window's current size is copied.
    virtual Status present(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height) = 0;
};

class ClockWindow {
public:
    virtual ~ClockWindow() = default;
    // The client area in physical pixels.
    virtual PixelSize inner_size() const = 0;
    virtual double scale_factor() const = 0;
    virtual Result<std::unique_ptr<GlSurface>, GlSurfaceError> create_gl_surface() = 0;
    virtual Result<std::unique_ptr<CpuSurface>> create_cpu_surface() = 0;
    // A call any thread may make, at any time, to have the window drawn soon:
    // its event loop wakes from its wait and the window gets a RedrawRequested
    // in the next pass. Work finished on a worker is thus drawn at once, not at
    // the next tick. Empty where no loop runs the window; calls made once the
    // window or its loop are gone do nothing.
    virtual std::function<void()> redraw_waker() const { return {}; }
};

}  // namespace morvelant::core::window
