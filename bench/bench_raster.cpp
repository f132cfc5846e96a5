// Rasterising the built-in face as the clock does (its still layer fitted, its
// moving parts in place) against librsvg's own command-line tool drawing the
// whole face to the same size. Prints both times and their ratio at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "main/builtin_face.h"
#include "svg/raster.h"
#include "svg/rewrite/layers.h"

namespace {

using namespace morvelant::core::svg;

const std::vector<std::string> MOVING_PARTS{"hour_hand", "minute_hand", "second_hand", "glass"};

// The face without its moving parts: what the layer split leaves as the still layer.
std::string still_layer() {
    auto layers = split_layers(morvelant::windows::BUILTIN_FACE, MOVING_PARTS, {}, {});
    if (!layers) {
        std::fprintf(stderr, "%s\n", layers.error().c_str());
        std::exit(1);
    }
    return *layers->front();
}

void ours(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const auto height = static_cast<std::uint32_t>(state.range(1));
    const std::vector<std::optional<std::string>> layers{still_layer()};
    for (auto _ : state) {
        auto pixmaps = rasterize_layers(layers, width, height);
        auto tree = parse_svg(morvelant::windows::BUILTIN_FACE);
        if (!pixmaps.ok() || !tree.ok()) {
            state.SkipWithError("rasterising failed");
            return;
        }
        for (const auto& id : MOVING_PARTS) {
            auto part = rasterize_element_in_place(*tree, id, width, height);
            if (!part.ok()) {
                state.SkipWithError(part.error().c_str());
                return;
            }
            benchmark::DoNotOptimize(part->bytes().data());
        }
        benchmark::DoNotOptimize(pixmaps->data());
    }
}

std::string face_file() {
    static const std::string path = [] {
        char name[] = "/tmp/zembrant_bench_face_XXXXXX.svg";
        const int fd = mkstemps(name, 4);
        if (fd < 0) {
            std::perror("mkstemps");
            std::exit(1);
        }
        close(fd);
        std::ofstream(name, std::ios::binary) << morvelant::windows::BUILTIN_FACE;
        return std::string(name);
    }();
    return path;
}

void tool(benchmark::State& state) {
    const std::string command = "rsvg-convert -w " + std::to_string(state.range(0)) + " -h " +
                                std::to_string(state.range(1)) + " " + face_file() + " > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("rsvg-convert failed");
            return;
        }
    }
}

BENCHMARK(ours)->Args({1485, 1080})->Args({2970, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tool)->Args({1485, 1080})->Args({2970, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's time so the ratios can follow the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // "ours/1485/1080/real_time": the kind, then the size.
                const std::string name = run.benchmark_name();
                const auto slash = name.find('/');
                const auto size_end = name.find("/real_time");
                times_[name.substr(slash + 1, size_end - slash - 1)][name.substr(0, slash)] =
                    run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [size, by_name] : times_) {
            if (by_name.count("ours") && by_name.count("tool")) {
                std::printf("%s: ours %.2f ms, rsvg-convert %.2f ms, ratio %.2f\n", size.c_str(),
                            by_name.at("ours"), by_name.at("tool"), by_name.at("ours") / by_name.at("tool"));
            }
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::remove(face_file().c_str());
    return 0;
}
