// A process of its own for what a test of the clock renderer cannot do in-process:
//   svg_probe create <builtin|bad-metadata>
//       create_renderer on a hidden window; prints "ok", or the error's kind and
//       text ("NoGpu: ..." or "Other: ..."). The caller sets the environment
//       (LIBGL_DRIVERS_PATH) before the GL library is ever loaded.
//   svg_probe leave <preparing|full-size>
//       starts a renderer of a heavy face with real worker threads and ends the
//       process while a job still rasterises, the way the program's main must
//       end: renderer and window dropped, output flushed, then _Exit, so that no
//       static destructor runs under the worker (returning from main destroys
//       the logger while a worker may still log). Logs at debug level to the
//       error stream, so the worker logs while the process ends. Prints "job
//       running" when the job was still running as main left.
//   svg_probe show <builtin|heavy> <loading|preview|full> <ms>
//       shows a visible 960x540 window at one stage of the start for <ms>
//       milliseconds, for a screenshot: the loading indicator (the preparation
//       held back), the preview (the full-size layers held back), or the clock
//       with its full-size layers; the time shown is 10:10:30.

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "builtin_face/builtin_face.h"
#include "log/log.h"
#include "platform/sdl_window.h"
#include "renderer/jobs/jobs.h"
#include "renderer/svg/clock_renderer.h"
#include "settings/settings.h"

namespace {

using namespace morvelant::core;
using namespace std::chrono_literals;

// Many shapes with gradients and a blurred ring: a face whose layers take a
// while to rasterise at full size.
std::string heavy_face() {
    std::string shapes;
    for (int i = 0; i < 800; ++i) {
        shapes += fmt::format(R"svg(<circle cx="{}" cy="{}" r="{}" fill="url(#g)" opacity="0.6"/>)svg", (i * 37) % 550,
                              (i * 53) % 400, 5 + i % 40);
    }
    return fmt::format(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="550" height="400" viewBox="0 0 550 400">
  <defs><radialGradient id="g"><stop offset="0" stop-color="#ff8800"/><stop offset="1" stop-color="#0044ff"/></radialGradient>
  <filter id="blur"><feGaussianBlur stdDeviation="12"/></filter></defs>
  {}
  <circle cx="275" cy="200" r="150" fill="none" stroke="#ffffff" stroke-width="30" filter="url(#blur)"/>
  <circle cx="275" cy="200" r="100" fill="none" stroke="#ffffff" stroke-width="20" filter="url(#blur)"/>
  <g id="hand"><rect x="272" y="60" width="6" height="140" fill="#ffffff"/></g>
  <metadata><morvelant><rotate id="hand" value="$second * 6"/></morvelant></metadata>
</svg>)svg",
                       shapes);
}

const std::string_view BAD_METADATA = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
  <metadata><morvelant><rotate id="a" value="$nonsense"/></morvelant></metadata></svg>)";

struct Window {
    std::unique_ptr<platform::SdlVideo> video;
    std::shared_ptr<platform::SdlWindow> window;
};

Window open_window(window::PixelSize size) {
    auto video = platform::SdlVideo::start();
    if (!video.ok()) {
        std::printf("video: %s\n", video.error().c_str());
        std::exit(2);
    }
    auto window = platform::SdlWindow::create(**video, {.size = size});
    if (!window.ok()) {
        std::printf("window: %s\n", window.error().c_str());
        std::exit(2);
    }
    return {std::move(video).value(), std::move(window).value()};
}

int create(std::string_view which) {
    const std::string face(which == "builtin" ? morvelant::core::builtin_face::BUILTIN_FACE : BAD_METADATA);
    Window w = open_window({64, 64});
    const auto settings = settings::fill_defaults({}, morvelant::core::builtin_face::BUILTIN_OPTIONS);
    auto made = renderer::svg::create_renderer(face, w.window, settings);
    if (made.ok()) {
        std::printf("ok\n");
    } else {
        const auto& error = made.error();
        std::printf("%s: %s\n", error.kind == renderer::RendererError::Kind::NoGpu ? "NoGpu" : "Other",
                    error.message.c_str());
    }
    // A preparation job may still run (it starts before the GPU is set up).
    std::fflush(nullptr);
    std::_Exit(0);
}

