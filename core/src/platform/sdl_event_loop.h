#pragma once
// The event loop over SDL2: made once, on the main thread; it runs an
// application handler until the handler asks it to stop, waiting between passes
// until the next event or the wake-up instant the handler set.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/sdl_window.h"
#include "util/result.h"
#include "window/event_loop.h"

namespace morvelant::core::platform {

class EventLoop {
public:
    struct Options {
        // The clock the wake-up instants are measured with; steady_clock by default.
        std::function<window::Instant()> clock;
    };
    // Error: "The event loop cannot be created: {reason}" (off the main thread, a
    // second one while one exists, or no display).
    static Result<std::unique_ptr<EventLoop>> create(Options options = {});
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Calls the handler until it asks for a stop. Error: the loop cannot go on (the
    // connection to the display was lost and the handler did not stop).
    Status run(window::ApplicationHandler& handler);

    // One pass of run(), for tests: the first call resumes the handler; later calls
    // wait for an event or the wake-up instant, at most `max_wait_ms` (-1: no cap),
    // deliver the events, the redraw requests, then call about_to_wait.
    struct Pass {
        bool stopped = false;
        int next_timeout_ms = -1;  // what the next pass will wait, as computed now
    };
    Result<Pass> pump(window::ApplicationHandler& handler, int max_wait_ms);

    void hide_cursor();
    // The shell's query of a preview parent's client size (see SdlVideo).
    Result<window::PixelSize> preview_parent_size(std::uint64_t handle);

    const SdlVideo& video() const;

    struct Impl;

private:
    explicit EventLoop(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace morvelant::core::platform
