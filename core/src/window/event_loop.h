#pragma once
// What the application sees of the window system: the events of its window, the
// window's own operations, and the running event loop it is called from. Pure
// interfaces: the platform layer implements them over SDL2 and X11, and
// fake_event_loop.h implements them for tests.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "util/result.h"
#include "window/clock_window.h"

namespace morvelant::core::window {

using Instant = std::chrono::steady_clock::time_point;

struct WindowId {
    std::uint32_t value = 0;
    friend bool operator==(const WindowId&, const WindowId&) = default;
};

// The events of one window. Positions and sizes are physical pixels.
namespace event {
// The client area changed size (also when the program changed it).
struct Resized {
    PixelSize size;
};
struct ScaleFactorChanged {
    double scale_factor = 1.0;
};
// The user asked to close the window, or the process was asked to end (SIGINT, SIGTERM).
struct CloseRequested {};
// The window no longer exists: destroyed from outside, its preview parent destroyed, or
// the connection to the display lost.
struct Destroyed {};
// A key as the display server reported it. Key events that the window system makes up
// itself (for keys already held when the focus changes) are never delivered.
struct Key {
    bool pressed = true;
    std::uint32_t code = 0;  // the native key code
};
// The pointer's position in the window.
struct PointerMoved {
    double x = 0;
    double y = 0;
};
struct Wheel {
    double dx = 0;
    double dy = 0;
};
struct Button {
    bool pressed = true;
    std::uint8_t button = 0;  // 1 left, 2 middle, 3 right, then further buttons
};
struct Touch {
    enum class Phase { Started, Moved, Ended };
    Phase phase = Phase::Started;
    double x = 0;
    double y = 0;
};
// The window should be drawn: asked for with Window::request_redraw, or `exposed`: part
// of it was uncovered and its content is lost, so it must be drawn and presented again
// now, whatever the pacing says.
struct RedrawRequested {
    bool exposed = false;
};
}  // namespace event

using WindowEvent =
    std::variant<event::Resized, event::ScaleFactorChanged, event::CloseRequested, event::Destroyed, event::Key,
                 event::PointerMoved, event::Wheel, event::Button, event::Touch, event::RedrawRequested>;

struct Position {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

// How a window is made. Every window starts hidden unless `visible` says otherwise.
struct WindowAttributes {
    std::string title = "Morvelant";
    // Logical units (multiplied by the scale factor), or physical pixels with `physical_size`.
    PixelSize size{800, 600};
    bool visible = false;
    bool decorated = true;
    bool resizable = true;
    bool physical_size = false;
    std::optional<Position> position{};  // physical pixels; none: the system places it
    // A native window to draw inside (an X11 window id on Linux, an HWND on Windows):
    // the window is then a child of it, at `position` within it, without decorations.
    std::optional<std::uint64_t> parent{};
};

// The operations the application uses on its window besides drawing surfaces.
class Window : public ClockWindow {
public:
    virtual WindowId id() const = 0;
    virtual void set_visible(bool visible) = 0;
    virtual bool is_visible() const = 0;
    // Delivers one RedrawRequested in the loop's next pass; the loop does not wait
    // before it. Several requests before it is delivered count once.
    virtual void request_redraw() = 0;
    // Borderless, at the bounds of the monitor the window is on. Asked for while the
    // window is still hidden, it is in place before the window first appears.
    virtual void set_borderless_fullscreen() = 0;
};

// The running event loop, as the handlers see it.
class ActiveEventLoop {
public:
    virtual ~ActiveEventLoop() = default;
    // Error: a readable text with the window system's reason.
    virtual Result<std::shared_ptr<Window>> create_window(const WindowAttributes& attributes) = 0;
    // Wake up at this instant at the latest. Holds for the coming wait only: the
    // loop forgets it before it calls about_to_wait again, and without one it
    // waits for the next event.
    virtual void set_wake_at(Instant instant) = 0;
    // The loop ends after the handler that asked returns.
    virtual void request_stop() = 0;
    virtual bool stop_requested() const = 0;
};

// What the event loop calls, on the main thread, until a stop is requested.
class ApplicationHandler {
public:
    virtual ~ApplicationHandler() = default;
    // Once, when the loop starts.
    virtual void resumed(ActiveEventLoop& loop) = 0;
    virtual void window_event(ActiveEventLoop& loop, WindowId window, const WindowEvent& event) = 0;
    // After the events of a pass, before the loop waits.
    virtual void about_to_wait(ActiveEventLoop& loop) = 0;
};

}  // namespace morvelant::core::window
