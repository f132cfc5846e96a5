// The system fonts: attached only to texts with text elements, loaded once per
// process however many threads ask (the drawing processes inherit the service's
// load; here the library draws in this process), and used to lay out glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "pixels.h"
#include "svg/fonts.h"
#include "svg/in_process.h"
#include "svg/drawing/raster.h"

namespace morvelant::core::svg {
namespace {

constexpr const char* SHAPES = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="40">
    <rect width="100" height="40" fill="#123456"/></svg>)";

std::string text_svg(const std::string& family) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="40">)"
           R"(<text x="4" y="30" font-size="24" font-family=")" +
           family + R"(" fill="#fff">Hg 12:34</text></svg>)";
}

std::size_t font_records(const log::Capture& capture) {
    const auto messages = capture.messages();
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [](const std::string& m) {
        return m.rfind("Loaded system fonts: ", 0) == 0 && m.size() > 27 && m.substr(m.size() - 6) == " faces";
    }));
}

// Runs in a fresh process, so the fonts are loaded there for the first time.
[[noreturn]] void load_sequence() {
    auto fail = [](const char* why) {
        std::fprintf(stderr, "%s\n", why);
        std::_Exit(1);
    };
    log::Capture capture(log::parse_filter("morvelant_core::svg::raster=debug"));

    auto shapes = in_process::rasterize_fit(SHAPES, 100, 40);
    if (!shapes.ok() || pixels::alpha(*shapes, 50, 20) != 255) fail("shapes not drawn");
    if (!in_process::parse_svg(SHAPES).ok()) fail("shapes not parsed");
    if (font_records(capture) != 0) fail("fonts loaded for a drawing without text");

    // Several threads need the fonts at the same moment: one load, one record.
    std::vector<std::thread> threads;
    std::vector<int> inked(4, 0);
    for (std::size_t i = 0; i < inked.size(); ++i) {
        threads.emplace_back([&inked, i] {
            auto pixmap = in_process::rasterize_fit(text_svg("sans-serif"), 200, 40);
            inked[i] = pixmap.ok() ? static_cast<int>(pixels::inked_pixels(*pixmap)) : -1;
        });
    }
    for (auto& thread : threads) thread.join();
    if (std::any_of(inked.begin(), inked.end(), [&](int n) { return n <= 0 || n != inked[0]; })) {
        fail("text not drawn alike on every thread");
    }
    if (font_records(capture) != 1) fail("not exactly one font record after the threads");

    // A mention inside a comment attaches the fonts as well; they are not reloaded.
    auto commented = in_process::parse_svg(R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"><!-- <text --></svg>)");
    if (!commented.ok()) fail("commented text not parsed");
    if (font_records(capture) != 1) fail("fonts loaded twice");
    if (system_fonts() != system_fonts()) fail("not one shared database");
    if (system_fonts()->face_count() == 0) fail("no faces");
    std::_Exit(0);
}

TEST(SystemFonts, LoadedOnceAndOnlyForTextsWithText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(load_sequence(), ::testing::ExitedWithCode(0), "");
}

TEST(SystemFonts, EveryGenericFamilyLaysOutGlyphs) {
    for (const char* family : {"serif", "sans-serif", "cursive", "fantasy", "monospace"}) {
        SCOPED_TRACE(family);
        auto pixmap = rasterize_fit(text_svg(family), 200, 40);
        ASSERT_TRUE(pixmap.ok()) << pixmap.error();
        EXPECT_GT(pixels::inked_pixels(*pixmap), 100u);
    }
}

TEST(SystemFonts, TextsWithTspanOnlyGetThemToo) {
    auto pixmap = rasterize_fit(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="40">
        <switch><tspan/></switch><text x="4" y="30" font-size="24" fill="#fff">Hg</text></svg>)",
                                100, 40);
    ASSERT_TRUE(pixmap.ok()) << pixmap.error();
    EXPECT_GT(pixels::inked_pixels(*pixmap), 50u);
}

}  // namespace
}  // namespace morvelant::core::svg
