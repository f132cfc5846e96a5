// The drawing processes: what ends, exhausts or holds the SVG library ends the
// call with a message that says which, never this process, and the next call
// draws in a fresh process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "../drawings.h"
#include "../pixels.h"
#include "processes.h"
#include "svg/drawing/limits.h"
#include "svg/in_process.h"
#include "svg/drawing/raster.h"
#include "svg/drawing/service_link.h"
#include "util/waiting.h"

namespace morvelant::core::svg {
namespace {

using drawings::svg;
using testing::drawing_processes;
using testing::within;
using namespace std::chrono_literals;

// Text this large trips an assertion in the library's text layout, which ends
// its process.
const std::string ABORTS = svg(R"svg(<text x="10" y="50" font-size="3e6">xy</text>)svg");
// A dilation of radius 150 over a million pixels: a minute of a core.
const std::string BUSY = svg(R"svg(<filter id="f" x="0" y="0" width="1" height="1"><feMorphology operator="dilate"
    radius="150"/></filter><rect width="100" height="80" fill="#08f" filter="url(#f)"/>)svg");
// A blur over 4000 by 3200 pixels: surfaces of 50 MB each.
const std::string LARGE = svg(R"svg(<filter id="f"><feGaussianBlur stdDeviation="2"/></filter>
    <rect width="100" height="80" fill="#08f" filter="url(#f)"/>)svg");
const std::string PLAIN = svg(R"svg(<g id="g"><rect x="10" y="10" width="30" height="20" fill="#f00"/></g>)svg");

#if defined(__SANITIZE_ADDRESS__)
constexpr bool MEMORY_LIMITED = false;  // the drawing processes run without one there
#else
constexpr bool MEMORY_LIMITED = true;
#endif

// The next call draws again, in a process of its own.
void expect_drawing_goes_on() {
    auto drawn = rasterize_fit(PLAIN, 100, 80);
    ASSERT_TRUE(drawn.ok()) << drawn.error();
    EXPECT_EQ(pixels::pixel(*drawn, 20, 20), (pixels::Rgba{255, 0, 0, 255}));
}

TEST(DrawingProcess, EachWayTheLibraryFailsIsNamedAndTheNextCallDraws) {
    struct Case {
        const char* name;
        const std::string& text;
        std::uint32_t box_width, box_height;
        DrawingLimits limits;
        std::string error;
        bool needs_memory_limit = false;
    };
    const Case cases[] = {
        {"the library aborts", ABORTS, 100, 80, {},
         "the SVG library ended on this drawing: assertion failed: h >= 0.0 (signal 6)"},
        {"past the CPU limit", BUSY, 1000, 800, {1, FACE_MEMORY_BYTES, DRAWING_WALL_SECONDS},
         "the SVG library took more than 1 s of CPU on this drawing"},
        {"past the memory limit", LARGE, 4000, 3200, {DRAWING_CPU_SECONDS, std::uint64_t{64} << 20, DRAWING_WALL_SECONDS},
         "the SVG library needed more than 64 MiB for this drawing", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_memory_limit && !MEMORY_LIMITED) {
            continue;
        }
        {
            const ScopedDrawingLimits limits(c.limits);
            const auto drawn = rasterize_fit(c.text, c.box_width, c.box_height);
            ASSERT_FALSE(drawn.ok());
            EXPECT_EQ(drawn.error(), c.error);
        }
        expect_drawing_goes_on();
    }
}

TEST(DrawingProcess, ATreeWhoseProcessEndedFailsEveryCallWithTheSameMessage) {
    auto tree = parse_svg(svg(R"svg(<g id="g"><text x="10" y="50" font-size="3e6">xy</text></g>)svg"));
    ASSERT_TRUE(tree.ok()) << tree.error();
    EXPECT_FALSE(tree->failure());
    const auto drawn = rasterize_element_in_place(*tree, "g", 100, 80);
    ASSERT_FALSE(drawn.ok());
    const std::string ended = "the SVG library ended on this drawing: assertion failed: h >= 0.0 (signal 6)";
    EXPECT_EQ(drawn.error(), ended);
    EXPECT_EQ(tree->failure(), ended);
    EXPECT_FALSE(tree->has_node("g"));
    EXPECT_FALSE(tree->layer_bounds("g"));
    const auto again = rasterize_element_cut(*tree, "g", 100, 80);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), ended);
    expect_drawing_goes_on();
}

TEST(DrawingProcess, AWaitGivenUpEndsTheDrawingAtOnce) {
    // A job abandoned, or input that ends the run, says "stop" while the
    // drawing is under way: its process ends with the wait, not at its limit.
    std::atomic<bool> stop = false;
    std::optional<Result<Pixmap>> drawn;
    std::thread job([&] {
        const waiting::ScopedCheck check([&] { return stop.load(); });
        drawn = rasterize_fit(BUSY, 1000, 800);
    });
    ASSERT_TRUE(within(60s, [] { return !drawing_processes().empty(); }));
    const std::vector<pid_t> busy = drawing_processes();
    stop = true;
    job.join();
    ASSERT_FALSE(drawn->ok());
    EXPECT_EQ(drawn->error(), "the drawing was given up");
    EXPECT_TRUE(within(1s, [&] {
        const auto now = drawing_processes();
        return std::none_of(busy.begin(), busy.end(),
                            [&](pid_t pid) { return std::find(now.begin(), now.end(), pid) != now.end(); });
    }));
    expect_drawing_goes_on();
}

TEST(DrawingProcess, AServiceThatDiesFailsTheCallAtOnceAndTheNextCallStartsAnother) {
    expect_drawing_goes_on();
    const pid_t service = drawing::ServiceLink::get().service_pid();
    ASSERT_GT(service, 0);
    std::optional<Result<Pixmap>> drawn;
    std::chrono::steady_clock::time_point ended;
    std::thread call([&] {
        drawn = rasterize_fit(BUSY, 1000, 800);
        ended = std::chrono::steady_clock::now();
    });
    ASSERT_TRUE(within(60s, [] { return !drawing_processes().empty(); }));
    const auto killed = std::chrono::steady_clock::now();
    kill(service, SIGKILL);
    call.join();
    ASSERT_FALSE(drawn->ok());
    EXPECT_EQ(drawn->error(), "the drawing service ended during the drawing");
    EXPECT_LT(ended - killed, 1s);
    expect_drawing_goes_on();
    EXPECT_NE(drawing::ServiceLink::get().service_pid(), service);
}

TEST(DrawingProcess, AJobsRequestsShareItsCpuTime) {
    EXPECT_EQ(request_cpu_ms(30, 0), 30'000u);
    EXPECT_EQ(request_cpu_ms(30, 29'999), 1u);
    EXPECT_EQ(request_cpu_ms(30, 30'000), 0u);
    EXPECT_EQ(request_cpu_ms(30, 1'000'000), 0u);
    EXPECT_EQ(request_cpu_ms(0, 0), 0u);

    ScopedDrawingLimits job({DRAWING_CPU_SECONDS, FACE_MEMORY_BYTES, DRAWING_WALL_SECONDS});
    const auto blurred = rasterize_fit(LARGE, 1000, 800);
    ASSERT_TRUE(blurred.ok()) << blurred.error();
    // What a request takes is the job's, and a spent job draws no more.
    EXPECT_GT(job.spent_cpu_ms(), 0u);
    job.spend_cpu_ms(std::uint64_t{DRAWING_CPU_SECONDS} * 1000);
    const auto drawn = rasterize_fit(PLAIN, 100, 80);
    ASSERT_FALSE(drawn.ok());
    EXPECT_EQ(drawn.error(), "the SVG library took more than 30 s of CPU on this drawing");
}

TEST(DrawingProcess, WhatThePicturesHoldIsNotTheDrawingsToTake) {
    if (!MEMORY_LIMITED) GTEST_SKIP() << "the drawing processes have no memory limit under AddressSanitizer";
    {
        // Pictures that leave the drawings 16 MiB: a drawing with surfaces of 50 MB does not fit.
        const PictureHold pictures(FACE_MEMORY_BYTES - (std::uint64_t{16} << 20));
        const auto drawn = rasterize_fit(LARGE, 4000, 3200);
        ASSERT_FALSE(drawn.ok());
        EXPECT_EQ(drawn.error(), "the SVG library needed more than the 896 MiB that a face's pictures and drawings share");
    }
    // Let go, they leave room again.
    EXPECT_TRUE(within(5s, [] { return rasterize_fit(LARGE, 4000, 3200).ok(); }));
}

TEST(DrawingProcess, AProcessThatDrewInBandsServesTheNextCallerUnderAnyStackLimit) {
    // A stack limit of 32 MiB, which threads take their stacks from by default,
    // for a service started now.
    rlimit stack{};
    getrlimit(RLIMIT_STACK, &stack);
    const rlimit saved = stack;
    stack.rlim_cur = std::min<rlim_t>(std::uint64_t{32} << 20, stack.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &stack), 0);
    drawing::ServiceLink::get().use_program("");
    // Big enough to be drawn in bands on every shared thread.
    const std::string banded = svg(R"svg(<circle cx="50" cy="40" r="35" fill="#0a0"/>)svg");
    ASSERT_TRUE(rasterize_fit(banded, 3000, 2400).ok());
    ASSERT_TRUE(within(5s, [] { return drawing_processes().size() == 1; }));
    const std::vector<pid_t> first = drawing_processes();
    ASSERT_TRUE(rasterize_fit(banded, 3000, 2400).ok());
    EXPECT_EQ(drawing_processes(), first);
    setrlimit(RLIMIT_STACK, &saved);
    drawing::ServiceLink::get().use_program("");
}

TEST(DrawingProcess, AProgramStartedWithoutStandardInputAndOutputHandsItsServiceItsOwnChannel) {
    // A session manager may start a program so. In a child that has started no
    // service yet: the service's control channel must be a socket, not the
    // /dev/null that takes the place of its standard input and output.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
        keep_standard_descriptors();
        drawing::ServiceLink::get().start();
        const pid_t service = drawing::ServiceLink::get().service_pid();
        char target[64] = {};
        const std::string channel = "/proc/" + std::to_string(service) + "/fd/3";
        const bool socket = service > 0 && readlink(channel.c_str(), target, sizeof target - 1) > 0 &&
                            std::string_view(target).starts_with("socket:");
        _exit(socket ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DrawingProcess, ADrawingProcessGoneWhileItWaitsIsNotAskedAgain) {
    expect_drawing_goes_on();
    const std::vector<pid_t> waiting = drawing_processes();
    ASSERT_FALSE(waiting.empty());
    for (const pid_t pid : waiting) kill(pid, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!drawing_processes().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(drawing_processes().empty());
    // Asked again, one would fail the call: its socket is closed.
    expect_drawing_goes_on();
}

TEST(DrawingProcess, PixmapsComeBackAsTheLibraryDrawsThemHere) {
    // A face's layers, parts and cuts through the drawing processes, against the
    // same calls in this process.
    const std::string text = svg(R"svg(<rect width="100" height="80" fill="#123456"/>
        <g id="a"><circle cx="30" cy="30" r="20" fill="#abcdef" stroke="#fff"/></g>
        <g id="b" transform="rotate(20 50 40)"><rect x="40" y="20" width="30" height="10" fill="#0f0"/></g>)svg");
    const std::vector<std::optional<std::string>> layers{text, std::nullopt, text};
    const auto there = rasterize_layers(layers, 300, 240);
    const auto here = in_process::rasterize_layers(layers, 300, 240);
    ASSERT_TRUE(there.ok() && here.ok());
    ASSERT_EQ(there->size(), 3u);
    EXPECT_FALSE((*there)[1]);
    EXPECT_EQ(pixels::max_difference(*(*there)[0], *(*here)[0]), 0);
    EXPECT_EQ(pixels::max_difference(*(*there)[2], *(*here)[2]), 0);

    auto tree = parse_svg(text);
    auto local = in_process::parse_svg(text);
    ASSERT_TRUE(tree.ok() && local.ok());
    EXPECT_EQ(tree->width(), local->width());
    EXPECT_EQ(tree->layer_bounds("b")->x, local->layer_bounds("b")->x);
    const std::vector<std::string> ids{"a", "b", "missing"};
    const auto parts = rasterize_elements_in_place(*tree, ids, 300, 240);
    const auto local_parts = in_process::rasterize_elements_in_place(*local, ids, 300, 240);
    ASSERT_EQ(parts.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(parts[i].ok()) << parts[i].error();
        EXPECT_EQ(pixels::max_difference(*parts[i], *local_parts[i]), 0) << ids[i];
    }
    EXPECT_EQ(parts[2].error(), local_parts[2].error());
    const auto cut = rasterize_element_cut(*tree, "b", 300, 240);
    const auto local_cut = in_process::rasterize_element_cut(*local, "b", 300, 240);
    ASSERT_TRUE(cut.ok() && local_cut.ok());
    EXPECT_EQ(cut->box.left, local_cut->box.left);
    EXPECT_EQ(cut->box.bottom, local_cut->box.bottom);
    EXPECT_EQ(pixels::max_difference(cut->pixmap, local_cut->pixmap), 0);
    const auto cropped = rasterize_element_cropped(*tree, "a", 2.5f);
    const auto local_cropped = in_process::rasterize_element_cropped(*local, "a", 2.5f);
    ASSERT_TRUE(cropped.ok() && local_cropped.ok());
    EXPECT_EQ(cropped->ink.width, local_cropped->ink.width);
    EXPECT_EQ(pixels::max_difference(cropped->pixmap, local_cropped->pixmap), 0);
}

}  // namespace
}  // namespace morvelant::core::svg
