// What a loading frame costs the main thread to rasterise: the whole emblem
// fitted into the window (as every frame once drew it) against only the square
// its rings reach, at the same scale (what a frame draws now), at 1920x1080 and
// 3840x2160, the rings at a turned angle.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "renderer/svg/loading_emblem.h"
#include "svg/drawing/raster.h"

namespace {

using namespace morvelant::core;

constexpr float ANGLE = 123.4f;

void whole_emblem(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const auto height = static_cast<std::uint32_t>(state.range(1));
    for (auto _ : state) {
        auto pixmap = svg::rasterize_fit(renderer::svg::loading_frame_text(ANGLE), width, height);
        if (!pixmap.ok()) state.SkipWithError(pixmap.error().c_str());
        benchmark::DoNotOptimize(pixmap);
    }
}

void cropped_emblem(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const auto height = static_cast<std::uint32_t>(state.range(1));
    // Made once per window size, as the indicator keeps it.
    const renderer::svg::EmblemCrop crop = renderer::svg::emblem_crop(width, height);
    for (auto _ : state) {
        auto pixmap = svg::rasterize_fit(renderer::svg::loading_frame_text(ANGLE, crop.emblem), crop.side, crop.side,
                                         svg::Threads::One);
        if (!pixmap.ok()) state.SkipWithError(pixmap.error().c_str());
        benchmark::DoNotOptimize(pixmap);
    }
}

BENCHMARK(whole_emblem)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(cropped_emblem)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
