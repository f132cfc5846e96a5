// What hostile faces cost: the XML access per node (a face of as many shapes
// as the SVG library loads, about 43 MB; bytes counted by a replaced operator
// new), recolouring through a gradient of 5,000 stops and through a chain of
// 40,000 gradients, the layer split of 1,000 parts under a 1 MB description,
// and the check a text passes before the SVG library reads it, beside the
// library's own parse of the same face (the built-in face, and 14,000 class
// rules over 14,000 rectangles).
//
// Then a table of faces started as the clock starts them, each in a fresh child
// process: the time the main thread spends in create_renderer, up to the first
// loading frame or to the refusal, and the child's peak resident size, beside
// what the same faces cost before they were bounded. Needs an X display
// (xvfb-run -a); without one the table is left out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <chrono>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "builtin_face/builtin_face.h"
#include "child_process.h"
#include "platform/sdl_window.h"
#include "renderer/svg/clock_renderer.h"
#include "svg/drawing/raster.h"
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
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {}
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

// One shape and one run of white space per line, 43 bytes a line: with the
// root, as many elements as the SVG library loads.
std::string million_shapes(int shapes = 999'999) {
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">\n";
    text.reserve(44'000'000);
    char line[64];
    for (int i = 0; i < shapes; ++i) {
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

// ---- hostile faces started as the clock starts them

const std::string FACE_HEAD =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" "
    "height=\"100\">";

std::string with_description(const std::string& body, const std::string& declarations) {
    return FACE_HEAD + body + "<metadata><morvelant>" + declarations + "</morvelant></metadata></svg>";
}

// Six levels of ten <use> each under one group, which twelve rotates take as their pivot.
std::string use_fan_out() {
    std::string body = "<defs><rect id=\"l0\" width=\"1\" height=\"1\"/>";
    for (int level = 1; level <= 6; ++level) {
        body += fmt::format("<g id=\"l{}\">", level);
        for (int i = 0; i < 10; ++i) body += fmt::format("<use xlink:href=\"#l{}\"/>", level - 1);
        body += "</g>";
    }
    body += "</defs><g id=\"h\"><use xlink:href=\"#l6\"/></g>";
    std::string declarations;
    for (int i = 0; i < 12; ++i) {
        body += fmt::format("<g id=\"r{}\"><rect width=\"1\" height=\"9\"/></g>", i);
        declarations += fmt::format("<rotate id=\"r{}\" value=\"$second * 6\" pivot=\"h\"/>", i);
    }
    return with_description(body, declarations);
}

std::string million_siblings() {
    std::string text = million_shapes(1'000'000);
    text.insert(text.rfind("</svg>"),
                "<metadata><morvelant><rotate id=\"r0000001\" value=\"0\"/></morvelant></metadata>");
    return text;
}

std::string ten_megabyte_attribute() {
    return with_description("<desc id=\"" + std::string(10'000'000, 'a') + "\"/><g id=\"h\"/>",
                            "<rotate id=\"h\" value=\"0\"/>");
}

std::string malformed_records() {
    std::string declarations;
    for (int i = 0; i < 5000; ++i) declarations += fmt::format("<rotate id=\"h{}\" value=\"$nope + \"/>", i);
    return with_description("", declarations);
}

std::string entity_chain() {
    std::string dtd = "<!DOCTYPE svg [<!ENTITY e0 \"x\">";
    for (int i = 1; i < 250; ++i) dtd += fmt::format("<!ENTITY e{} \"&e{};\">", i, i - 1);
    return dtd + "]>" + with_description("<desc>&e249;</desc>", "");
}

// A pattern chain in a spelling the library reads as a reference: upper-case URL.
std::string spelled_pattern_chain() {
    std::string body = "<defs>";
    for (int i = 0; i < 700; ++i) {
        body += fmt::format(
            "<pattern id=\"p{}\" width=\"1\" height=\"1\"><rect width=\"1\" height=\"1\" "
            "fill=\"URL(#p{})\"/></pattern>",
            i, i + 1);
    }
    body +=
        "</defs><rect width=\"100\" height=\"100\" fill=\"URL(#p0)\"/><g id=\"h\"><rect width=\"1\" height=\"9\"/></g>";
    return with_description(body, "<rotate id=\"h\" value=\"$second * 6\"/>");
}

std::string filtered(const std::string& filter) {
    return with_description("<filter id=\"f\">" + filter +
                                "</filter><rect width=\"100\" height=\"100\" filter=\"url(#f)\"/>"
                                "<g id=\"h\"><rect width=\"1\" height=\"9\"/></g>",
                            "<rotate id=\"h\" value=\"$second * 6\"/>");
}

std::string convolve_order_21() {
    std::string kernel;
    for (int i = 0; i < 441; ++i) kernel += i == 0 ? "1" : " 0";
    return filtered("<feConvolveMatrix order=\"21\" kernelMatrix=\"" + kernel + "\"/>");
}

std::string tiled_flood() { return filtered("<feFlood x=\"-100\" y=\"-100\" width=\"10\" height=\"10\"/><feTile/>"); }

std::string million_octaves() { return filtered("<feTurbulence baseFrequency=\"0.05\" numOctaves=\"1000000\"/>"); }

std::string base64(const std::string& bytes) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= std::uint8_t(bytes[i + 2]);
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? ALPHABET[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? ALPHABET[n & 63] : '=';
    }
    return out;
}

// The base64 of a PNG whose header says `side` by `side` pixels; the body is never read.
std::string png_header_base64(std::uint32_t side) {
    const auto crc32 = [](const std::string& bytes) {
        std::uint32_t crc = 0xffffffffu;
        for (unsigned char c : bytes) {
            crc ^= c;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    const auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    const std::string ihdr = "IHDR" + be32(side) + be32(side) + std::string{8, 6, 0, 0, 0};
    return base64("\x89PNG\r\n\x1a\n" + be32(13) + ihdr + be32(crc32(ihdr)));
}

std::string picture_face(const std::string& href) {
    return with_description(
        "<image width=\"100\" height=\"100\" href=\"" + href + "\"/><g id=\"h\"><rect width=\"1\" height=\"9\"/></g>",
        "<rotate id=\"h\" value=\"$second * 6\"/>");
}

// A PNG whose header says 16384 by 16384 pixels.
std::string huge_png_face() { return picture_face("data:image/png;base64," + png_header_base64(16384)); }

// A PNG of 10000 by 10000 whose base64 has 600,000 spaces after its first 24
// characters, past the head of the picture the check read: it read no size.
std::string spaced_png_face() {
    const std::string png = png_header_base64(10000);
    return picture_face("data:image/png;base64," + png.substr(0, 24) + std::string(600'000, ' ') + png.substr(24));
}

std::string percent_encoded(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
    }
    return out;
}

// A picture of a drawing the library ends the program on, its URL's scheme
// written with a tab the library's URL parser drops.
std::string tab_spelled_convolve_picture() {
    std::string kernel;
    for (int i = 0; i < 441; ++i) kernel += i == 0 ? "1" : " 0";
    const std::string inner =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><filter id=\"k\"><feConvolveMatrix "
        "order=\"21\" kernelMatrix=\"" +
        kernel + "\"/></filter><rect width=\"64\" height=\"64\" filter=\"url(#k)\"/></svg>";
    return picture_face("da&#9;ta:image/svg+xml," + percent_encoded(inner));
}

// A tile of a result off the filter region, named through a CSS escape.
std::string escaped_tile() {
    return filtered(
        "<feFlood x=\"-100\" y=\"-100\" width=\"10\" height=\"10\" result=\"a\"/><feOffset/><feTile "
        "in=\"\\61\"/>");
}

// 1,000 pictures of drawings of their own, each a group that uses itself 10
// times: each alone walks past the budget of the walks through cycles.
std::string embedded_cycles() {
    std::string body;
    for (int i = 0; i < 1000; ++i) {
        std::string inner = fmt::format(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><g id=\"g\" class=\"c{}\">", i);
        for (int u = 0; u < 10; ++u) inner += "<use href=\"#g\"/>";
        body += "<image width=\"10\" height=\"10\" href=\"data:image/svg+xml;base64," + base64(inner + "</g></svg>") +
                "\"/>";
    }
    return with_description(body + "<g id=\"h\"><rect width=\"1\" height=\"9\"/></g>",
                            "<rotate id=\"h\" value=\"$second * 6\"/>");
}

// 14,000 class rules over 14,000 rectangles, and a pivot: 1 MB.
std::string class_rules() {
    std::string rules;
    std::string rects;
    for (int i = 0; i < 14'000; ++i) {
        rules += fmt::format(".c{}{{fill:#{:02x}8040}}", i, i % 256);
        rects += fmt::format("<rect class=\"c{}\" x=\"{}\" y=\"{}\" width=\"1\" height=\"1\"/>", i, i % 200, i / 200);
    }
    return with_description("<style>" + rules + "</style>" + rects +
                                "<g id=\"h\"><rect x=\"99\" y=\"20\" width=\"2\" height=\"80\"/></g><circle "
                                "id=\"pivot\" cx=\"100\" cy=\"100\" r=\"2\" fill=\"none\"/>",
                            "<rotate id=\"h\" pivot=\"pivot\" value=\"$second * 6\"/>");
}

// A 0.4 KB face whose 80-pixel picture is a drawing of 16000 by 16000 pixels.
std::string huge_svg_picture() {
    const std::string inner =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16000\" height=\"16000\"><circle cx=\"8000\" "
        "cy=\"8000\" r=\"7000\" fill=\"orange\"/></svg>";
    return FACE_HEAD + "<image width=\"80\" href=\"data:image/svg+xml," + percent_encoded(inner) + "\"/></svg>";
}

// Five levels of ten <use> over a group of 200 rectangles that an XInclude
// brings in: 2 * 10^7 rectangles from 21 KB.
std::string included_fan_out() {
    std::string group = "<g xmlns=\"http://www.w3.org/2000/svg\" id=\"l0\">";
    for (int i = 0; i < 200; ++i)
        group += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"1\" height=\"1\"/>", i % 20, i / 20);
    group += "</g>";
    std::string body = "<defs><xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"data:text/xml," +
                       percent_encoded(group) + "\" parse=\"xml\"/>";
    for (int level = 1; level <= 5; ++level) {
        body += fmt::format("<g id=\"l{}\">", level);
        for (int i = 0; i < 10; ++i) body += fmt::format("<use xlink:href=\"#l{}\" x=\"{}\"/>", level - 1, i);
        body += "</g>";
    }
    return FACE_HEAD + body + "</defs><use xlink:href=\"#l5\" transform=\"scale(0.01)\"/></svg>";
}

// The check alone on the faces that cost it most: 1,000 embedded documents
// that each walk past the budget of the walks through cycles (8.5 s when each
// had that budget of its own), and 14,000 class rules over 14,000 rectangles
// beside the SVG library's parse of that face (which makes the check first).
void BM_EmbeddedCyclesCheck(benchmark::State& state) {
    const std::string text = embedded_cycles();
    for (auto _ : state) {
        if (check_for_library(text)) {
            state.SkipWithError("the face passed");
            return;
        }
    }
}
BENCHMARK(BM_EmbeddedCyclesCheck)->Unit(benchmark::kMillisecond);

void BM_ClassRulesCheck(benchmark::State& state) {
    const std::string text = class_rules();
    for (auto _ : state) {
        const morvelant::Status status = check_for_library(text);
        if (!status) {
            state.SkipWithError(status.error().c_str());
            return;
        }
    }
}
BENCHMARK(BM_ClassRulesCheck)->Unit(benchmark::kMillisecond);

void BM_ClassRulesLibraryParse(benchmark::State& state) {
    const std::string text = class_rules();
    for (auto _ : state) {
        auto tree = parse_svg(text);
        benchmark::DoNotOptimize(tree);
    }
}
BENCHMARK(BM_ClassRulesLibraryParse)->Unit(benchmark::kMillisecond)->Iterations(1);

// bench/hostile/make_faces.py's main_contains faces: one rotation whose formula
// asks whether a tuple of `items` ones holds any of `items` twos.
std::string contains_face(std::size_t items) {
    std::string ones, twos;
    for (std::size_t i = 0; i < items; ++i) {
        ones += i ? ",1" : "1";
        twos += i ? ",2" : "2";
    }
    return with_description("<g id=\"h\"><rect x=\"49\" y=\"10\" width=\"2\" height=\"40\"/></g>",
                            "<rotate id=\"h\" value=\"if(contains_any((" + ones + "), (" + twos +
                                ")), 0, $second * 6)\"/>");
}

struct HostileFace {
    const char* name;
    std::function<std::string()> make;
    const char* before;  // what it cost before it was bounded
};

const std::vector<HostileFace>& hostile_faces() {
    static const std::vector<HostileFace> faces = {
        {"built-in face (for scale)", [] { return std::string(morvelant::core::builtin_face::BUILTIN_FACE); }, "-"},
        {"<use> fan-out 10^6, 12 rotates, 1 pivot", use_fan_out, "23.3 s"},
        {"10^6 sibling elements", million_siblings, "8-12 s, 1.9 GB"},
        {"one 10 MB attribute", ten_megabyte_attribute, "library's message"},
        {"5,000 malformed records", malformed_records, "9 MB report"},
        {"entity chain 250 deep", entity_chain, "library's message"},
        {"pattern chain 700 deep, spelled URL(", spelled_pattern_chain, "SIGSEGV"},
        {"feConvolveMatrix order 21, 441 values", convolve_order_21, "SIGABRT"},
        {"feFlood off the region, then feTile", tiled_flood, "SIGABRT"},
        {"feTurbulence numOctaves 10^6", million_octaves, "a day a layer"},
        {"PNG of 16384x16384 (header)", huge_png_face, "2,083 MiB"},
        {"<image> of a feConvolveMatrix, da&#9;ta:", tab_spelled_convolve_picture, "SIGABRT"},
        {"SVG picture of 16000x16000 in 80 px", huge_svg_picture, "13.5 GB"},
        {"XInclude fan-out 2x10^7, 21 KB", included_fan_out, "150+ s CPU"},
        {"feTile of a result named in=\"\\61\"", escaped_tile, "SIGABRT"},
        {"PNG of 10000x10000, 600,000 spaces", spaced_png_face, "783 MiB"},
        {"1,000 embedded self-using groups", embedded_cycles, "8.5 s check"},
        {"14,000 class rules, 14,000 rects, pivot", class_rules, "7.2 s"},
        {"contains_any of 2 x 20,000 items", [] { return contains_face(20'000); }, "1.15 s parse"},
        {"contains_any of 2 x 120,000 items", [] { return contains_face(120'000); }, "46.8 s, no frame"},
    };
    return faces;
}

// In a child: the main thread's create_renderer for one face; prints the
// milliseconds, the text's size and the outcome.
int start_face(std::size_t index) {
    const std::string text = hostile_faces().at(index).make();
    auto video = morvelant::core::platform::SdlVideo::start();
    if (!video.ok()) bench::fail(video.error());
    auto window = morvelant::core::platform::SdlWindow::create(**video, {.size = {800, 600}});
    if (!window.ok()) bench::fail(window.error());
    const auto start = bench::Clock::now();
    auto made = morvelant::core::renderer::svg::create_renderer(text, *window, {}, {});
    const double ms = bench::milliseconds_since(start);
    std::string outcome = made.ok() ? std::string("first loading frame") : made.error().message;
    if (made.ok()) {
        // The rest runs on a worker: say how it ends, within two minutes.
        auto& preparation = **made;
        const auto prepared = bench::Clock::now();
        for (;;) {
            auto polled = morvelant::core::renderer::svg::poll_preparation(preparation);
            if (auto* failed = std::get_if<morvelant::core::renderer::svg::PreparationFailed>(&polled)) {
                outcome += fmt::format("; worker refused it in {:.0f} ms: {}", bench::milliseconds_since(prepared),
                                       failed->message);
                break;
            }
            if (!std::holds_alternative<morvelant::core::renderer::svg::PreparationPending>(polled)) {
                outcome += fmt::format("; prepared in {:.0f} ms", bench::milliseconds_since(prepared));
                break;
            }
            if (bench::milliseconds_since(prepared) > 120'000) {
                outcome += "; still preparing after 2 minutes";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    const std::size_t lines = static_cast<std::size_t>(std::count(outcome.begin(), outcome.end(), '\n')) + 1;
    const std::size_t bytes = outcome.size();
    outcome = outcome.substr(0, outcome.find('\n', outcome.find('\n') + 1));
    if (outcome.size() > 110) outcome = outcome.substr(0, 107) + "...";
    for (char& c : outcome) {
        if (c == '\n') c = '|';
    }
    if (lines > 1) outcome += fmt::format(" [{} lines, {} bytes]", lines, bytes);
    std::printf("%.1f %zu %s\n", ms, text.size(), outcome.c_str());
    std::fflush(stdout);
    std::_Exit(0);  // workers may still run: no static destructor under them
}

void hostile_table() {
    if (std::getenv("DISPLAY") == nullptr) {
        std::printf("\nNo X display: the table of faces started as the clock starts them is left out.\n");
        return;
    }
    std::printf(
        "\nHostile faces on the main thread (create_renderer to the first loading frame or the refusal),\n"
        "each in a fresh process; peak = the process's peak resident size\n");
    std::printf("%-42s %9s %10s %9s  %-18s %s\n", "face", "size", "main (ms)", "peak MB", "before", "outcome");
    for (std::size_t i = 0; i < hostile_faces().size(); ++i) {
        const bench::ChildResult child = bench::run({bench::self_path(), "--face", std::to_string(i)});
        double ms = 0;
        std::size_t size = 0;
        int used = 0;
        std::sscanf(child.out.c_str(), "%lf %zu %n", &ms, &size, &used);
        std::string outcome = child.out.substr(static_cast<std::size_t>(used));
        if (!outcome.empty() && outcome.back() == '\n') outcome.pop_back();
        std::printf("%-42s %9s %10.1f %9.1f  %-18s %s\n", hostile_faces()[i].name,
                    size >= 1'000'000 ? fmt::format("{:.1f} MB", size / 1e6).c_str()
                                      : fmt::format("{:.1f} KB", size / 1e3).c_str(),
                    ms, static_cast<double>(child.peak_kib) / 1024.0, hostile_faces()[i].before, outcome.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::program_name = "bench_hostile";
    if (argc == 3 && std::string(argv[1]) == "--face") {
        return start_face(static_cast<std::size_t>(std::atoi(argv[2])));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    hostile_table();
    return 0;
}

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
