// The clock renderer starting the built-in face, against rsvg-convert drawing the
// whole face at the size the clock draws it, side by side in one run. Its clock
// starts at create_renderer, after the process, SDL and its window are up: the
// libraries' loading and SDL's start are not in it (bench_start times the
// program from its process start):
//   first  from create_renderer to the first clock frame presented (the preview
//          layers at a third of the size, the moving parts at full size);
//   full   from create_renderer to the frame that shows the full-size layers;
//   tool   rsvg-convert, from its start to its exit, writing the PNG;
//   frame  one render_frame of the running clock, a second after the last one
//          (llvmpipe under Xvfb);
//   memory the peak resident size of a process that starts the clock at
//          3840 by 2160 and draws its full-size frame, against rsvg-convert.
// Each figure of ours comes from a fresh child process (GL context, worker
// threads and the library's first use included); medians over several runs.
// The jobs run on real worker threads; the main thread polls every millisecond
// and draws as soon as a result has arrived. Needs an X display large enough
// for a 3840 by 2160 window: xvfb-run -a -s "-screen 0 3840x2160x24".
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "builtin_face/builtin_face.h"
#include "child_process.h"
#include "main/logging.h"
#include "platform/sdl_window.h"
#include "renderer/svg/clock_renderer.h"
#include "settings/settings.h"

namespace {

using namespace morvelant::core;
using namespace std::chrono_literals;
using bench::ChildResult;
using bench::Clock;
using bench::fail;
using bench::median;
using bench::milliseconds_since;
using bench::run;
using bench::self_path;
using bench::TempFile;

settings::Settings face_settings(bool dome) {
    auto settings = settings::fill_defaults({}, morvelant::core::builtin_face::BUILTIN_OPTIONS);
    settings.set("glass", settings::OptionValue::boolean(dome));
    return settings;
}

// The face as the tool gets it: the dome hidden the way the clock hides it.
std::string tool_face(bool dome) {
    std::string text(morvelant::core::builtin_face::BUILTIN_FACE);
    if (!dome) {
        const std::string group = "<g id=\"glass\"";
        text.replace(text.find(group), group.size(), group + " display=\"none\"");
    }
    return text;
}

// A field of /proc/self/status in KiB (VmRSS now, VmHWM the peak so far).
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return 0;
}

// Detached threads, and a count of the jobs that have sent their result.
class CountingThreads final : public renderer::jobs::JobRunner {
public:
    morvelant::Status start(std::function<void()> job) override {
        return inner_->start([job = std::move(job), done = done_] {
            job();
            done->fetch_add(1);
        });
    }
    int done() const { return done_->load(); }

private:
    std::shared_ptr<renderer::jobs::JobRunner> inner_ = renderer::jobs::detached_threads();
    std::shared_ptr<std::atomic<int>> done_ = std::make_shared<std::atomic<int>>(0);
};

