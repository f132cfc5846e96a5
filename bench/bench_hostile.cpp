// What hostile faces cost: the XML access per node (a face of 10^6 shapes,
// about 43 MB, like the one that peaked at 1.9 GB; bytes counted by a replaced
// operator new), recolouring through a gradient of 5,000 stops and through a
// chain of 40,000 gradients, the layer split of 1,000 parts under a 1 MB
// description, and the check a text passes before the SVG library reads it,
// beside the library's own parse of the same face.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <fmt/format.h>

#include "builtin_face/builtin_face.h"
#include "svg/raster.h"
#include "svg/rewrite/layers.h"
#include "svg/rewrite/recolor.h"
#include "svg/xml/document.h"
#include "svg/xml/library_check.h"

namespace {

// Every C++ allocation of the process, with its size kept in front of it.
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};
constexpr std::size_t HEADER = alignof(std::max_align_t);

void* counted_alloc(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t now = live_bytes.fetch_add(size) + size;
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return block + HEADER;
}

void counted_free(void* p) {
    if (p == nullptr) {
        return;
    }
    auto* block = static_cast<unsigned char*>(p) - HEADER;
    live_bytes.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

// One shape and one run of white space per line, 43 bytes a line.
std::string million_shapes() {
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">\n";
    text.reserve(44'000'000);
    char line[64];
    for (int i = 0; i < 1'000'000; ++i) {
        std::snprintf(line, sizeof line, "<rect id=\"r%07d\" width=\"%d\" height=\"9\"/>\n", i, i % 10);
        text += line;
    }
    text += "</svg>\n";
    return text;
}

void BM_MillionShapes(benchmark::State& state) {
    const std::string text = million_shapes();
    for (auto _ : state) {
        const std::size_t before = live_bytes.load();
        peak_bytes.store(before);
        auto doc = morvelant::core::svg::parse_svg_document(text);
        if (!doc.ok()) {
            state.SkipWithError(doc.error().c_str());
            return;
        }
        const double nodes = static_cast<double>(doc->nodes.size());
        state.counters["nodes"] = nodes;
        state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
        state.counters["held_bytes_per_node"] = static_cast<double>(live_bytes.load() - before) / nodes;
        state.counters["peak_bytes_per_node"] = static_cast<double>(peak_bytes.load() - before) / nodes;
        state.counters["peak_MB"] = static_cast<double>(peak_bytes.load() - before) / 1e6;
    }
}
BENCHMARK(BM_MillionShapes)->Unit(benchmark::kMillisecond)->Iterations(1);

using namespace morvelant::core::svg;

const std::string SVG_HEAD = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">";

void recolor_all(benchmark::State& state, const std::string& text) {
    const std::vector<RecolorEntry> tint{RecolorEntry{{"all"}, RecolorTint{{0, 255, 0}, {255, 0, 0}}}};
    for (auto _ : state) {
        auto out = recolor(text, tint);
        if (!out) {
            state.SkipWithError(out.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(out);
    }
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}

// 20,000 shapes on one gradient of 5,000 stops: 42 to 71 s and 2.6 GB before.
void BM_RecolorShapesOnOneGradient(benchmark::State& state) {
    std::string text = SVG_HEAD + "<linearGradient id=\"g\">";
    for (int i = 0; i < 5000; ++i) text += "<stop stop-color=\"#00ff00\"/>";
    text += "</linearGradient><g id=\"all\">";
    for (int i = 0; i < 20000; ++i) text += "<rect fill=\"url(#g)\"/>";
    recolor_all(state, text + "</g></svg>");
}
BENCHMARK(BM_RecolorShapesOnOneGradient)->Unit(benchmark::kMillisecond);

// A chain of 40,000 gradients referenced 200 times: over 30 s before.
void BM_RecolorLongGradientChain(benchmark::State& state) {
    std::string text = SVG_HEAD;
    for (int i = 0; i < 40000; ++i) text += fmt::format("<linearGradient id=\"g{}\" href=\"#g{}\"/>", i, i + 1);
    text += "<linearGradient id=\"g40000\"><stop stop-color=\"#00ff00\"/></linearGradient><g id=\"all\">";
    for (int i = 0; i < 200; ++i) text += fmt::format("<rect fill=\"url(#g{})\"/>", i * 7);
    recolor_all(state, text + "</g></svg>");
}
BENCHMARK(BM_RecolorLongGradientChain)->Unit(benchmark::kMillisecond);

// 1,000 parts and a 1 MB description: 1 GB of layer texts before, refused now.
void BM_SplitThousandPartsLongDescription(benchmark::State& state) {
    std::string text = SVG_HEAD + "<desc>" + std::string(1'000'000, 'd') + "</desc>";
    std::vector<std::string> ids;
    std::vector<IdKey> keys;
    for (int i = 0; i < 1000; ++i) {
        text += fmt::format("<rect/><g id=\"p{}\"><path/></g>", i);
        ids.push_back(fmt::format("p{}", i));
        keys.push_back(IdKey{ids.back(), false});
    }
    text += "</svg>";
    for (auto _ : state) {
        const std::size_t before = live_bytes.load();
        peak_bytes.store(before);
        auto layers = split_layers(text, ids, {}, keys);
        benchmark::DoNotOptimize(layers);
        state.counters["peak_MB"] = static_cast<double>(peak_bytes.load() - before) / 1e6;
    }
}
BENCHMARK(BM_SplitThousandPartsLongDescription)->Unit(benchmark::kMillisecond);

// The check alone, and the SVG library's parse (which makes the check first),
// of the built-in face: the check's share of reading a drawing.
void BM_BuiltinFaceCheck(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(check_for_library(morvelant::core::builtin_face::BUILTIN_FACE));
    }
}
BENCHMARK(BM_BuiltinFaceCheck)->Unit(benchmark::kMicrosecond);

void BM_BuiltinFaceLibraryParse(benchmark::State& state) {
    for (auto _ : state) {
        auto tree = parse_svg(morvelant::core::builtin_face::BUILTIN_FACE);
        benchmark::DoNotOptimize(tree);
    }
}
BENCHMARK(BM_BuiltinFaceLibraryParse)->Unit(benchmark::kMicrosecond);

// The 1,540-deep <use> chain that overflowed the library's stack, refused.
void BM_UseChainRefused(benchmark::State& state) {
    std::string text = SVG_HEAD + "<rect id=\"e0\"/>";
    for (int i = 1; i <= 1540; ++i) text += fmt::format("<use id=\"e{}\" href=\"#e{}\"/>", i, i - 1);
    text += "</svg>";
    for (auto _ : state) {
        const morvelant::Status status = check_for_library(text);
        if (status) {
            state.SkipWithError("the chain passed");
            return;
        }
    }
}
BENCHMARK(BM_UseChainRefused)->Unit(benchmark::kMicrosecond);

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

BENCHMARK_MAIN();
