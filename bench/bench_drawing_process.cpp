// What the drawing processes add to the SVG library's work: each call through
// a drawing process (svg/drawing/raster.h) beside the same call in this process
// (svg/in_process.h), on the built-in face and one of its layers at the size
// the clock draws it on a 1920 by 1080 screen. A call's drawing process is
// taken from those let go, or started within it; a tree's lives as long as the
// tree. A drawing that grows past a drawing process's first grant of the face's
// memory asks the service for more as it goes. And what a drawing process
// costs to start, confined and not.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "builtin_face/builtin_face.h"
#include "svg/drawing/confinement.h"
#include "svg/drawing/connection.h"
#include "svg/drawing/raster.h"
#include "svg/drawing/service_link.h"
#include "svg/in_process.h"

namespace {

using namespace morvelant::core;

constexpr std::uint32_t WIDTH = 1728;
constexpr std::uint32_t HEIGHT = 972;

const std::string& face() {
    static const std::string text(builtin_face::BUILTIN_FACE);
    return text;
}

// A call that needs a drawing process of its own and gives a tiny answer.
void BM_DrawnSize(benchmark::State& state) {
    const std::vector<std::optional<std::string>> layers{face()};
    for (auto _ : state) {
        auto size = state.range(0) ? svg::drawn_size(layers, WIDTH, HEIGHT)
                                   : svg::in_process::drawn_size(layers, WIDTH, HEIGHT);
        if (!size.ok()) state.SkipWithError(size.error().c_str());
    }
}
BENCHMARK(BM_DrawnSize)->ArgName("process")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FitFace(benchmark::State& state) {
    const auto threads = state.range(1) ? svg::Threads::Shared : svg::Threads::One;
    for (auto _ : state) {
        auto pixmap = state.range(0) ? svg::rasterize_fit(face(), WIDTH, HEIGHT, threads)
                                     : svg::in_process::rasterize_fit(face(), WIDTH, HEIGHT, threads);
        if (!pixmap.ok()) state.SkipWithError(pixmap.error().c_str());
    }
}
BENCHMARK(BM_FitFace)->ArgNames({"process", "shared"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// A tree parsed and its three hands drawn in place, as a style's moving parts are.
void BM_TreeAndParts(benchmark::State& state) {
    const std::vector<std::string> ids{"hour_hand", "minute_hand", "second_hand"};
    for (auto _ : state) {
        if (state.range(0)) {
            auto tree = svg::parse_svg(face());
            if (!tree.ok()) state.SkipWithError(tree.error().c_str());
            benchmark::DoNotOptimize(svg::rasterize_elements_in_place(*tree, ids, WIDTH, HEIGHT));
        } else {
            auto tree = svg::in_process::parse_svg(face());
            if (!tree.ok()) state.SkipWithError(tree.error().c_str());
            benchmark::DoNotOptimize(svg::in_process::rasterize_elements_in_place(*tree, ids, WIDTH, HEIGHT));
        }
    }
}
BENCHMARK(BM_TreeAndParts)->ArgName("process")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Groups with opacity nested 40 deep over the whole picture: a surface of the
// picture's size a level, some 270 MB in all.
const std::string& nested() {
    static const std::string text = [] {
        std::string groups;
        for (int i = 0; i < 40; ++i) groups += R"(<g opacity="0.99"><rect width="200" height="200" fill="#48c"/>)";
        for (int i = 0; i < 40; ++i) groups += "</g>";
        return R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">)" + groups + "</svg>";
    }();
    return text;
}

void BM_GrowingDrawing(benchmark::State& state) {
    for (auto _ : state) {
        auto pixmap = state.range(0) ? svg::rasterize_fit(nested(), WIDTH, HEIGHT, svg::Threads::One)
                                     : svg::in_process::rasterize_fit(nested(), WIDTH, HEIGHT, svg::Threads::One);
        if (!pixmap.ok()) state.SkipWithError(pixmap.error().c_str());
    }
}
BENCHMARK(BM_GrowingDrawing)->ArgName("process")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A new drawing process, from the program's request to its hello: the service
// forks it, it places its descriptors, is confined (or, with the drawing
// program built without confinement, not), starts its threads, sets its
// limits, and greets. Let go, it waits among the idle ones; the oldest ends.
void BM_DrawingProcessStart(benchmark::State& state) {
    using namespace svg::drawing;
    ServiceLink& link = ServiceLink::get();
    link.use_program(state.range(0) ? ZEMBRANT_DRAW : ZEMBRANT_DRAW_UNCONFINED);
    // The service's own start is not the drawing process's.
    const auto open = [] { return Connection::open(false, Deadline::from_now(svg::DrawingLimits{}), false); };
    if (auto first = open(); !first.ok()) state.SkipWithError(first.error().c_str());
    for (auto _ : state) {
        auto connection = open();
        if (!connection.ok()) state.SkipWithError(connection.error().c_str());
    }
    link.use_program(ZEMBRANT_DRAW);
}
// Timed on the clock: the start is the service's and the new process's work,
// not this one's.
BENCHMARK(BM_DrawingProcessStart)->ArgName("confined")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

std::uint64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<std::uint64_t>(now.tv_nsec);
}

// What a drawing process spends entering its own confinement, made once as
// the service makes it: timed in a forked child held to the service's, from
// before its first step to after its second.
void BM_EnterConfinement(benchmark::State& state) {
    using namespace svg::drawing;
    const auto confinement = DrawingConfinement::make(KernelOffer::of_this_kernel());
    if (!confinement.ok()) {
        state.SkipWithError(confinement.error().c_str());
        return;
    }
    for (auto _ : state) {
        int took[2];
        if (pipe(took) != 0) break;
        const pid_t child = fork();
        if (child == 0) {
            // Forked from the confined service, as a drawing process is.
            bool entered = confine_drawing_service(*confinement).ok();
            const std::uint64_t start = now_ns();
            entered = entered && confinement->enter_files().ok() && confinement->enter_calls().ok();
            const std::uint64_t spent = entered ? now_ns() - start : 0;
            (void)!write(took[1], &spent, sizeof spent);
            _exit(0);
        }
        close(took[1]);
        std::uint64_t spent = 0;
        (void)!read(took[0], &spent, sizeof spent);
        close(took[0]);
        waitpid(child, nullptr, 0);
        if (spent == 0) state.SkipWithError("confinement could not be entered");
        state.SetIterationTime(static_cast<double>(spent) / 1e9);
    }
}
BENCHMARK(BM_EnterConfinement)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
