#include "platform/sdl_event_loop.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/rules.h"
#include "platform/sdl_video.h"
#include "platform/x11.h"
#include "platform/xlib.h"
#include "util/waiting.h"

namespace morvelant::core::platform {

namespace ev = window::event;
using window::Instant;
using window::WindowEvent;
using window::WindowId;

namespace {

bool on_main_thread() { return gettid() == getpid(); }

// Only the X events dispatch_x reads enter SDL's queue. Every event queued while
// SDL waits makes it send itself a wake-up message, which as an X event would be
// queued in turn: let through, that ping-pong keeps the loop from ever sleeping.
int keep_event(void*, SDL_Event* event) {
    if (event->type != SDL_SYSWMEVENT || !event->syswm.msg) {
        return 1;
    }
    const XEvent& x = event->syswm.msg->msg.x11.event;
    switch (x.type) {
    case KeyPress:
    case KeyRelease:
    case DestroyNotify:
    case ConfigureNotify: return 1;
    case PropertyNotify: return x.xproperty.atom == XA_RESOURCE_MANAGER ? 1 : 0;
    default: return 0;
    }
}

// What may end a run, and so reaches the handler even while it waits on
// another process's work: the rest waits for the handler to be done.
bool ends_runs(const WindowEvent& event) {
    return std::holds_alternative<ev::Key>(event) || std::holds_alternative<ev::PointerMoved>(event) ||
           std::holds_alternative<ev::Wheel>(event) || std::holds_alternative<ev::Button>(event) ||
           std::holds_alternative<ev::Touch>(event) || std::holds_alternative<ev::CloseRequested>(event) ||
           std::holds_alternative<ev::Destroyed>(event);
}

}  // namespace

struct EventLoop::Impl final : window::ActiveEventLoop {
    std::unique_ptr<SdlVideo> video;
    std::function<Instant()> clock;
    std::optional<Instant> wake;
    bool stop = false;
    bool resumed = false;
    bool lost_reported = false;
    window::ApplicationHandler* handler = nullptr;
    // While the handler waits (on a drawing process, say), the events that
    // cannot end the run are kept here for the next pass.
    bool handler_waits = false;
    std::deque<std::pair<std::uint32_t, WindowEvent>> deferred;

    SdlVideo::State& state() const { return *video->state(); }

    Result<std::shared_ptr<window::Window>> create_window(const WindowAttributes& attributes) override {
        TRY_ASSIGN(auto made, SdlWindow::create(*video, attributes));
        return std::shared_ptr<window::Window>(std::move(made));
    }
    void set_wake_at(Instant instant) override { wake = instant; }
    void request_stop() override { stop = true; }
    bool stop_requested() const override { return stop; }

    // Handlers may make or release windows: look them up afresh every time.
    SdlWindow::Impl* by_sdl_id(std::uint32_t id) const {
        for (auto* window : state().windows) {
            if (window->sdl_id == id) {
                return window;
            }
        }
        return nullptr;
    }
    std::vector<std::uint32_t> window_ids() const {
        std::vector<std::uint32_t> ids;
        for (const auto* window : state().windows) {
            ids.push_back(window->sdl_id);
        }
        return ids;
    }

    void deliver(std::uint32_t id, const WindowEvent& event) {
        if (handler_waits && !ends_runs(event)) {
            deferred.emplace_back(id, event);
        } else if (!stop && by_sdl_id(id)) {
            handler->window_event(*this, WindowId{id}, event);
        }
    }

    // Asked while the handler waits: reads what the display has sent, hands
    // on what may end the run, and says whether it did.
    bool read_input_while_waiting() {
        if (!stop) {
            handler_waits = true;
            SDL_Event event;
            while (!stop && SDL_PollEvent(&event)) {
                dispatch(event);
            }
            note_lost_connection();
            handler_waits = false;
        }
        return stop;
    }

    void note_lost_connection() {
        if (x11::connection_lost() && !lost_reported) {
            lost_reported = true;
            for (const auto id : window_ids()) {
                mark_destroyed(id);
            }
        }
    }

    void mark_destroyed(std::uint32_t id) {
        auto* window = by_sdl_id(id);
        if (window && !window->destroyed) {
            window->forget_on_server();
            deliver(id, ev::Destroyed{});
        }
    }

