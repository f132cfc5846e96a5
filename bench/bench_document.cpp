// What the XML access costs per node: a face of 10^6 shapes (about 43 MB, like
// the one that peaked at 1.9 GB) parsed once, with the bytes the document holds
// and the peak of the parse counted by a replaced operator new, and the time of
// a parse of the built-in face for scale.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "main/builtin_face.h"
#include "svg/xml/document.h"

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

void BM_BuiltinFace(benchmark::State& state) {
    for (auto _ : state) {
        auto doc = morvelant::core::svg::parse_svg_document(morvelant::windows::BUILTIN_FACE);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_BuiltinFace)->Unit(benchmark::kMicrosecond);

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

BENCHMARK_MAIN();
