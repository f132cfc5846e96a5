// Rasterising the built-in face as the clock does (its still layers fitted, its
// moving parts in place, all of one style) against librsvg drawing the whole
// face into a fresh surface in-process: the library's own floor. Each figure
// comes from child processes of this program, one kind, size and dome state per
// process, so that no allocator state of one bleeds into another:
//   warm   the median of repeated draws in one process, after one unmeasured;
//   once   the median over fresh processes of the one draw each makes (what a
//          start-up pays, the library's and the fonts' first use included);
//   memory the peak resident size of a process that draws at 3840 by 2160 and
//          keeps every pixmap, against rsvg-convert drawing the same size.
// `bench_raster --bands` times drawings of growing ink on one thread against
// bands, which is where the band threshold comes from. `bench_raster --drawings`
// times drawings of other kinds (filters, a picture) through rasterize_fit
// against the library drawing each once, in this process, warm.
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "builtin_face/builtin_face.h"
#include "child_process.h"
#include "svg/drawing/raster.h"
#include "svg/rewrite/layers.h"
#include "svg/workers.h"

namespace {

using namespace morvelant::core::svg;
using bench::ChildResult;
using bench::Clock;
using bench::fail;
using bench::median;
using bench::milliseconds_since;
using bench::run;
using bench::self_path;
using bench::TempFile;

const std::vector<std::string> HANDS{"hour_hand", "minute_hand", "second_hand"};

// One style of the built-in face: what the clock rasterises for it.
struct Style {
    std::string whole;               // the face as the library draws it
    LayerTexts layers;               // the still layers
    std::vector<std::string> parts;  // the moving parts drawn in place
};

// "Dome shown" is the option glass set to true: the glass group is a moving
// part. Hidden (the default), it is cut from every layer and has no part.
Style style(bool dome) {
    const std::string_view face = morvelant::core::builtin_face::BUILTIN_FACE;
    std::vector<std::string> cut = HANDS;
    cut.push_back("glass");
    Style style;
    style.parts = HANDS;
    if (dome) {
        style.parts.push_back("glass");
    }
    std::vector<IdKey> keys;
    for (const auto& id : style.parts) {
        keys.push_back(IdKey{id, false});
    }
    auto layers = split_layers(face, cut, {}, keys);
    auto hidden = split_layers(face, {"glass"}, {}, {});
    if (!layers || !hidden) {
        fail("the face does not split");
    }
    style.layers = std::move(*layers);
    style.whole = dome ? std::string(face) : *hidden->front();
    return style;
}

// Keeps what a draw made alive until the next draw (or the process's end).
struct Kept {
    std::vector<std::optional<Pixmap>> layers;
    std::vector<morvelant::Result<Pixmap>> parts;
    std::optional<RenderTree> tree;
    cairo_surface_t* surface = nullptr;
    void clear() {
        layers.clear();
        parts.clear();
        tree.reset();
        if (surface != nullptr) {
            cairo_surface_destroy(surface);
            surface = nullptr;
        }
    }
};

// Our draw: every layer fitted into the box, then the parts in place.
void draw_ours(const Style& style, std::uint32_t width, std::uint32_t height, Kept& kept) {
    auto layers = rasterize_layers(style.layers, width, height);
    if (!layers) {
        fail(layers.error());
    }
    auto tree = parse_svg(morvelant::core::builtin_face::BUILTIN_FACE);
    if (!tree) {
        fail(tree.error());
    }
    kept.parts = rasterize_elements_in_place(*tree, style.parts, width, height);
    for (const auto& part : kept.parts) {
        if (!part) {
            fail(part.error());
        }
    }
    kept.layers = std::move(*layers);
    kept.tree = std::move(*tree);
}

// The library's: parse, then render the whole drawing into a fresh surface.
void draw_library(const Style& style, std::uint32_t width, std::uint32_t height, Kept& kept) {
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(style.whole.data()), style.whole.size(), nullptr);
    if (handle == nullptr) {
        fail("the library cannot read the face");
    }
    kept.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    cairo_t* context = cairo_create(kept.surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    const bool drawn = rsvg_handle_render_document(handle, context, &viewport, nullptr);
    cairo_destroy(context);
    cairo_surface_flush(kept.surface);
    g_object_unref(handle);
    if (!drawn) {
        fail("the library cannot draw the face");
    }
}

using Draw = void (*)(const Style&, std::uint32_t, std::uint32_t, Kept&);

Draw draw_of(const std::string& kind) {
    if (kind == "ours") return draw_ours;
    if (kind == "library") return draw_library;
    fail("no kind " + kind);
}

// --- child processes ----------------------------------------------------------

// A child's mode: warm | once | hold, kind, width, height, dome (0 or 1).
int child(const std::vector<std::string>& args) {
    if (args.size() != 5) {
        fail("a child takes: mode kind width height dome");
    }
    const Draw draw = draw_of(args[1]);
    const auto width = static_cast<std::uint32_t>(std::stoul(args[2]));
    const auto height = static_cast<std::uint32_t>(std::stoul(args[3]));
    const Style face = style(args[4] == "1");
    Kept kept;
    if (args[0] == "warm") {
        draw(face, width, height, kept);
        kept.clear();
        std::vector<double> times;
        const auto started = Clock::now();
        while (times.size() < 5 || (times.size() < 41 && milliseconds_since(started) < 2000)) {
            const auto start = Clock::now();
            draw(face, width, height, kept);
            times.push_back(milliseconds_since(start));
            kept.clear();
        }
        std::printf("%.3f\n", median(times));
    } else if (args[0] == "once") {
        const auto start = Clock::now();
        draw(face, width, height, kept);
        std::printf("%.3f\n", milliseconds_since(start));
    } else if (args[0] == "hold") {
        draw(face, width, height, kept);
        std::printf("0\n");
    } else {
        fail("no mode " + args[0]);
    }
    std::fflush(stdout);
    // Ends with everything still alive, as a style's pixmaps are until uploaded.
    std::_Exit(0);
}

double child_time(const std::string& mode, const std::string& kind, std::uint32_t width, std::uint32_t height,
                  bool dome) {
    const ChildResult result =
        run({self_path(), "--child", mode, kind, std::to_string(width), std::to_string(height), dome ? "1" : "0"});
    return std::atof(result.out.c_str());
}

int compare() {
    struct Size {
        std::uint32_t width, height;
    };
    const Size sizes[] = {{1485, 1080}, {2970, 2160}};
    const int fresh_runs = 9;
    std::printf("%-10s %-6s %11s %11s %7s %11s %11s %7s\n", "size", "dome", "library", "ours", "ratio", "library",
                "ours", "ratio");
    std::printf("%-10s %-6s %31s %31s\n", "", "", "warm (ms, median)", "once, fresh process (ms, median)");
    for (const Size& size : sizes) {
        for (const bool dome : {true, false}) {
            const double warm_library = child_time("warm", "library", size.width, size.height, dome);
            const double warm_ours = child_time("warm", "ours", size.width, size.height, dome);
            std::vector<double> once_library;
            std::vector<double> once_ours;
            for (int i = 0; i < fresh_runs; ++i) {
                once_library.push_back(child_time("once", "library", size.width, size.height, dome));
                once_ours.push_back(child_time("once", "ours", size.width, size.height, dome));
            }
            const double library = median(once_library);
            const double ours = median(once_ours);
            std::printf("%4ux%-5u %-6s %11.2f %11.2f %6.2fx %11.2f %11.2f %6.2fx\n", size.width, size.height,
                        dome ? "shown" : "hidden", warm_library, warm_ours, warm_ours / warm_library, library, ours,
                        ours / library);
            std::fflush(stdout);
        }
    }

    // Peak memory: a 3840 by 2160 box fits the 550 by 400 face at 2970 by 2160.
    std::printf("\npeak resident memory, box 3840x2160 (drawn 2970x2160), every pixmap of the style alive:\n");
    std::printf("%-6s %14s %14s %14s %9s\n", "dome", "rsvg-convert", "library", "ours", "ours/rsvg");
    for (const bool dome : {true, false}) {
        const TempFile face(style(dome).whole);
        const long tool = run({"rsvg-convert", "-w", "2970", "-h", "2160", face.path}).peak_kib;
        const long library =
            run({self_path(), "--child", "hold", "library", "2970", "2160", dome ? "1" : "0"}).peak_kib;
        const long ours = run({self_path(), "--child", "hold", "ours", "3840", "2160", dome ? "1" : "0"}).peak_kib;
        std::printf("%-6s %11.1f MB %11.1f MB %11.1f MB %8.2fx\n", dome ? "shown" : "hidden", tool / 1024.0,
                    library / 1024.0, ours / 1024.0, static_cast<double>(ours) / static_cast<double>(tool));
    }
    return 0;
}

// --- band threshold -------------------------------------------------------------

// Discs of growing area, plain and with a radial gradient, drawn on one thread
// and in bands: the time of each and their ratio.
int bands() {
    std::printf("shared threads: %zu\n", workers::capacity());
    std::printf("%-9s %12s %12s %12s %7s\n", "fill", "ink pixels", "one (ms)", "bands (ms)", "ratio");
    for (const bool gradient : {false, true}) {
        for (std::uint32_t side = 128; side <= 4096; side *= 2) {
            const std::string fill = gradient ? "url(#g)" : "#2a7";
            const std::string text =
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><defs><radialGradient "
                "id=\"g\" cx=\"0.4\" cy=\"0.4\" r=\"0.7\"><stop offset=\"0\" stop-color=\"#fff\" stop-opacity=\"0.2\"/>"
                "<stop offset=\"1\" stop-color=\"#000\" stop-opacity=\"0.5\"/></radialGradient></defs>"
                "<circle cx=\"50\" cy=\"50\" r=\"50\" fill=\"" +
                fill + "\"/></svg>";
            std::map<Threads, std::vector<double>> times;
            for (int round = 0; round < 7; ++round) {
                for (const Threads threads : {Threads::One, Threads::Shared}) {
                    const auto start = Clock::now();
                    auto pixmap = rasterize_fit(text, side, side, threads);
                    times[threads].push_back(milliseconds_since(start));
                    if (!pixmap) {
                        fail(pixmap.error());
                    }
                }
            }
            const double one = median(times[Threads::One]);
            const double shared = median(times[Threads::Shared]);
            std::printf("%-9s %12u %12.3f %12.3f %6.2fx\n", gradient ? "gradient" : "plain", side * side, one, shared,
                        shared / one);
        }
    }
    return 0;
}

// --- drawings of other kinds ----------------------------------------------------

// A 256 by 256 PNG of a radial gradient, as a data URL.
std::string picture_url() {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
    cairo_t* context = cairo_create(surface);
    cairo_pattern_t* gradient = cairo_pattern_create_radial(100, 90, 10, 128, 128, 180);
    cairo_pattern_add_color_stop_rgba(gradient, 0, 1, 0.9, 0.6, 1);
    cairo_pattern_add_color_stop_rgba(gradient, 1, 0.1, 0.2, 0.5, 0.8);
    cairo_set_source(context, gradient);
    cairo_paint(context);
    cairo_pattern_destroy(gradient);
    cairo_destroy(context);
    std::string png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
    std::string url = std::string("data:image/png;base64,") + encoded;
    g_free(encoded);
    return url;
}

struct Kind {
    const char* name;
    std::string text;
};

std::vector<Kind> kinds() {
    // Drawn at their own size: the library measures a drawing at that size.
    const std::string head =
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="1485")svg"
        R"svg( height="1080" viewBox="0 0 550 400">)svg";
    const std::string dial = R"svg(<circle cx="275" cy="200" r="170" fill="#246" stroke="#fc0" stroke-width="8"/>)svg"
                             R"svg(<path d="M275 200 L275 60 M275 200 L380 250" stroke="#fff" stroke-width="10"/>)svg";
    return {
        {"feMorphology",
         head +
             R"svg(<defs><filter id="f"><feMorphology operator="dilate" radius="1.5"/></filter></defs>)svg"
             R"svg(<g filter="url(#f)">)svg" +
             dial + "</g></svg>"},
        {"feGaussianBlur", head +
                               R"svg(<defs><filter id="f" x="-0.2" y="-0.2" width="1.4" height="1.4">)svg"
                               R"svg(<feGaussianBlur stdDeviation="6"/></filter></defs><g filter="url(#f)">)svg" +
                               dial + "</g></svg>"},
        {"picture",
         head + R"svg(<image x="40" y="20" width="470" height="360" preserveAspectRatio="none" xlink:href=")svg" +
             picture_url() + R"svg("/>)svg" + dial + "</svg>"},
    };
}

// The library alone: parse the text and draw it into a fresh surface of the size.
void library_draw(const std::string& text, std::uint32_t width, std::uint32_t height) {
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), nullptr);
    if (handle == nullptr) {
        fail("the library cannot read the drawing");
    }
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    cairo_t* context = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    const bool drawn = rsvg_handle_render_document(handle, context, &viewport, nullptr);
    cairo_destroy(context);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    if (!drawn) {
        fail("the library cannot draw the drawing");
    }
}