    bool redraw_pending() const {
        return std::any_of(state().windows.begin(), state().windows.end(),
                           [](const SdlWindow::Impl* w) { return w->redraw_pending && !w->destroyed; });
    }

    int timeout_now() const { return redraw_pending() || !deferred.empty() ? 0 : wait_timeout_ms(clock(), wake); }

    void dispatch(const SDL_Event& event);
    void dispatch_window(const SDL_WindowEvent& event);
    void dispatch_x(const XEvent& event);
    void deliver_redraws();
};

void EventLoop::Impl::dispatch(const SDL_Event& event) {
    if (state().wakes && event.type == state().wakes->event_type()) {
        // A redraw asked from another thread (a worker that finished).
        if (auto* window = by_sdl_id(event.user.windowID); window && !window->destroyed) {
            window->redraw_pending = true;
        }
        return;
    }
    switch (event.type) {
    case SDL_QUIT:
        // From SIGINT or SIGTERM: the end of the run, as a close of every window.
        if (state().windows.empty()) {
            stop = true;
        }
        for (const auto id : window_ids()) {
            deliver(id, ev::CloseRequested{});
        }
        break;
    case SDL_WINDOWEVENT: dispatch_window(event.window); break;
    case SDL_SYSWMEVENT:
        if (event.syswm.msg && event.syswm.msg->subsystem == SDL_SYSWM_X11) {
            dispatch_x(event.syswm.msg->msg.x11.event);
        }
        break;
    case SDL_MOUSEMOTION:
        deliver(event.motion.windowID,
                ev::PointerMoved{static_cast<double>(event.motion.x), static_cast<double>(event.motion.y)});
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        deliver(event.button.windowID, ev::Button{event.type == SDL_MOUSEBUTTONDOWN, event.button.button});
        break;
    case SDL_MOUSEWHEEL: {
        const double sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
        deliver(event.wheel.windowID, ev::Wheel{sign * event.wheel.preciseX, sign * event.wheel.preciseY});
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        auto* window = by_sdl_id(event.tfinger.windowID);
        if (!window) {
            break;
        }
        const auto size = window->pixel_size();
        const auto phase = event.type == SDL_FINGERDOWN ? ev::Touch::Phase::Started
                           : event.type == SDL_FINGERUP ? ev::Touch::Phase::Ended
                                                        : ev::Touch::Phase::Moved;
        deliver(event.tfinger.windowID, ev::Touch{phase, event.tfinger.x * size.width, event.tfinger.y * size.height});
        break;
    }
    default:
        // SDL's own key events are left out on purpose: SDL makes them up for keys
        // already held when the focus changes. Keys come from the X events.
        break;
    }
}

void EventLoop::Impl::dispatch_window(const SDL_WindowEvent& event) {
    auto* window = by_sdl_id(event.windowID);
    if (!window) {
        return;
    }
    switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // Every size change, whoever made it (RESIZED is only for outside ones).
        window->cpu_presented = false;
        const auto size = window->pixel_size();
        if (size != window->reported_size) {
            window->reported_size = size;
            deliver(event.windowID, ev::Resized{size});
        }
        break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
        // Without a compositor the uncovered part is lost: show the CPU picture
        // again now, and have the application draw (GL) at once.
        window->present_again();
        window->redraw_pending = true;
        window->exposed_pending = true;
        break;
    case SDL_WINDOWEVENT_CLOSE: deliver(event.windowID, ev::CloseRequested{}); break;
    default: break;
    }
}

