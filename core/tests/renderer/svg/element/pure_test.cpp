// The element renderers' arithmetic and the frame counting, without a GPU.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "renderer/svg/element/element.h"
#include "renderer/svg/element/badge_geometry.h"
#include "renderer/svg/element/fade_timing.h"
#include "renderer/svg/element/glyph_placement.h"
#include "renderer/svg/element/rounding.h"
#include "renderer/svg/element/turn.h"

namespace morvelant::core::renderer::svg::element {
namespace {

using namespace std::chrono_literals;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();

// The id must be the prefix, one underscore and then nothing but digits, so a sign, a trailing
// letter or a longer prefix gives no number. Leading zeros are accepted, so hand_007 is 7.
// 4294967295 is the last number that fits; one more gives no number instead of wrapping to 0.
TEST(FrameNumber, DigitsAfterThePrefixThatFitIn32Bits) {
    struct Case {
        const char* id;
        std::optional<std::uint32_t> number;
    } cases[] = {
        {"hand_0", 0},
        {"hand_007", 7},
        {"hand_4294967295", U32_MAX},
        {"hand_4294967296", {}},
        {"hand_99999999999999999999999", {}},
        {"hand_", {}},
        {"hand_1a", {}},
        {"hand_+1", {}},
        {"hand_-1", {}},
        {"hands_1", {}},
        {"hand1", {}},
        {"minute_hand_2", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frame_number(c.id, "hand"), c.number) << c.id;
    }
}

std::string drawing(std::string_view body) {
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">{}</svg>)", body);
}

// The result is how many different numbers there are, not how many elements: hand_1 and hand_01
// are both 1, so three elements count as 2. Order, element type and nesting inside metadata or
// defs make no difference. A number too large for 32 bits is passed over and so leaves no gap,
// which is why hand_0 with hand_99999999999 counts as 1. When there is a gap, the error names the
// lowest missing frame.
TEST(CountFrames, NumbersFromZeroWithoutGapsWhereverTheyStand) {
    struct Case {
        std::string body;
        Result<std::uint32_t> expected;
    } cases[] = {
        {R"(<g id="hand_0"/><g id="hand_1"/><g id="hand_01"/>)", 2u},
        {R"(<g id="hand_1"/><g id="hand_0"/><rect id="hand_2"/>)", 3u},
        {R"(<metadata><g id="hand_1"/></metadata><defs><g id="hand_0"/></defs>)", 2u},
        {R"(<g id="hand_0"/><g id="hand_99999999999"/>)", 1u},
        {R"(<g id="hand_1"/><g id="hand_2"/>)",
         Err{std::string("frame hand_0 is missing: frames are numbered from 0 without gaps")}},
        {R"(<g id="hand_0"/><g id="hand_2"/>)",
         Err{std::string("frame hand_1 is missing: frames are numbered from 0 without gaps")}},
        {R"(<g id="hands_0"/><g id="hand"/>)", Err{std::string("no frames hand_0, hand_1 and on in the drawing")}},
    };
    for (const auto& c : cases) {
        const auto counted = count_frames(drawing(c.body), "hand");
        // This has to be an ASSERT: the branches below read the value or the error of both
        // results, which is only valid once they agree on which one they hold.
        ASSERT_EQ(counted.ok(), c.expected.ok()) << c.body;
        if (counted.ok()) {
            EXPECT_EQ(*counted, *c.expected) << c.body;
        } else {
            EXPECT_EQ(counted.error(), c.expected.error()) << c.body;
        }
    }
    // The g element is never closed, so the parser's own error has to come through instead of a
    // count of 1.
    const auto broken = count_frames("<svg><g id='hand_0'></svg>", "hand");
    ASSERT_FALSE(broken.ok());
    EXPECT_TRUE(broken.error().starts_with("Failed to parse SVG: ")) << broken.error();
}

// A float outside the range of the integer type must not be cast directly, as that is undefined in
// C++; NaN and negative values therefore give 0 and large ones the last index. 4294967296 is one
// past the 32-bit range, so it saturates and then stops at count - 1, here U32_MAX - 1. A count of
// 0 also gives 0, which is no valid index into an empty set, so callers have to handle that case
// themselves.
TEST(PickIndex, TruncatesSaturatesAndStopsAtTheLast) {
    struct Case {
        float value;
        std::uint32_t count;
        std::uint32_t index;
    } cases[] = {
        {2.9f, 3, 2},
        {-1.0f, 3, 0},
        {-0.5f, 3, 0},
        {NaN, 3, 0},
        {12.0f, 10, 9},
        {1e20f, 10, 9},
        {4294967296.0f, U32_MAX, U32_MAX - 1},
        {0.0f, 0, 0},
        {5.0f, 0, 0},
        {0.99f, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pick_index(c.value, c.count), c.index) << c.value << " of " << c.count;
    }
}

// Copies the 80 bytes out as 20 floats, 16 for the matrix and 4 after it. Reading them through a
// cast pointer would break the aliasing and alignment rules.
std::array<float, 20> floats_of(const std::array<std::byte, 80>& bytes) {
    std::array<float, 20> floats;
    std::memcpy(floats.data(), bytes.data(), bytes.size());
    return floats;
}

TEST(RotateUniform, TheTurnInTheUpperLeftIdentityElsewhereThenPivotAndAspect) {
    // Columns of the matrix: (cos a, -sin a), (sin a, cos a) with a = -degrees in radians.
    struct Case {
        float degrees;
        float cos_a;
        float minus_sin_a;
    } cases[] = {{0.0f, 1.0f, 0.0f}, {90.0f, 0.0f, 1.0f}, {-90.0f, 0.0f, -1.0f}, {180.0f, -1.0f, 0.0f}};
    for (const auto& c : cases) {
        // For 90 degrees a is -90, so cos a is 0 and -sin a is 1: f[0] is 0, f[1] is 1, f[4] is -1
        // and f[5] is 0.
        const auto f = floats_of(rotate_uniform(c.degrees, {0.25f, 0.75f}, 1.375f));
        EXPECT_NEAR(f[0], c.cos_a, 1e-6f) << c.degrees;
        EXPECT_NEAR(f[1], c.minus_sin_a, 1e-6f) << c.degrees;
        EXPECT_NEAR(f[4], -c.minus_sin_a, 1e-6f) << c.degrees;
        EXPECT_NEAR(f[5], c.cos_a, 1e-6f) << c.degrees;
        // The twelve matrix entries outside the turn, then the last float of the uniform, then a
        // literal 0 that only fills the array. The two ones expected below are f[10] and f[15], on
        // the diagonal.
        const std::array<float, 14> rest{f[2],  f[3],  f[6],  f[7],  f[8],  f[9],  f[10],
                                         f[11], f[12], f[13], f[14], f[15], f[19], 0.0f};
        EXPECT_EQ(rest, (std::array<float, 14>{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0})) << c.degrees;
        EXPECT_EQ(f[16], 0.25f);
        EXPECT_EQ(f[17], 0.75f);
        EXPECT_EQ(f[18], 1.375f);
    }
    // An angle of 0 is exactly the identity.
    const auto identity = floats_of(rotate_uniform(0.0f, {0.5f, 0.5f}, 1.0f));
    // Compared without a tolerance, because the loop above would also accept a value that is off
    // by a millionth.
    EXPECT_EQ(identity[0], 1.0f);
    EXPECT_EQ(identity[1], 0.0f);
}

// The expected numbers follow from a height of 0.019 of the smaller side, rounded. For 1920 by
// 1080 that is 20.52, so 21, and the width is 21 * 582 / 100 = 122.2, so 122, with x at (1920 -
// 122) / 2 = 899. An area 972 high leaves 54 pixels below it, from 1026 on, and 1026 + (54 - 21) /
// 2 = 1042.5 rounds to 1043.
TEST(BadgeGeometry, HeightFromTheSmallerSideCentredInTheBottomMargin) {
    // A wordmark of 582 by 100 pixels.
    struct Case {
        PixelSize surface;
        std::uint32_t area_height;
        std::uint32_t height;
        float y;
        std::uint32_t width;
        float x;
    } cases[] = {
        {{1920, 1080}, 972, 21, 1043, 122, 899},                                   // a face of 90 %: margin 108
        {{1920, 1080}, 1080, 21, 1070, 122, 899},                                  // no margin: the upper half shows
        {{800, 600}, 540, 11, 580, 64, 368},      {{300, 40}, 36, 1, 39, 6, 147},  // 0.76 rounds up to 1
        {{1080, 1920}, 972, 21, 1673, 122, 479},                                   // portrait: the width decides
        {{1920, 1080}, 2000, 21, 1070, 122, 899},  // an area beyond the window leaves no margin
    };
    for (const auto& c : cases) {
        const BadgeGeometry g = badge_geometry(c.surface, c.area_height, 582, 100);
        EXPECT_EQ(g.height, c.height) << c.surface.width << "x" << c.surface.height;
        EXPECT_EQ(g.y, c.y) << c.surface.width << "x" << c.surface.height;
        EXPECT_EQ(g.width, c.width) << c.surface.width << "x" << c.surface.height;
        EXPECT_EQ(g.x, c.x) << c.surface.width << "x" << c.surface.height;
    }
    // A wordmark so narrow that its width rounds to 0 still gets a column.
    EXPECT_EQ(badge_geometry({1920, 1080}, 972, 1, 1000).width, 1u);
}

TEST(GlyphPlacement, InkCentredOnTheMarkerAndTheSetsBandOnItsHeight) {
    // The offset is half of what the drawn size leaves of the surface: (220 - 200) / 2 and (100 -
    // 80) / 2, both 10. The last argument, 45, is the middle of the set's band, shared by its
    // glyphs.
    const GlyphFrame frame = glyph_frame({220, 100}, {200, 100}, {200, 80}, 100.0f, 40.0f, 45.0f);
    EXPECT_EQ(frame.scale, 2.0f);  // the smaller of 200 / 100 and 100 / 40
    EXPECT_EQ(frame.offset, (Point{10.0f, 10.0f}));

    // Ink from 10 to 20 across: its middle 15 lands on the marker's 100.
    const GlyphMetrics wide{geometry::Rect::from_edges(10, 32, 20, 58), {8, 30}, 15, 25};
    // The marker lands at 100 * 2 + 10 = 210 across and 50 * 2 + 10 = 110 down. The picture starts
    // at 8, which is 7 left of the ink's middle, so x is 210 - 7 * 2 = 196; it starts at 30, which
    // is 15 above the band's middle, so y is 110 - 15 * 2 = 80.
    EXPECT_EQ(place_glyph({100, 50}, wide, frame), (GlyphRect{196, 80, 15, 25}));
    // A narrow glyph of the same set: same vertical place, its own ink centred.
    const GlyphMetrics narrow{geometry::Rect::from_edges(12, 36, 14, 58), {11, 30}, 5, 25};
    // The ink's middle is 13 and the picture starts at 11, so x is 210 - 2 * 2 = 206. Its own
    // vertical middle would be 47, but the band's 45 is used, which keeps digits of different
    // heights on one line.
    EXPECT_EQ(place_glyph({100, 50}, narrow, frame), (GlyphRect{206, 80, 5, 25}));
    // Halves round away from zero.
    const GlyphFrame unit = glyph_frame({10, 10}, {10, 10}, {10, 10}, 10.0f, 10.0f, 0.0f);
    EXPECT_EQ(place_glyph({0.5f, -0.5f}, {geometry::Rect::from_edges(0, 0, 0, 0), {0, 0}, 1, 1}, unit),
              (GlyphRect{1, -1, 1, 1}));
    // A drawing without area has no scale to compare: the width's is taken.
    EXPECT_TRUE(std::isinf(glyph_frame({10, 10}, {10, 10}, {10, 10}, 0.0f, 0.0f, 0.0f).scale));
}

TEST(GlyphPlacement, FarOutsideTheWindowSaturatesAndNeverWrapsRound) {
    const GlyphFrame frame = glyph_frame({200, 200}, {200, 200}, {200, 200}, 100.0f, 100.0f, 0.0f);
    const GlyphMetrics glyph{geometry::Rect::from_edges(0, 0, 10, 10), {0, 0}, 10, 10};
    const GlyphRect far = place_glyph({2e9f, 5}, glyph, frame);
    EXPECT_EQ(far.x, I32_MAX);  // 4e9 pixels
    const GlyphRect near = place_glyph({50, 50}, glyph, frame);

    // The left edge is already at the limit, so adding the width of 10 would overflow; the right
    // edge is clamped as well and the span has no width.
    EXPECT_EQ(edges_of(far), (PixelEdges{I32_MAX, 10, I32_MAX, 20}));
    // The fade quad of a change between the two spans both, to the far one's clamped edge.
    EXPECT_EQ(union_of(near, far), (PixelEdges{90, 10, I32_MAX, 110}));
    for (const auto& vertex : rect_vertices(union_of(near, far), {200, 200})) {
        EXPECT_TRUE(std::isfinite(vertex.position[0]) && std::isfinite(vertex.position[1]));
        EXPECT_GT(vertex.position[0], -1.0f - 1e-6f);  // nothing wrapped round to the left
    }
    // NaN has no integer value to convert to, so both coordinates fall back to 0.
    const GlyphRect nan = place_glyph({NaN, NaN}, glyph, frame);
    EXPECT_EQ(nan.x, 0);
    EXPECT_EQ(nan.y, 0);
}

// A glyph's picture is made smaller to fit the GPU's side and then the bytes of
// one picture (256 MiB, 8192 by 8192 pixels): a square one within a 16384 side
// is still too large to make.
TEST(GlyphPlacement, APictureIsMadeSmallerUntilTheGpuAndOnePictureTakeIt) {
    struct Case {
        double width;
        double height;
        std::uint32_t max_side;
        double factor;
    } cases[] = {
        {8192, 8192, 8192, 1.0},
        {40003, 306, 8192, 8192.0 / 40003},
        {40003, 306, 32768, 32767.0 / 40003},  // past the rasteriser's side before the GPU's
        {16038, 16038, 16384, 8192.0 / 16038},
        {16000, 9000, 16384, std::sqrt(8192.0 * 8192 / (16000.0 * 9000))},
        {100, 50, 0, 1.0 / 100},  // a side of 0 counts as 1
    };
    for (const auto& c : cases) {
        const double k = glyph_picture_factor(c.width, c.height, c.max_side);
        EXPECT_NEAR(k, c.factor, 1e-9) << c.width << "x" << c.height << " at " << c.max_side;
        // Four bytes a pixel; the small allowance covers rounding, as some rows land exactly on
        // the limit.
        EXPECT_LE(c.width * k * c.height * k * 4, 256.0 * 1024 * 1024 * (1 + 1e-9)) << c.width << "x" << c.height;
    }
}

TEST(RectVertices, TheSharedQuadsCornerOrderInClipSpace) {
    // Pixels count down from the top and clip space up from the bottom, so y is flipped: the
    // bottom edge at 25 of 50 becomes 1 - 2 * 25 / 50 = 0, and the right edge at 50 of 100 becomes
    // 0 as well.
    const auto v = rect_vertices(PixelEdges{0, 0, 50, 25}, {100, 50});
    EXPECT_EQ(v[0].position, (std::array<float, 3>{-1.0f, 0.0f, 0.0f}));  // bottom left
    EXPECT_EQ(v[1].position, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(v[2].position, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(v[3].position, (std::array<float, 3>{-1.0f, 1.0f, 0.0f}));  // top left
    EXPECT_EQ(v[0].tex_coords, (std::array<float, 2>{0.0f, 1.0f}));
    EXPECT_EQ(v[2].tex_coords, (std::array<float, 2>{1.0f, 0.0f}));
    // A side of 0 counts as 1 rather than dividing by it.
    for (const auto& vertex : rect_vertices(PixelEdges{0, 0, 1, 1}, {0, 0})) {
        EXPECT_TRUE(std::isfinite(vertex.position[0]) && std::isfinite(vertex.position[1]));
    }
}

// A fade of 0 ms is complete at once, where a plain division would give 0 / 0. The longest fade
// does not fit in 64-bit nanoseconds, so converting it to them would overflow and could end the
// fade early. At 499 of 500 ms the progress is 0.998 and the fade must still be running.
TEST(FadeProgress, ClampedToZeroToOneAndWholeForAFadeOfNoLength) {
    const auto ms = [](std::uint64_t n) { return metadata::Duration::from_millis(n); };
    const metadata::Duration longest = ms(std::numeric_limits<std::uint64_t>::max());
    struct Case {
        std::chrono::nanoseconds elapsed;
        metadata::Duration fade;
        float progress;
        bool finished;
    } cases[] = {
        {0ms, ms(500), 0.0f, false},
        {250ms, ms(500), 0.5f, false},
        {499ms, ms(500), 0.998f, false},
        {500ms, ms(500), 1.0f, true},
        {2s, ms(500), 1.0f, true},
        {-5ms, ms(500), 0.0f, false},
        {0ms, ms(0), 1.0f, true},
        {16ms, ms(0), 1.0f, true},
        {std::chrono::hours(24 * 365), longest, 0.0f, false},
        {std::chrono::nanoseconds::max(), longest, 0.0f, false},
    };
    for (const auto& c : cases) {
        const float progress = fade_progress(c.elapsed, c.fade);
        EXPECT_FALSE(std::isnan(progress));
        EXPECT_GE(progress, 0.0f);
        EXPECT_LE(progress, 1.0f);
        EXPECT_NEAR(progress, c.progress, 1e-3f) << c.elapsed.count() << "ns of " << c.fade.as_millis_saturating();
        EXPECT_EQ(fade_finished(c.elapsed, c.fade), c.finished)
            << c.elapsed.count() << "ns of " << c.fade.as_millis_saturating();
    }
    // Just past the largest nanosecond count, still not over.
    EXPECT_FALSE(fade_finished(std::chrono::nanoseconds::max(), metadata::Duration::from_millis(9'223'372'036'855)));
    // The largest nanosecond count is 9,223,372,036,854.78 ms, so a fade of ...854 ms is over and
    // one of ...855 ms is not.
    EXPECT_TRUE(fade_finished(std::chrono::nanoseconds::max(), metadata::Duration::from_millis(9'223'372'036'854)));
}

TEST(GlyphSetCache, AHolderThatFailsLeavesItPoisoned) {
    GlyphSetCache cache;
    {
        auto lock = cache.lock();
        ASSERT_TRUE(lock.ok());
        // Only the entry's presence matters here, so a null set will do; the next block finds it
        // again after a normal release.
        lock->sets().emplace("digit", nullptr);
    }
    {
        auto again = cache.lock();
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again->sets().size(), 1u);
    }
    try {
        auto lock = cache.lock();
        ASSERT_TRUE(lock.ok());
        // The lock is destroyed while the exception unwinds, before the catch is entered, and that
        // is what marks the cache as poisoned. Leaving the blocks above normally did not.
        throw std::runtime_error("out of memory half way");
    } catch (const std::runtime_error&) {}
    const auto after = cache.lock();
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), "Glyph set cache is poisoned");
}

}  // namespace
}  // namespace morvelant::core::renderer::svg::element