// The median of repeated draws after one unmeasured, for at least 5 draws and
// about a second.
double warm_median(const std::function<void()>& draw) {
    draw();
    std::vector<double> times;
    const auto started = Clock::now();
    while (times.size() < 5 || (times.size() < 41 && milliseconds_since(started) < 1000)) {
        const auto start = Clock::now();
        draw();
        times.push_back(milliseconds_since(start));
    }
    return median(times);
}

int drawings() {
    // The 550 by 400 drawings fitted into 1920 by 1080: their own size.
    const std::uint32_t width = 1485;
    const std::uint32_t height = 1080;
    std::printf("drawings of %ux%u, warm (ms, median)\n", width, height);
    std::printf("%-16s %11s %11s %7s\n", "kind", "library", "ours", "ratio");
    for (const Kind& kind : kinds()) {
        const double library = warm_median([&] { library_draw(kind.text, width, height); });
        const double ours = warm_median([&] {
            auto pixmap = rasterize_fit(kind.text, 1920, 1080);
            if (!pixmap || pixmap->is_blank()) {
                fail(std::string("we do not draw the ") + kind.name + " drawing");
            }
        });
        std::printf("%-16s %11.2f %11.2f %6.2fx\n", kind.name, library, ours, ours / library);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::program_name = "bench_raster";
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--child") {
        return child(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    if (!args.empty() && args[0] == "--bands") {
        return bands();
    }
    if (!args.empty() && args[0] == "--drawings") {
        return drawings();
    }
    if (!args.empty()) {
        fail("usage: bench_raster [--bands | --drawings]");
    }
    const int status = compare();
    std::printf("\n");
    return status != 0 ? status : drawings();
}