void EventLoop::Impl::dispatch_x(const XEvent& event) {
    switch (event.type) {
    case KeyPress:
    case KeyRelease:
        // What the server reports, including keys an input method sends again
        // with send_event set; SDL's made-up focus keys never come this way.
        for (const auto* window : state().windows) {
            if (window->x_window == event.xkey.window) {
                deliver(window->sdl_id, ev::Key{event.type == KeyPress, event.xkey.keycode});
                break;
            }
        }
        break;
    case DestroyNotify:
        for (const auto* window : std::vector(state().windows)) {
            const bool ours = window->x_window == event.xdestroywindow.window;
            const bool parent = window->child && window->child->parent == event.xdestroywindow.window;
            if (ours || parent) {
                mark_destroyed(window->sdl_id);
            }
        }
        break;
    case ConfigureNotify:
        // A preview follows its parent's size.
        for (const auto* window : state().windows) {
            if (window->child && window->child->parent == event.xconfigure.window && !window->destroyed) {
                XResizeWindow(state().display, window->x_window,
                              static_cast<unsigned>(std::max(event.xconfigure.width, 1)),
                              static_cast<unsigned>(std::max(event.xconfigure.height, 1)));
                XFlush(state().display);
            }
        }
        break;
    case PropertyNotify:
        if (event.xproperty.atom == XA_RESOURCE_MANAGER) {
            const double scale = x11::read_scale_factor(state().display);
            if (scale != state().scale_factor) {
                state().scale_factor = scale;
                for (const auto id : window_ids()) {
                    deliver(id, ev::ScaleFactorChanged{scale});
                }
            }
        }
        break;
    default: break;
    }
}

void EventLoop::Impl::deliver_redraws() {
    for (const auto id : window_ids()) {
        auto* window = by_sdl_id(id);
        if (!window || !window->redraw_pending || window->destroyed) {
            continue;
        }
        // Cleared first: a request made while drawing is for the next pass.
        const bool exposed = window->exposed_pending;
        window->redraw_pending = false;
        window->exposed_pending = false;
        deliver(id, ev::RedrawRequested{exposed});
    }
}

EventLoop::EventLoop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

EventLoop::~EventLoop() { SDL_SetEventFilter(nullptr, nullptr); }

Result<std::unique_ptr<EventLoop>> EventLoop::create(Options options) {
    if (!on_main_thread()) {
        return Err{std::string("The event loop cannot be created: it must be made on the main thread")};
    }
    auto video = SdlVideo::start();
    if (!video) {
        return Err{fmt::format("The event loop cannot be created: {}", video.error())};
    }
    SDL_SetEventFilter(keep_event, nullptr);
    auto impl = std::make_unique<Impl>();
    impl->video = std::move(*video);
    impl->clock = options.clock ? std::move(options.clock) : [] { return std::chrono::steady_clock::now(); };
    return std::unique_ptr<EventLoop>(new EventLoop(std::move(impl)));
}

Status EventLoop::run(window::ApplicationHandler& handler) {
    impl_->stop = false;
    while (true) {
        TRY_ASSIGN(const Pass pass, pump(handler, -1));
        if (pass.stopped) {
            return {};
        }
    }
}

Result<EventLoop::Pass> EventLoop::pump(window::ApplicationHandler& handler, int max_wait_ms) {
    auto& impl = *impl_;
    impl.handler = &handler;
    // Whatever the handler waits on in this pass, input goes on being read.
    const waiting::ScopedCheck input([&impl] { return impl.read_input_while_waiting(); });
    SDL_Event event;
    if (!impl.resumed) {
        impl.resumed = true;
        handler.resumed(impl);
    } else {
        // The instant is turned into a timeout only now, just before the wait.
        int timeout = impl.timeout_now();
        if (max_wait_ms >= 0 && (timeout < 0 || timeout > max_wait_ms)) {
            timeout = max_wait_ms;
        }
        if (SDL_WaitEventTimeout(&event, timeout)) {
            impl.dispatch(event);
        }
    }
    while (!impl.deferred.empty()) {
        auto [id, deferred] = std::move(impl.deferred.front());
        impl.deferred.pop_front();
        impl.deliver(id, deferred);
    }
    while (SDL_PollEvent(&event)) {
        impl.dispatch(event);
    }
    if (x11::connection_lost()) {
        impl.note_lost_connection();
        if (!impl.stop) {
            return Err{std::string("Lost the connection to the X server")};
        }
    }
    impl.deliver_redraws();
    if (impl.stop) {
        return Pass{true, 0};
    }
    impl.wake.reset();
    handler.about_to_wait(impl);
    if (impl.stop) {
        return Pass{true, 0};
    }
    return Pass{false, impl.timeout_now()};
}

void EventLoop::hide_cursor() { impl_->video->hide_cursor(); }

Result<window::PixelSize> EventLoop::preview_parent_size(std::uint64_t handle) {
    return impl_->video->preview_parent_size(handle);
}

const SdlVideo& EventLoop::video() const { return *impl_->video; }

}  // namespace morvelant::core::platform
