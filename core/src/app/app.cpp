#include "app/app.h"

#include <cmath>

#include "log/log.h"
#include "timing/timing.h"

namespace morvelant::core::app {

namespace {

namespace ev = window::event;
using namespace std::chrono_literals;

constexpr std::string_view TARGET = "morvelant_core::app";
constexpr std::string_view VIEW_TARGET = "morvelant_core::view";

// Pacing of the loop apart from the view's own frames.
constexpr auto HIDDEN_POLL = 100ms;
constexpr auto SHOW_ANYWAY_AFTER = 3s;
constexpr auto LOADING_FRAME = 16ms;
// How far the pointer may move from where it was first seen.
constexpr double POINTER_SLACK = 10.0;

}  // namespace

App::App(view::FaceSource source, std::uint64_t update_interval_ms, view::RendererFactory renderers,
         view::Clocks clocks)
    : source_(std::move(source)),
      renderers_(std::move(renderers)),
      clocks_(std::move(clocks)),
      started_(clocks_.monotonic()),
      update_interval_ms_(update_interval_ms) {}

App::~App() = default;

std::unique_ptr<App> App::create(view::FaceSource source, std::uint64_t update_interval_ms,
                                 view::RendererFactory renderers, view::Clocks clocks) {
    log::info(TARGET, "Update interval: {} ms", update_interval_ms);
    log::info(TARGET, "");
    return std::unique_ptr<App>(
        new App(std::move(source), update_interval_ms, std::move(renderers), std::move(clocks)));
}

std::unique_ptr<App> App::new_from_svg(std::string svg_text, std::uint64_t update_interval_ms,
                                       view::RendererFactory renderers, view::Clocks clocks) {
    log::info(VIEW_TARGET, "Detected format: {}", view::display_name(view::FaceFormat::Svg));
    return create(view::FaceSource{view::FaceSource::Text{std::move(svg_text)}, view::FaceFormat::Svg},
                  update_interval_ms, std::move(renderers), std::move(clocks));
}

Result<std::unique_ptr<App>> App::new_from_path(std::string path, std::uint64_t update_interval_ms,
                                                view::RendererFactory renderers, view::Clocks clocks) {
    TRY_ASSIGN(view::FaceSource source, view::FaceSource::from_path(std::move(path)));
    return create(std::move(source), update_interval_ms, std::move(renderers), std::move(clocks));
}

void App::start_window(window::ActiveEventLoop& loop) {
    if (window_ || window_failure_) {
        return;
    }
    auto timer = timing::PhaseTimer::start("Resume", clocks_.monotonic);
    window::WindowAttributes attributes;  // "Morvelant", 800 x 600 logical, hidden, decorated
    if (preview_parent && preview_parent->handle != 0) {
        attributes.size = {preview_parent->width, preview_parent->height};
        attributes.physical_size = true;
        attributes.position = window::Position{0, 0};
        attributes.decorated = false;
        attributes.parent = preview_parent->handle;
    }
    auto made = loop.create_window(attributes);
    if (!made) {
        // Nothing to draw in: the run ends, as a failure the shell reports.
        log::error(TARGET, "{}", made.error());
        window_failure_ = made.error();
        loop.request_stop();
        return;
    }
    std::shared_ptr<window::Window> window = std::move(*made);
    if (fullscreen) {
        window->set_borderless_fullscreen();
    }
    timer.phase("window creation");

    // Known before the view is made: a close asked for while the view waits
    // on the face's first reading (a termination signal) ends the run then.
    window_ = window;
    auto created = view::View::create(source_, window, settings_, update_interval_ms_, renderers_, clocks_);
    if (!created) {
        // A run ended meanwhile gave the creation up: that is no failure of the face.
        if (!loop.stop_requested()) {
            log::error(TARGET, "Renderer creation failed: {}", created.error());
        }
        loop.request_stop();
        return;  // the window goes without ever being shown
    }
    if (fixed_time) {
        (*created)->start_simulated_clock(*fixed_time);
    }
    timer.phase("renderer setup");
    timer.total();

    view_ = std::move(*created);
    if (!view_->redraw()) {
        loop.request_stop();
        return;
    }
    show_window_once(loop);
    request_redraw();
}

void App::window_event(window::ActiveEventLoop& loop, window::WindowId id, const window::WindowEvent& event) {
    if (window_ && window_->id() == id) {
        handle_window_event(loop, event);
    }
}

void App::handle_window_event(window::ActiveEventLoop& loop, const window::WindowEvent& event) {
    if (const auto* resized = std::get_if<ev::Resized>(&event)) {
        if (view_) {
            view_->resize(resized->size);
        }
    } else if (std::holds_alternative<ev::CloseRequested>(event) || std::holds_alternative<ev::Destroyed>(event)) {
        log::info(TARGET, "Window closed");
        loop.request_stop();
    } else if (std::holds_alternative<ev::Key>(event)) {
        end_on_input(loop, "key pressed");
    } else if (const auto* moved = std::get_if<ev::PointerMoved>(&event)) {
        if (!exit_on_input) {
            return;
        }
        if (!cursor_origin_) {
            cursor_origin_ = {moved->x, moved->y};
        } else if (std::hypot(moved->x - cursor_origin_->first, moved->y - cursor_origin_->second) > POINTER_SLACK) {
            end_on_input(loop, "mouse moved");
        }
    } else if (std::holds_alternative<ev::Wheel>(event) || std::holds_alternative<ev::Button>(event) ||
               std::holds_alternative<ev::Touch>(event)) {
        end_on_input(loop, "mouse or touch input");
    } else if (const auto* redraw = std::get_if<ev::RedrawRequested>(&event)) {
        if (view_ && !view_->redraw(redraw->exposed)) {
            loop.request_stop();
        }
        show_window_once(loop);
    }
}

void App::end_on_input(window::ActiveEventLoop& loop, std::string_view reason) {
    if (exit_on_input) {
        log::info(TARGET, "Exiting: {}", reason);
        loop.request_stop();
    }
}

void App::show_window_once(const window::ActiveEventLoop& loop) {
    // A run that is ending never shows its window: a view that failed while
    // hidden would only flash an empty window before the exit.
    if (window_ && !window_shown_ && !loop.stop_requested()) {
        window_->set_visible(true);
        window_shown_ = true;
    }
}

void App::request_redraw() {
    if (window_) {
        window_->request_redraw();
    }
}

void App::schedule_frame(window::ActiveEventLoop& loop) {
    if (loop.stop_requested()) {
        return;
    }
    const view::Instant now = clocks_.monotonic();
    if (window_ && !window_shown_) {
        if (now - started_ > SHOW_ANYWAY_AFTER) {
            show_window_once(loop);
        } else {
            loop.set_wake_at(now + HIDDEN_POLL);
        }
    }
    if (!view_) {
        return;
    }
    if (view_->preparing()) {
        // Sleep until the next loading frame is due; a redraw on every pass
        // would keep the loop from ever waiting while the worker runs. A frame
        // asked for that the indicator did not draw is not asked for again at once.
        std::optional<view::Instant> from = view_->last_loading_frame();
        if (loading_asked_ && (!from || *loading_asked_ > *from)) {
            from = loading_asked_;
        }
        const view::Instant due = from ? *from + LOADING_FRAME : now;
        if (now >= due) {
            loading_asked_ = now;
            request_redraw();
        } else {
            loop.set_wake_at(due);
        }
        return;
    }
    if (const auto wake = view_->next_wake()) {
        if (now >= *wake) {
            request_redraw();
        } else {
            loop.set_wake_at(*wake);
        }
        return;
    }
    const view::Instant tick = view_->next_tick();
    if (tick > now) {
        loop.set_wake_at(now + (tick - now));
    } else {
        request_redraw();
    }
}

}  // namespace morvelant::core::app
