/*
 * Feeds fixed values to the platform layer's decision functions and compares what comes back, with
 * no display or event loop involved. The inputs cover wait lengths, preview parent ids, the
 * server's answer about a parent, and desktop scale. The tests share no state, so they can run in
 * any order.
 */
#include "platform/rules.h"

#include <gtest/gtest.h>

#include <climits>

namespace morvelant::core::platform {
namespace {

using namespace std::chrono_literals;

TEST(WaitTimeout, RoundsUpToWholeMillisecondsSoTheLoopNeverWakesEarly) {
    const window::Instant now{std::chrono::hours(1000)};
    struct Case {
        std::optional<window::Instant> wake;
        int expected;
    };
    // The last row is 30 days, 2,592,000,000 ms, which is past INT_MAX (2,147,483,647), so the
    // result must be clamped; a wrapped negative value could read as the endless wait of -1.
    const Case cases[] = {
        {std::nullopt, -1},  // nothing to wake for: wait for an event
        {now - 5ms, 0},      // overdue
        {now, 0},            // due
        {now + 1ns, 1},      // a sliver is a whole millisecond, not 0 (a spin)
        {now + 999us, 1},
        {now + 1ms, 1},
        {now + 1001us, 2},
        {now + 16ms + 400us, 17},
        {now + std::chrono::hours(24 * 30), INT_MAX},  // beyond an int's milliseconds
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wait_timeout_ms(now, c.wake), c.expected)
            << (c.wake ? std::to_string((*c.wake - now).count()) + " ns" : "none");
    }
}

TEST(PreviewParent, OnlyNumbersThatFitAnXWindowIdAreTried) {
    EXPECT_EQ(x11_window_id(0).error(), "0 is not a window");
    EXPECT_EQ(x11_window_id(1ull << 32).error(), "4294967296 is not an X11 window id (it does not fit in 32 bits)");
    // The range check has to come before narrowing: cut to 32 bits, this value would become
    // 0xffffffff, which is accepted below.
    EXPECT_FALSE(x11_window_id(UINT64_MAX).ok());
    EXPECT_EQ(*x11_window_id(1), 1u);
    EXPECT_EQ(*x11_window_id(0xffffffffull), 0xffffffffu);
}

TEST(PreviewParent, TheServersAnswerDecidesWhetherAPreviewCanBeDrawn) {
    struct Case {
        ParentQuery query;
        std::optional<window::PixelSize> size;
        std::string error;
    };
    // The input-only row has no error text and a usable size, so the flag alone must cause the
    // refusal.
    const Case cases[] = {
        {{0x1a00003, "", false, {640, 480}}, window::PixelSize{640, 480}, ""},
        {{0x1a00003, "BadWindow (invalid Window parameter)", false, {}},
         std::nullopt,
         "0x1a00003 is not a window on this display: BadWindow (invalid Window parameter)"},
        {{0x200001, "", true, {640, 480}}, std::nullopt, "0x200001 is an input-only window and cannot be drawn in"},
    };
    for (const auto& c : cases) {
        const auto result = parent_client_size(c.query);
        // An empty size marks a row that must fail, and only then is the error text compared.
        if (c.size) {
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(*result, *c.size);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

TEST(ScaleFactor, ComesFromXftDpiAndFallsBackToOne) {
    struct Case {
        const char* resources;
        double expected;
    };
    // The factor is the dpi divided by 96, so 144 gives 1.5. Zero, negative and non-numeric values
    // count as no setting and give 1.
    const Case cases[] = {
        {"", 1.0},
        {"Xft.antialias:\t1\n", 1.0},
        {"Xft.dpi:\t96\n", 1.0},
        {"Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 2.0},
        {"Xft.dpi: 144", 1.5},
        {"*dpi:\t120\n", 1.25},  // a wildcard resource covers Xft.dpi too
        {"Xft.dpi:\t0\n", 1.0},
        {"Xft.dpi:\t-96\n", 1.0},
        {"Xft.dpi:\tlarge\n", 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(scale_factor_from_resources(c.resources), c.expected) << c.resources;
    }
}

}  // namespace
}  // namespace morvelant::core::platform