// Detached workers, each held at a gate while it is closed, so that the probe
// can be sure a job is still running when it looks and when it leaves.
class GatedThreads final : public renderer::jobs::JobRunner {
public:
    morvelant::Status start(std::function<void()> job) override {
        return renderer::jobs::start_detached([gate = gate_, began = began_, job = std::move(job)] {
            if (gate) gate->wait();
            began->store(true);
            job();
        });
    }
    void close() { gate_ = std::make_shared<std::latch>(1); }
    // Lets the held jobs go and waits (up to 10 s) until one has begun.
    void open() {
        if (!gate_) return;
        began_->store(false);
        gate_->count_down();
        gate_.reset();
        for (int i = 0; i < 10'000 && !began_->load(); ++i) std::this_thread::sleep_for(1ms);
    }

private:
    std::shared_ptr<std::latch> gate_;
    std::shared_ptr<std::atomic<bool>> began_ = std::make_shared<std::atomic<bool>>(false);
};

int leave(std::string_view when) {
    morvelant::log::install(morvelant::log::parse_filter("debug"), morvelant::log::ColorStyle::Never,
                            morvelant::log::stderr_sink());
    bool running = false;
    {
        Window w = open_window({1920, 1080});
        auto jobs = std::make_shared<GatedThreads>();
        if (when == "preparing") jobs->close();
        auto made = renderer::svg::create_renderer(heavy_face(), w.window, {}, {{}, {}, jobs});
        if (!made.ok()) {
            std::printf("create: %s\n", made.error().message.c_str());
            return 2;
        }
        auto preparation = std::move(made).value();
        if (when == "preparing") {
            running = std::holds_alternative<renderer::svg::PreparationPending>(
                renderer::svg::poll_preparation(*preparation));
            jobs->open();
        } else {
            std::unique_ptr<renderer::svg::SvgClockRenderer> clock;
            for (int i = 0; i < 60'000 && !clock; ++i) {
                auto outcome = renderer::svg::poll_preparation(*preparation);
                if (auto* ready = std::get_if<std::unique_ptr<renderer::svg::SvgClockRenderer>>(&outcome)) {
                    clock = std::move(*ready);
                } else if (auto* failed = std::get_if<renderer::svg::PreparationFailed>(&outcome)) {
                    std::printf("preparation: %s\n", failed->message.c_str());
                    return 2;
                }
                std::this_thread::sleep_for(1ms);
            }
            if (!clock) return 2;
            jobs->close();
            clock->render_frame({10, 10, 30, 0});  // starts the full-size job
            running = clock->snapshot().full_size_job_running;
            jobs->open();
        }
    }  // the renderer, the window and SDL end here, the job runs on
    if (running) std::printf("job running\n");
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

// Jobs wait until the probe runs them.
class HeldJobs final : public renderer::jobs::JobRunner {
public:
    morvelant::Status start(std::function<void()> job) override {
        waiting.push_back(std::move(job));
        return {};
    }
    void run_all() {
        while (!waiting.empty()) {
            auto job = std::move(waiting.front());
            waiting.erase(waiting.begin());
            job();
        }
    }
    std::vector<std::function<void()>> waiting;
};

int show(std::string_view face, std::string_view stage, int ms) {
    Window w = open_window({960, 540});
    w.window->show();
    auto jobs = std::make_shared<HeldJobs>();
    const auto settings = settings::fill_defaults({}, morvelant::core::builtin_face::BUILTIN_OPTIONS);
    auto made = renderer::svg::create_renderer(
        face == "heavy" ? heavy_face() : std::string(morvelant::core::builtin_face::BUILTIN_FACE), w.window, settings,
        {{}, {}, jobs});
    if (!made.ok()) {
        std::printf("create: %s\n", made.error().message.c_str());
        return 2;
    }
    auto preparation = std::move(made).value();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (stage == "loading") {
        while (std::chrono::steady_clock::now() < until) {
            (void)renderer::svg::poll_preparation(*preparation);
            std::this_thread::sleep_for(16ms);
        }
        return 0;
    }
    jobs->run_all();
    auto outcome = renderer::svg::poll_preparation(*preparation);
    auto* ready = std::get_if<std::unique_ptr<renderer::svg::SvgClockRenderer>>(&outcome);
    if (!ready) return 2;
    auto& clock = **ready;
    clock.render_frame({10, 10, 30, 0});
    if (stage == "full") jobs->run_all();
    while (std::chrono::steady_clock::now() < until) {
        clock.render_frame({10, 10, 30, 0});
        std::this_thread::sleep_for(50ms);
    }
    return 0;
}

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "create" && argc == 3) return create(argv[2]);
    if (mode == "leave" && argc == 3) return leave(argv[2]);
    if (mode == "show" && argc == 5) return show(argv[2], argv[3], std::atoi(argv[4]));
    std::fprintf(stderr,
                 "usage: svg_probe create <builtin|bad-metadata> | leave <preparing|full-size> | "
                 "show <builtin|heavy> <loading|preview|full> <ms>\n");
    return 2;
}
