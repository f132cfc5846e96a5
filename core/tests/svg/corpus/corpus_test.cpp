// Real drawings from Debian packages (icon themes, and the test drawings the SVG
// library's own test package installs), each drawn the way the clock draws a
// face's still picture (rasterize_fit for the whole drawing, rasterize_layers for
// a style's layers) and by the library alone at the same size, compared pixel by
// pixel. scripts/setup installs the packages; without them the test skips.
#include <cairo.h>
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "svg/in_process.h"
#include "svg/drawing/raster.h"

namespace morvelant::core::svg {
namespace {

namespace fs = std::filesystem;

// A drawing's pixels may differ from the library's by this much in a channel:
// the rounding of gradients drawn in bands (svg/threads.h).
constexpr int TOLERANCE = 2;
// The box the drawings are fitted into: a window's third, as the first picture of a face.
constexpr std::uint32_t BOX_WIDTH = 800;
constexpr std::uint32_t BOX_HEIGHT = 600;

struct Source {
    const char* package;
    const char* root;
    std::size_t stride_count;       // about this many, spread evenly over the sorted files
    bool all_pictures_and_filters;  // and every file with a picture or a filter
};

constexpr Source SOURCES[] = {
    {"librsvg2-tests", "/usr/libexec/installed-tests/RSVG/fixtures/reftests", 80, true},
    {"tango-icon-theme", "/usr/share/icons/Tango/scalable", 60, true},
    {"sugar-icon-theme", "/usr/share/icons/sugar/scalable", 40, true},
    {"gnome-icon-theme-gartoon", "/usr/share/icons/gartoon/scalable", 60, true},
};

// Files that differ for a reason of the design (generic font families, the
// 32-bit scale, the library's own limits), by the end of their path, with the
// reason. Drawn in one process at one size, with our fonts set up first, every
// other file of the corpus comes out as the library draws it.
struct Expected {
    const char* path_end;
    const char* reason;
};
constexpr std::array<Expected, 1> EXPECTED{{
    {"svg1.1/filters-tile-01-b.svg",
     "refused on purpose: <feTile> over another primitive's result, which ends the program inside the library "
     "when that result covers no pixel, and the check cannot tell from the text alone"},
}};

const Expected* expected_for(const std::string& path) {
    for (const Expected& e : EXPECTED) {
        const std::string end = e.path_end;
        if (path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0) {
            return &e;
        }
    }
    return nullptr;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Drawing {
    std::string path;
    std::string text;
};

std::vector<Drawing> corpus(std::vector<std::string>& missing) {
    std::vector<Drawing> drawings;
    for (const Source& source : SOURCES) {
        std::error_code error;
        if (!fs::is_directory(source.root, error)) {
            missing.push_back(source.package);
            continue;
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(source.root, error)) {
            const fs::path& path = entry.path();
            // Links name drawings already listed; "-ref" files are the library's expected pictures.
            if (entry.is_regular_file() && !entry.is_symlink() && path.extension() == ".svg" &&
                path.stem().string().find("-ref") == std::string::npos) {
                files.push_back(path);
            }
        }
        std::sort(files.begin(), files.end());
        const std::size_t stride = std::max<std::size_t>(1, files.size() / source.stride_count);
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::string text = read(files[i]);
            const bool special = source.all_pictures_and_filters && (text.find("<image") != std::string::npos ||
                                                                     text.find("<filter") != std::string::npos);
            if (i % stride == 0 || special) {
                drawings.push_back(Drawing{files[i].string(), std::move(text)});
            }
        }
    }
    return drawings;
}

// The library alone: the canvas size as it states it, fitted into the box.
struct LibraryPicture {
    std::optional<std::string> refusal;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> words;
};

LibraryPicture library_draw(const std::string& text) {
    LibraryPicture picture;
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error);
    if (handle == nullptr) {
        picture.refusal = error != nullptr ? error->message : "no handle";
        g_clear_error(&error);
        return picture;
    }
    rsvg_handle_set_dpi(handle, 96.0);
    gdouble width = 0;
    gdouble height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
        gboolean has_width = FALSE;
        gboolean has_height = FALSE;
        gboolean has_viewbox = FALSE;
        RsvgLength w{};
        RsvgLength h{};
        RsvgRectangle viewbox{};
        rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
        width = has_viewbox ? viewbox.width : 0;
        height = has_viewbox ? viewbox.height : 0;
    }
    if (!(width > 0 && height > 0)) {
        picture.refusal = "no size";
        g_object_unref(handle);
        return picture;
    }
    const FittedSize fitted = fit_size(static_cast<float>(width), static_cast<float>(height), BOX_WIDTH, BOX_HEIGHT);
    picture.width = fitted.width;
    picture.height = fitted.height;
    picture.words.assign(std::size_t{fitted.width} * fitted.height, 0);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(picture.words.data()), CAIRO_FORMAT_ARGB32, static_cast<int>(fitted.width),
        static_cast<int>(fitted.height), static_cast<int>(fitted.width) * 4);
    cairo_t* context = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, width * fitted.scale, height * fitted.scale};
    if (!rsvg_handle_render_document(handle, context, &viewport, &error)) {
        picture.refusal = error != nullptr ? error->message : "not drawn";
        g_clear_error(&error);
    }
    cairo_destroy(context);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return picture;
}

// The largest difference of a channel, and how many pixels differ; -1 when the sizes do.
struct Difference {
    int most = 0;
    std::size_t pixels = 0;
};

