// RGB and OKLCH conversions and the blends behind mix, darken and lighten.
#include "color/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvelant::color {
namespace {

TEST(Oklch, KnownColours) {
    // Lightness runs from 0 to 1 and hue is in radians: 0.51023 is about 29.2 degrees.
    const Oklch red = rgb_to_oklch({255, 0, 0});
    EXPECT_NEAR(red.l, 0.62796, 1e-5);
    EXPECT_NEAR(red.c, 0.25768, 1e-5);
    EXPECT_NEAR(red.h, 0.51023, 1e-5);
    const Oklch white = rgb_to_oklch({255, 255, 255});
    EXPECT_NEAR(white.l, 1.0, 1e-4);
    EXPECT_LT(white.c, 0.000001);
    const Oklch black = rgb_to_oklch({0, 0, 0});
    // Black is compared exactly: it has no hue of its own, so chroma and hue must come out as
    // plain zeros and not as rounding noise.
    EXPECT_EQ(black.l, 0);
    EXPECT_EQ(black.c, 0);
    EXPECT_EQ(black.h, 0);
}

TEST(Oklch, RoundTripGivesEveryColourBack) {
    int wrong = 0;
    // Steps of 3 include both 0 and 255, giving 86 values per channel and 636,056 colours. Misses
    // are counted and checked once at the end, so a broken conversion gives one failure and not
    // thousands.
    for (int r = 0; r < 256; r += 3) {
        for (int g = 0; g < 256; g += 3) {
            for (int b = 0; b < 256; b += 3) {
                const Rgb c{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
                if (oklch_to_rgb(rgb_to_oklch(c)) != c) ++wrong;
            }
        }
    }
    for (int v = 0; v < 256; ++v) {
        const auto x = static_cast<std::uint8_t>(v);
        for (const Rgb c : {Rgb{x, 0, 0}, Rgb{0, x, 0}, Rgb{0, 0, x}, Rgb{x, x, x}, Rgb{x, 255, 0}, Rgb{255, x, 255}}) {
            if (oklch_to_rgb(rgb_to_oklch(c)) != c) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Oklch, BringsColoursOutsideSrgbInside) {
    EXPECT_EQ(oklch_to_rgb({0.7, 0.4, 2}), (Rgb{157, 169, 0}));
    EXPECT_EQ(oklch_to_rgb({1.2, 0.4, 2}), (Rgb{255, 255, 255}));
    EXPECT_EQ(oklch_to_rgb({-1, 0.4, 2}), (Rgb{0, 0, 0}));
    // A negative or NaN chroma is taken as zero, which leaves a grey, while a NaN lightness or hue
    // gives black.
    EXPECT_EQ(oklch_to_rgb({0.5, -3, 1}), oklch_to_rgb({0.5, 0, 1}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(oklch_to_rgb({0.5, nan, 1}), oklch_to_rgb({0.5, 0, 1}));
    EXPECT_EQ(oklch_to_rgb({nan, 0.1, 1}), (Rgb{0, 0, 0}));
    EXPECT_EQ(oklch_to_rgb({0.5, 0.1, nan}), (Rgb{0, 0, 0}));
    EXPECT_EQ(oklch_to_rgb({0.5, std::numeric_limits<double>::infinity(), 1}).r, oklch_to_rgb({0.5, 0, 1}).r);
}

TEST(BlendColor, SharesAndRounding) {
    const Rgb pair[] = {{0, 0, 0}, {255, 255, 255}};
    // Half of 255 is 127.5, which rounds up to 128. Shares outside 0 to 1 are held to that range,
    // so 1e300 gives the second colour and minus infinity the first.
    EXPECT_EQ(blend_color(ColorFunction::Mix, pair, 0.5), (Rgb{128, 128, 128}));
    EXPECT_EQ(blend_color(ColorFunction::Mix, pair, 1e300), (Rgb{255, 255, 255}));
    EXPECT_EQ(blend_color(ColorFunction::Mix, pair, -std::numeric_limits<double>::infinity()), (Rgb{0, 0, 0}));
    const Rgb one[] = {{32, 64, 160}};
    // Each channel moves half of the way to 255: 32 + 223 / 2 = 143.5, which becomes 144.
    EXPECT_EQ(blend_color(ColorFunction::Lighten, one, 0.5), (Rgb{144, 160, 208}));
    EXPECT_EQ(blend_color(ColorFunction::Darken, one, 1), (Rgb{0, 0, 0}));
}

}  // namespace
}  // namespace morvelant::color
