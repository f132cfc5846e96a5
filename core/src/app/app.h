#pragma once
// The application object of the clock engine: made by the shell, run by the
// event loop. It makes the one clock window and its view on the first resume,
// shows the window once the first frame is drawn, hands sizes and redraws to the
// view, ends the loop on close and (when asked) on user input, and before each
// wait tells the loop when to wake.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "settings/settings.h"
#include "util/result.h"
#include "view/face_source.h"
#include "view/pacing.h"
#include "view/view.h"
#include "window/event_loop.h"

namespace morvelant::core::app {

// The native window a preview is drawn into, with its client size in pixels.
struct PreviewParent {
    std::uint64_t handle = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class App final : public window::ApplicationHandler {
public:
    // Logs the update interval. Tests give their own renderers and clocks.
    static std::unique_ptr<App> create(view::FaceSource source, std::uint64_t update_interval_ms,
                                       view::RendererFactory renderers = view::standard_renderers(),
                                       view::Clocks clocks = {});
    // The built-in face's text.
    static std::unique_ptr<App> new_from_svg(std::string svg_text, std::uint64_t update_interval_ms,
                                             view::RendererFactory renderers = view::standard_renderers(),
                                             view::Clocks clocks = {});
    // A face file. Error: its name ends in no known face format.
    static Result<std::unique_ptr<App>> new_from_path(std::string path, std::uint64_t update_interval_ms,
                                                      view::RendererFactory renderers = view::standard_renderers(),
                                                      view::Clocks clocks = {});
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    void set_settings(settings::Settings settings) { settings_ = std::move(settings); }

    // Set by the shell before the loop runs.
    std::optional<PreviewParent> preview_parent;
    bool fullscreen = false;
    bool exit_on_input = false;
    std::optional<view::ClockTime> fixed_time;

    // The event loop's calls.
    void resumed(window::ActiveEventLoop& loop) override { start_window(loop); }
    void window_event(window::ActiveEventLoop& loop, window::WindowId id, const window::WindowEvent& event) override;
    void about_to_wait(window::ActiveEventLoop& loop) override { schedule_frame(loop); }

    void start_window(window::ActiveEventLoop& loop);
    void handle_window_event(window::ActiveEventLoop& loop, const window::WindowEvent& event);
    void schedule_frame(window::ActiveEventLoop& loop);

    // The window could not be made: nothing was shown and the run failed.
    const std::optional<std::string>& window_failure() const { return window_failure_; }
    bool window_shown() const { return window_shown_; }
    const view::View* view() const { return view_.get(); }

private:
    App(view::FaceSource source, std::uint64_t update_interval_ms, view::RendererFactory renderers,
        view::Clocks clocks);
    void show_window_once(const window::ActiveEventLoop& loop);
    void end_on_input(window::ActiveEventLoop& loop, std::string_view reason);
    void request_redraw();

    view::FaceSource source_;
    view::RendererFactory renderers_;
    view::Clocks clocks_;
    view::Instant started_;
    std::uint64_t update_interval_ms_;
    settings::Settings settings_;
    std::shared_ptr<window::Window> window_;
    std::unique_ptr<view::View> view_;
    std::optional<std::pair<double, double>> cursor_origin_;
    std::optional<view::Instant> loading_asked_;  // when a loading frame was last asked for
    std::optional<std::string> window_failure_;
    bool window_shown_ = false;
};

}  // namespace morvelant::core::app