Difference compare(const Pixmap& ours, const LibraryPicture& library) {
    if (ours.width() != library.width || ours.height() != library.height) {
        return Difference{-1, 0};
    }
    Difference difference;
    const auto words = ours.words();
    for (std::size_t i = 0; i < library.words.size(); ++i) {
        const std::uint32_t a = words.empty() ? 0 : words[i];
        const std::uint32_t b = library.words[i];
        if (a == b) {
            continue;
        }
        ++difference.pixels;
        for (int shift = 0; shift < 32; shift += 8) {
            difference.most = std::max(difference.most, std::abs(static_cast<int>((a >> shift) & 0xff) -
                                                                 static_cast<int>((b >> shift) & 0xff)));
        }
    }
    return difference;
}

bool has_ink(const LibraryPicture& library) {
    return std::any_of(library.words.begin(), library.words.end(), [](std::uint32_t word) { return word != 0; });
}

enum class Outcome { Identical, WithinTolerance, Listed, SharedRefusal, Failed };

// What one of our pictures (or our refusal) makes of the library's.
// `ours` is null where we refuse, with `refusal` saying why.
Outcome judge(const std::string& path, const Pixmap* ours, const std::string& refusal, const LibraryPicture& library,
              const char* entry) {
    const Expected* expected = expected_for(path);
    if (library.refusal) {
        if (ours == nullptr) {
            return Outcome::SharedRefusal;
        }
        ADD_FAILURE() << path << " (" << entry << "): the library refuses (" << *library.refusal << ") but we draw it";
        return Outcome::Failed;
    }
    if (ours == nullptr) {
        if (expected) {
            return Outcome::Listed;
        }
        ADD_FAILURE() << path << " (" << entry << "): we refuse what the library draws: " << refusal;
        return Outcome::Failed;
    }
    if (ours->is_blank() && has_ink(library)) {
        if (expected) {
            return Outcome::Listed;
        }
        ADD_FAILURE() << path << " (" << entry << "): blank for us, not for the library";
        return Outcome::Failed;
    }
    const Difference difference = compare(*ours, library);
    if (difference.most == 0) {
        return Outcome::Identical;
    }
    if (difference.most > 0 && difference.most <= TOLERANCE) {
        return Outcome::WithinTolerance;
    }
    if (expected) {
        return Outcome::Listed;
    }
    ADD_FAILURE() << path << " (" << entry << "): differs from the library by " << difference.most << " in "
                  << difference.pixels << " pixels (size " << ours->width() << "x" << ours->height() << " against "
                  << library.width << "x" << library.height << ")";
    return Outcome::Failed;
}

// The corpus is drawn in shards, one test each, so that the test runner spreads
// them over the cores (a sanitizer build draws several times slower).
constexpr std::size_t SHARDS = 8;

class Corpus : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Corpus, DrawingsFromDebianPackagesMatchTheLibrary) {
    std::vector<std::string> missing;
    const std::vector<Drawing> all = corpus(missing);
    if (!missing.empty()) {
        std::string names;
        for (const auto& name : missing) {
            names += " " + name;
        }
        GTEST_SKIP() << "the corpus packages are not installed (scripts/setup installs them):" << names;
    }
    ASSERT_GE(all.size(), 200u);
    std::vector<Drawing> drawings;
    for (std::size_t i = GetParam(); i < all.size(); i += SHARDS) drawings.push_back(all[i]);
    // Our font set-up (the generic families) holds for the whole process, the
    // library's own drawings included, once a drawing with text is parsed in
    // it, as the drawing processes have it: do so first, so that both draw text
    // with the same fonts.
    ASSERT_TRUE(in_process::parse_svg(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"><text/></svg>)svg").ok());

    std::map<Outcome, std::size_t> outcomes;
    // A style's layers are drawn at once: eight drawings to a style.
    constexpr std::size_t STYLE = 8;
    for (std::size_t first = 0; first < drawings.size(); first += STYLE) {
        const std::size_t end = std::min(drawings.size(), first + STYLE);
        std::vector<std::optional<std::string>> texts;
        std::vector<LibraryPicture> library;
        bool any_refused = false;
        for (std::size_t i = first; i < end; ++i) {
            const Drawing& drawing = drawings[i];
            texts.emplace_back(drawing.text);
            library.push_back(library_draw(drawing.text));
            const Result<Pixmap> whole = rasterize_fit(drawing.text, BOX_WIDTH, BOX_HEIGHT);
            any_refused = any_refused || !whole.ok();
            ++outcomes[judge(drawing.path, whole.ok() ? &*whole : nullptr, whole.ok() ? "" : whole.error(),
                             library.back(), "whole drawing")];
        }
        // The layers of a style fail together on the first failure.
        const auto layers = rasterize_layers(texts, BOX_WIDTH, BOX_HEIGHT);
        if (!layers.ok()) {
            EXPECT_TRUE(any_refused) << "the layers fail though every drawing does alone: " << layers.error();
            continue;
        }
        for (std::size_t i = first; i < end; ++i) {
            const auto& layer = (*layers)[i - first];
            ASSERT_TRUE(layer.has_value());
            judge(drawings[i].path, &*layer, "", library[i - first], "layer");
        }
    }
    std::printf(
        "corpus shard %zu of %zu: %zu drawings: %zu identical, %zu within %d, %zu listed with a reason, %zu refused by "
        "both, "
        "%zu failed\n",
        GetParam() + 1, SHARDS, drawings.size(), outcomes[Outcome::Identical], outcomes[Outcome::WithinTolerance],
        TOLERANCE, outcomes[Outcome::Listed], outcomes[Outcome::SharedRefusal], outcomes[Outcome::Failed]);
}

INSTANTIATE_TEST_SUITE_P(Shards, Corpus, ::testing::Range<std::size_t>(0, SHARDS));

}  // namespace
}  // namespace morvelant::core::svg
