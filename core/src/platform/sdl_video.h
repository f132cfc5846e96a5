#pragma once
// The state shared by the SDL video subsystem, its windows and the event loop.
// Internal to platform/.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/sdl_signals.h"
#include "platform/sdl_window.h"
#include "platform/x11.h"

namespace morvelant::core::platform {

// Where redraws asked from other threads enter SDL's queue, as events of a type
// of our own that wake the loop. Closed before SDL quits: a worker that ends
// late must not push into a queue being torn down.
class WakeGate {
public:
    explicit WakeGate(std::uint32_t event_type) : event_type_(event_type) {}
    std::uint32_t event_type() const { return event_type_; }
    // One redraw of the window with this SDL id; nothing once closed.
    void push(std::uint32_t window_id);
    void close();

private:
    std::mutex mutex_;
    bool open_ = true;
    const std::uint32_t event_type_;
};

struct SdlVideo::State {
    Display* display = nullptr;  // SDL's own connection: the one the loop waits on
    // The visual SDL picks for OpenGL windows; none when the display has no OpenGL.
    std::optional<VisualID> gl_visual;
    double scale_factor = 1.0;
    x11::DisplayPtr own;  // ours, for preview windows; opened on first use
    std::unique_ptr<SignalWatch> signals;
    std::shared_ptr<WakeGate> wakes;  // none when SDL has no event type left for it
    std::vector<SdlWindow::Impl*> windows;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // Once no window is left: our connection goes before SDL's.
    ~State();

    Result<Display*> own_display();
};

struct SdlWindow::Impl {
    struct Child {
        ::Window parent = 0;
        Colormap colormap = 0;
    };

    std::shared_ptr<SdlVideo::State> video;
    SDL_Window* window = nullptr;
    std::uint32_t sdl_id = 0;
    ::Window x_window = 0;
    bool has_gl = false;
    // A preview: x_window is ours, made inside the foreign window `parent`.
    std::optional<Child> child;
    bool fullscreen = false;
    bool destroyed = false;      // gone on the server: no more events, no redraws
    bool drawable_gone = false;  // a preview found gone before it was drawn
    bool redraw_pending = false;
    bool exposed_pending = false;
    window::PixelSize reported_size;
    // The CPU surface holds a whole picture of the current size: an expose shows it again.
    bool cpu_presented = false;
    int gl_surfaces = 0;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();

    window::PixelSize pixel_size() const;
    // The window is gone on the server. SDL is told it is hidden: otherwise hiding it
    // (as SDL does when it destroys a window) would wait for an unmap that never comes.
    void forget_on_server();
    // Shows the CPU surface's picture again after part of the window was uncovered.
    void present_again();
    // Whether the server still has the window, asked now in a round trip on SDL's
    // connection (the one the GL driver uses); once gone, it stays gone.
    bool still_on_server();
};

// The OpenGL attributes of every window and context: a window's visual is chosen
// with them when it is made, and its context must match it.
void set_gl_attributes();

}  // namespace morvelant::core::platform
