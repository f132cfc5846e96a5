#include "renderer/svg/loading_emblem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <numbers>

#include "svg/drawing/raster.h"

namespace morvelant::core::renderer::svg {
namespace {

using namespace std::chrono_literals;

TEST(RingAngle, RestsThenTurnsOnceEveryCycle) {
    struct Case {
        std::chrono::nanoseconds t;
        float angle;
    } cases[] = {
        {-5s, 0}, {0ns, 0}, {299'999'999ns, 0}, {1400ms, 180},  // half a cycle after the rest
    };
    for (const auto& c : cases) EXPECT_EQ(ring_angle(c.t), c.angle) << c.t.count();
    // The start and end of a cycle are 0 up to the bisection's rounding.
    EXPECT_LT(std::fabs(ring_angle(300ms)), 1e-6f);
    EXPECT_LT(std::fabs(ring_angle(2500ms)), 1e-6f);
    EXPECT_NEAR(ring_angle(1400ms + 2200ms), 180.0f, 0.01f);
}

TEST(RingAngle, EasedSymmetricallyAndWithinATurn) {
    // Slow at both ends, fast in the middle, and the second half mirrors the first.
    const auto at = [](double phase) {
        return ring_angle(300ms + std::chrono::nanoseconds(static_cast<std::int64_t>(phase * 2.2e9)));
    };
    EXPECT_LT(at(0.1), 36.0f / 2);
    EXPECT_GT(at(0.55) - at(0.45), 36.0f * 2);
    for (double q : {0.05, 0.2, 0.35, 0.45}) EXPECT_NEAR(at(q) + at(1 - q), 360.0f, 0.01f) << q;
    float last = 0;
    for (int i = 1; i < 100; ++i) {
        const float a = at(i / 100.0);
        EXPECT_GT(a, last) << i;
        last = a;
    }
    // Hours in, the angle stays a fraction of a turn.
    const float late = ring_angle(3h + 123456789ns);
    EXPECT_GE(late, 0.0f);
    EXPECT_LE(late, 360.0f);
}

TEST(LoadingFrame, PlaceholdersBecomeShortestPlainFloats) {
    struct Case {
        float angle;
        const char* middle;
        const char* outer;
    } cases[] = {
        {ring_angle(200ms), "rotate(0 ", "rotate(-0 "},
        {180, "rotate(180 ", "rotate(-180 "},
        {123.456f, "rotate(123.456 ", "rotate(-123.456 "},
        {1e-7f, "rotate(0.0000001 ", "rotate(-0.0000001 "},
    };
    for (const auto& c : cases) {
        const std::string text = loading_frame_text(c.angle);
        EXPECT_NE(text.find(c.middle), std::string::npos) << c.middle;
        EXPECT_NE(text.find(c.outer), std::string::npos) << c.outer;
        EXPECT_EQ(text.find('{'), std::string::npos);
    }
    EXPECT_EQ(loading_frame_text(90, "{MIDDLE},{OUTER};{MIDDLE}{OUTER}{MIDDLE}"), "90,-90;90-9090");
}

// Samples of the emblem at 1080 x 1080: a point at `radius` canvas units from the
// turning centre, `clock` degrees clockwise from twelve o'clock.
struct Emblem {
    core::svg::Pixmap pixmap;
    std::array<std::uint8_t, 4> at(double radius, double clock) const {
        const double s = pixmap.width() / 1300.0;
        const double a = clock * std::numbers::pi / 180.0;
        const auto x = static_cast<std::uint32_t>(650 * s + radius * s * std::sin(a));
        const auto y = static_cast<std::uint32_t>(650 * s - radius * s * std::cos(a));
        const core::svg::Pixel p = pixmap.pixel(x, y);
        return {p.r, p.g, p.b, p.a};
    }
};

constexpr double MIDDLE = (129.9 + 158.8) / 2;
constexpr double CENTRAL = (86.6 + 115.5) / 2;
constexpr double OUTER = (173.2 + 202.0) / 2;
constexpr std::array<std::uint8_t, 4> CLEAR{0, 0, 0, 0};
constexpr std::array<std::uint8_t, 4> MIDDLE_COLOR{0x0F, 0x98, 0xB7, 255};
constexpr std::array<std::uint8_t, 4> CENTRAL_COLOR{0x00, 0xC0, 0xE8, 255};
constexpr std::array<std::uint8_t, 4> OUTER_COLOR{0x1C, 0x75, 0x92, 255};

Emblem draw(float angle) {
    auto pixmap = core::svg::rasterize_fit(loading_frame_text(angle), 1920, 1080);
    EXPECT_TRUE(pixmap.ok()) << pixmap.error();
    return {pixmap.ok() ? std::move(pixmap).value() : core::svg::Pixmap{}};
}

TEST(LoadingFrame, FitsTheWindowSquareWithThreeOpenRings) {
    const Emblem still = draw(0);
    ASSERT_EQ(still.pixmap.width(), 1080u);
    ASSERT_EQ(still.pixmap.height(), 1080u);
    EXPECT_EQ(still.at(0, 0), CLEAR);  // the centre is open
    // Each ring has its colour and a gap: middle at 345, central at 90, outer at 180 degrees.
    EXPECT_EQ(still.at(MIDDLE, 165), MIDDLE_COLOR);
    EXPECT_EQ(still.at(MIDDLE, 345), CLEAR);
    EXPECT_EQ(still.at(CENTRAL, 270), CENTRAL_COLOR);
    EXPECT_EQ(still.at(CENTRAL, 90), CLEAR);
    EXPECT_EQ(still.at(OUTER, 0), OUTER_COLOR);
    EXPECT_EQ(still.at(OUTER, 180), CLEAR);
    // Nothing near the canvas edges: the emblem spans about a third of it.
    EXPECT_EQ(still.at(260, 45), CLEAR);
}

TEST(LoadingFrame, MiddleTurnsClockwiseOuterCounterClockwiseCentralStays) {
    const Emblem turned = draw(90);
    EXPECT_EQ(turned.at(MIDDLE, 345 + 90), CLEAR);
    EXPECT_EQ(turned.at(MIDDLE, 345), MIDDLE_COLOR);
    EXPECT_EQ(turned.at(OUTER, 180 - 90), CLEAR);
    EXPECT_EQ(turned.at(OUTER, 180), OUTER_COLOR);
    EXPECT_EQ(turned.at(CENTRAL, 90), CLEAR);
    EXPECT_EQ(turned.at(CENTRAL, 270), CENTRAL_COLOR);
}

// A frame draws only the square the rings reach; centred in the window it must
// show what the whole emblem fitted into the window showed.
TEST(LoadingFrame, CropShowsTheWholeEmblemsPixels) {
    struct Box {
        std::uint32_t width, height;
    } boxes[] = {{1920, 1080}, {1366, 768}, {801, 601}, {1080, 1920}, {3840, 2160}, {90, 70}};
    const float angles[] = {0, 47.3f, 180, 301.7f};
    for (const Box& box : boxes) {
        const EmblemCrop crop = emblem_crop(box.width, box.height);
        ASSERT_LE(crop.side, crop.whole);
        // The same parity: centred in a window, both start on the same pixel grid.
        ASSERT_EQ(crop.offset * 2 + crop.side, crop.whole) << box.width << "x" << box.height;
        for (const float angle : angles) {
            SCOPED_TRACE(testing::Message() << box.width << "x" << box.height << " at " << angle);
            auto whole = core::svg::rasterize_fit(loading_frame_text(angle), box.width, box.height);
            auto part = core::svg::rasterize_fit(loading_frame_text(angle, crop.emblem), crop.side, crop.side);
            ASSERT_TRUE(whole.ok() && part.ok());
            ASSERT_EQ(whole->width(), crop.whole);
            ASSERT_EQ(whole->height(), crop.whole);
            ASSERT_EQ(part->width(), crop.side);
            ASSERT_EQ(part->height(), crop.side);
            int worst = 0;
            std::uint32_t outside_ink = 0;
            std::uint32_t off_by_more = 0;
            for (std::uint32_t y = 0; y < crop.whole; ++y) {
                for (std::uint32_t x = 0; x < crop.whole; ++x) {
                    const core::svg::Pixel w = whole->pixel(x, y);
                    const bool inside = x >= crop.offset && x < crop.offset + crop.side && y >= crop.offset &&
                                        y < crop.offset + crop.side;
                    if (!inside) {
                        outside_ink += w.a != 0;
                        continue;
                    }
                    const core::svg::Pixel p = part->pixel(x - crop.offset, y - crop.offset);
                    int off = 0;
                    for (const auto& [a, b] : {std::pair{w.r, p.r}, {w.g, p.g}, {w.b, p.b}, {w.a, p.a}}) {
                        off = std::max(off, std::abs(int{a} - int{b}));
                    }
                    worst = std::max(worst, off);
                    off_by_more += off > 1;
                }
            }
            EXPECT_EQ(outside_ink, 0u);
            // cairo flattens a curve a little differently at another origin:
            // a few edge pixels of a large emblem may differ by several levels.
            EXPECT_LE(off_by_more, 16u);
            EXPECT_LE(worst, 8);
        }
    }
}

TEST(LoadingFrame, CropOfABoxWithNoAreaIsEmpty) {
    for (const auto& [w, h] : {std::pair{0u, 1080u}, {1920u, 0u}}) {
        const EmblemCrop crop = emblem_crop(w, h);
        EXPECT_EQ(crop.side, 0u);
        EXPECT_EQ(crop.whole, 0u);
    }
}

}  // namespace
}  // namespace morvelant::core::renderer::svg
