// The renderer's pure rules: the sizes its layers are rasterised at, when a
// resize acts, the next deadline, the fade's progress and the loading pace.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "renderer/pipelines/texture.h"
#include "renderer/svg/background_jobs.h"
#include "renderer/svg/crossfade.h"
#include "renderer/svg/frame_rules.h"
#include "renderer/svg/loading_indicator.h"

namespace morvelant::core::renderer::svg {
namespace {

using namespace std::chrono_literals;

// The area is each side times the fraction, rounded, and the preview is a third of the area with
// the remainder dropped. Both are raised to at least 1 a side, so no later step meets a texture of
// no size. For 1920 by 1080 at 0.9 that gives 1728 by 972, then 576 by 324. A fraction that is not
// a number ends at 1 by 1 too.
TEST(Sizes, AreaAndPreviewOfAWindow) {
    struct Case {
        PixelSize surface;
        float fraction;
        PixelSize area;
        PixelSize preview;
    } cases[] = {
        {{1920, 1080}, 0.9f, {1728, 972}, {576, 324}},
        {{3840, 2160}, 0.9f, {3456, 1944}, {1152, 648}},
        {{2, 2}, 1.0f, {2, 2}, {1, 1}},  // 2 / 3 is 0, raised to 1
        {{1, 1}, 0.9f, {1, 1}, {1, 1}},
        {{1, 1}, 0.1f, {1, 1}, {1, 1}},  // 0.1 rounds to 0, raised to 1
        {{5, 7}, 0.5f, {3, 4}, {1, 1}},  // halves away from zero
        {{0, 600}, 0.9f, {1, 540}, {1, 180}},
        {{4294967295u, 10}, 1.0f, {4294967295u, 10}, {1431655765u, 3}},  // saturated
        {{100, 100}, std::numeric_limits<float>::quiet_NaN(), {1, 1}, {1, 1}},
    };
    for (const auto& c : cases) {
        const PixelSize area = area_size(c.surface, c.fraction);
        EXPECT_EQ(area, c.area) << c.surface.width << "x" << c.surface.height << " at " << c.fraction;
        // The preview is taken from the area, not from the surface: a surface 0 wide has an area 1
        // wide, and its third is raised to 1 again.
        EXPECT_EQ(preview_size(area), c.preview) << c.surface.width << "x" << c.surface.height;
    }
}

TEST(Sizes, TheDrawingFittedIntoTheArea) {
    const core::svg::LayerTexts layers{
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="550" height="400"><rect width="5" height="5"/></svg>)"};
    // The area is 1728 by 972. Its height limits the scale, 972 / 400 = 2.43 against 1728 / 550 =
    // 3.14, and 550 * 2.43 = 1336.5 gives a width of 1336.
    const auto drawn = fitted_drawn_size(layers, area_size({1920, 1080}, 0.9f));
    ASSERT_TRUE(drawn.ok()) << drawn.error();
    EXPECT_EQ(*drawn, (PixelSize{1336, 972}));

    // The element is never closed, so the text does not parse; the failure comes back as an error
    // value with a fixed prefix.
    const auto rejected = fitted_drawn_size({std::string("<svg xmlns=\"http://www.w3.org/2000/svg\">")}, {10, 10});
    ASSERT_FALSE(rejected.ok());
    EXPECT_TRUE(rejected.error().starts_with("Failed to parse SVG: ")) << rejected.error();
}

TEST(Sizes, BoxesPastTheLargestTextureAreCutAndKeepTheAspect) {
    // Each side is capped by itself, so a 20:9 box turns square. Only the fit that follows
    // restores the drawing's proportions.
    EXPECT_EQ(pipelines::texture_capped({20000, 9000}, 8192), (PixelSize{8192, 8192}));
    EXPECT_EQ(pipelines::texture_capped({1728, 972}, 8192), (PixelSize{1728, 972}));
    // A 550 by 400 drawing fitted into the cut box keeps its aspect.
    const auto fitted = core::svg::fit_size(550, 400, 8192, 8192);
    EXPECT_EQ(fitted.width, 8192u);
    // 400 * 8192 / 550 is 5957.8, and the fraction is dropped, so the picture never grows past the
    // box.
    EXPECT_EQ(fitted.height, 5957u);
}

// A side of 0 is ignored even when the other side equals the configured one, as with 800 by 0.
// Otherwise one differing side is enough to apply the resize.
TEST(Resize, ActsOnlyOnANewSizeWithArea) {
    gpu::SurfaceConfiguration config;
    config.width = 800;
    config.height = 600;
    struct Case {
        std::uint32_t w, h;
        ResizeStep step;
    } cases[] = {
        {0, 600, ResizeStep::Ignore},      {800, 0, ResizeStep::Ignore},  {0, 0, ResizeStep::Ignore},
        {800, 600, ResizeStep::Unchanged}, {801, 600, ResizeStep::Apply}, {1, 1, ResizeStep::Apply},
    };
    for (const auto& c : cases) EXPECT_EQ(resize_step(c.w, c.h, config), c.step) << c.w << "x" << c.h;
}

// An element renderer that only says whether it animates.
class Animating final : public element::ElementRenderer {
public:
    explicit Animating(bool animating) : animating_(animating) {}
    Status prepare(const element::PrepareContext&) override { return {}; }
    Status upload(const element::UploadContext&) override { return {}; }
    void update(const gpu::Queue&, const ClockTime&) override {}
    void draw(gpu::RenderPass&, const ClockTime&) override {}
    // The one answer that differs between instances; the rest are fixed stubs the interface
    // requires.
    bool is_animating() const override { return animating_; }
    bool uses_dynamic_pipeline() const override { return false; }
    element::Footprint footprint() const override { return {}; }

private:
    bool animating_;
};

TEST(NextDeadline, SixteenMillisecondsAfterTheFrameWhileSomethingMoves) {
    const Instant last = Instant{} + 5s;
    element::ElementRenderers still;
    still.push_back(std::make_unique<Animating>(false));
    element::ElementRenderers moving;
    moving.push_back(std::make_unique<Animating>(false));
    // The moving element stands second, so a rule that asked only the first would be caught.
    moving.push_back(std::make_unique<Animating>(true));

    EXPECT_EQ(next_deadline(last, false, {}), std::nullopt);
    EXPECT_EQ(next_deadline(last, false, still), std::nullopt);
    // The flag alone sets a deadline, though no element moves.
    EXPECT_EQ(next_deadline(last, true, still), last + 16ms);
    EXPECT_EQ(next_deadline(last, false, moving), last + 16ms);
}

// Opacity is 1 minus elapsed / duration, held within 0 and 1: 250 of 1000 ms leaves 0.75. The fade
// is over once elapsed reaches the duration, so 0 of 0 is already over while 999 of 1000 is not.
TEST(CrossfadeProgress, FallsFromOneToZeroAndSaturatesForHugeFades) {
    const auto ms = [](std::uint64_t v) { return Duration::from_millis(v); };
    struct Case {
        std::chrono::nanoseconds elapsed;
        Duration duration;
        float opacity;
        bool over;
    } cases[] = {
        {0ns, ms(0), 0.0f, true},  // drawn once at 0, dropped the next frame
        {0ns, ms(1000), 1.0f, false},
        {250ms, ms(1000), 0.75f, false},
        {999ms, ms(1000), 0.001f, false},
        {1000ms, ms(1000), 0.0f, true},
        {5s, ms(1000), 0.0f, true},
        {-3ms, ms(1000), 1.0f, false},  // a clock read before the start
        {-1s, ms(1000), 1.0f, false},
        {1s, ms(std::numeric_limits<std::uint64_t>::max()), 1.0f, false},  // no end in sight
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(crossfade_opacity_after(c.elapsed, c.duration), c.opacity, 1e-5f) << c.elapsed.count();
        EXPECT_EQ(crossfade_over(c.elapsed, c.duration), c.over) << c.elapsed.count();
    }
    // 2^64 - 1 ms is past any nanosecond count: never over, and the opacity stays
    // in 0..1 even after the longest elapsed time a clock can give.
    const Duration longest = ms(std::numeric_limits<std::uint64_t>::max());
    // About 292 years, or 9.2e12 ms, still a vanishing share of a fade of 1.8e19 ms. Turning that
    // duration into 64-bit nanoseconds would overflow.
    const auto forever = std::chrono::nanoseconds::max();
    EXPECT_FALSE(crossfade_over(forever, longest));
    const std::chrono::nanoseconds elapsed_times[] = {0ns, 1s, std::chrono::hours(24 * 365 * 100), forever};
    for (auto elapsed : elapsed_times) {
        const float o = crossfade_opacity_after(elapsed, longest);
        EXPECT_GE(o, 0.0f);
        EXPECT_LE(o, 1.0f);
        EXPECT_FALSE(std::isnan(o));
    }
    // Half the maximum fits a signed 64-bit count of milliseconds but not of nanoseconds, so it
    // tests another overflow. The share elapsed is about 1e-6, which leaves the opacity near 1.
    EXPECT_NEAR(crossfade_opacity_after(forever, ms(std::numeric_limits<std::uint64_t>::max() / 2)), 1.0f, 1e-3f);
}

TEST(LoadingPace, AFrameAtMostEverySixteenMilliseconds) {
    const Instant last = Instant{} + 1s;
    // With no frame drawn yet, one is due at once.
    EXPECT_TRUE(loading_frame_due(std::nullopt, last));
    EXPECT_FALSE(loading_frame_due(last, last));
    EXPECT_FALSE(loading_frame_due(last, last + 10ms));
    // One nanosecond short is still too early, while exactly 16 ms is due: the bound is inclusive
    // and the gap is not rounded up.
    EXPECT_FALSE(loading_frame_due(last, last + 15999999ns));
    EXPECT_TRUE(loading_frame_due(last, last + 16ms));
    EXPECT_TRUE(loading_frame_due(last, last + 1h));
}

}  // namespace
}  // namespace morvelant::core::renderer::svg