// In a child: starts the clock in a hidden window and prints the milliseconds
// to the first clock frame, to the full-size frame, and of one frame after.
int child(std::uint32_t width, std::uint32_t height, bool dome) {
    morvelant::windows::init_logging();  // MORVELANT_LOG=info shows the phases
    auto video = platform::SdlVideo::start();
    if (!video.ok()) fail(video.error());
    auto window = platform::SdlWindow::create(**video, {.size = {width, height}});
    if (!window.ok()) fail(window.error());
    auto jobs = std::make_shared<CountingThreads>();
    const renderer::ClockTime time{10, 10, 30, 0};

    const long before_kib = status_kib("VmRSS");
    const auto start = Clock::now();
    auto made = renderer::svg::create_renderer(std::string(morvelant::core::builtin_face::BUILTIN_FACE), *window,
                                               face_settings(dome), {{}, {}, jobs});
    if (!made.ok()) fail(made.error().message);
    std::unique_ptr<renderer::svg::SvgClockRenderer> clock;
    while (!clock) {
        auto outcome = renderer::svg::poll_preparation(**made);
        if (auto* ready = std::get_if<std::unique_ptr<renderer::svg::SvgClockRenderer>>(&outcome)) {
            clock = std::move(*ready);
        } else if (auto* failed = std::get_if<renderer::svg::PreparationFailed>(&outcome)) {
            fail(failed->message);
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    clock->render_frame(time);
    const double first = milliseconds_since(start);
    while (jobs->done() < 2) std::this_thread::sleep_for(1ms);
    clock->render_frame(time);
    const double full = milliseconds_since(start);
    if (clock->snapshot().full_size_job) fail("the full-size layers were not taken");

    // A frame of the running clock: the second hand moves.
    std::vector<double> frames;
    for (std::uint32_t i = 1; i <= 29; ++i) {
        const auto frame_start = Clock::now();
        clock->render_frame({time.hour, time.minute, time.second + i, 0});
        frames.push_back(milliseconds_since(frame_start));
    }
    std::printf("%.3f %.3f %.3f %ld %ld\n", first, full, median(frames), before_kib, status_kib("VmHWM"));
    std::fflush(stdout);
    std::_Exit(0);  // the way the program ends: no static destructor under a worker
}

int compare(int runs) {
    struct Size {
        std::uint32_t width, height;              // the window
        std::uint32_t drawn_width, drawn_height;  // the face in it at 90 %
    };
    const Size sizes[] = {{1920, 1080, 1336, 972}, {3840, 2160, 2673, 1944}};
    std::printf("median of %d fresh processes each; ratios are ours / rsvg-convert\n", runs);
    std::printf(
        "ours timed from create_renderer (the process, SDL and the window already up; see bench_start);\n"
        "rsvg-convert from its process start\n");
    std::printf("%-10s %-6s %9s %9s %7s %9s %7s %11s\n", "window", "dome", "tool (ms)", "first", "ratio", "full",
                "ratio", "frame (ms)");
    for (const Size& size : sizes) {
        for (const bool dome : {true, false}) {
            const TempFile face(tool_face(dome));
            std::vector<double> tool, first, full, frame;
            for (int i = 0; i < runs; ++i) {
                tool.push_back(run({"rsvg-convert", "-w", std::to_string(size.drawn_width), "-h",
                                    std::to_string(size.drawn_height), "-o", face.path + ".png", face.path})
                                   .wall_ms);
                const ChildResult ours = run({self_path(), "--child", std::to_string(size.width),
                                              std::to_string(size.height), dome ? "1" : "0"});
                double f = 0, u = 0, r = 0;
                long before = 0, peak = 0;
                if (std::sscanf(ours.out.c_str(), "%lf %lf %lf %ld %ld", &f, &u, &r, &before, &peak) != 5) {
                    fail("child said: " + ours.out);
                }
                first.push_back(f);
                full.push_back(u);
                frame.push_back(r);
            }
            const double t = median(tool);
            std::printf("%4ux%-5u %-6s %9.1f %9.1f %6.2fx %9.1f %6.2fx %11.2f\n", size.width, size.height,
                        dome ? "shown" : "hidden", t, median(first), median(first) / t, median(full), median(full) / t,
                        median(frame));
            std::fflush(stdout);
        }
    }

    std::printf(
        "\npeak resident memory at 3840x2160 (face drawn 2673x1944); the renderer's is the process's peak\n"
        "less what it held before create_renderer (libraries, SDL, the window):\n");
    std::printf("%-6s %14s %14s %9s %14s %9s\n", "dome", "rsvg-convert", "process", "ratio", "renderer", "ratio");
    for (const bool dome : {true, false}) {
        const TempFile face(tool_face(dome));
        const long tool =
            run({"rsvg-convert", "-w", "2673", "-h", "1944", "-o", face.path + ".png", face.path}).peak_kib;
        const ChildResult child = run({self_path(), "--child", "3840", "2160", dome ? "1" : "0"});
        double f = 0, u = 0, r = 0;
        long before = 0, peak = 0;
        if (std::sscanf(child.out.c_str(), "%lf %lf %lf %ld %ld", &f, &u, &r, &before, &peak) != 5) {
            fail("child said: " + child.out);
        }
        const long ours = child.peak_kib;
        const long renderer = peak - before;
        std::printf("%-6s %11.1f MB %11.1f MB %8.2fx %11.1f MB %8.2fx\n", dome ? "shown" : "hidden", tool / 1024.0,
                    ours / 1024.0, static_cast<double>(ours) / static_cast<double>(tool), renderer / 1024.0,
                    static_cast<double>(renderer) / static_cast<double>(tool));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::program_name = "bench_renderer";
    if (argc == 5 && std::string(argv[1]) == "--child") {
        return child(static_cast<std::uint32_t>(std::atoi(argv[2])), static_cast<std::uint32_t>(std::atoi(argv[3])),
                     std::string(argv[4]) == "1");
    }
    return compare(argc == 2 ? std::max(1, std::atoi(argv[1])) : 7);
}
