// What a frame drawn in part redraws: the old and new rectangles of the moving
// parts whose footprints changed, or the whole when that cannot be told.

#include <gtest/gtest.h>

#include "renderer/svg/kept_frame.h"

#include "gl_harness.h"
#include "log/log.h"

namespace morvelant::core::renderer::svg {
namespace {

using element::Footprint;

Footprint at(PixelRect rect, float angle = 0.0f, std::uint32_t index = 0) { return {rect, index, angle, true}; }

TEST(ChangedRegion, CoversWhereChangedPartsWereAndAreAndNothingElse) {
    const Footprint hour = at({100, 100, 50, 10}, 90.0f);
    const Footprint second = at({100, 20, 10, 90}, 0.0f);
    const Footprint badge = at({80, 400, 60, 12});
    const Footprint unknown{std::nullopt, 0, 0.0f, false};
    const struct {
        const char* name;
        std::vector<Footprint> before, after;
        std::optional<PixelRect> region;
    } cases[] = {
        {"nothing moved", {hour, second, badge}, {hour, second, badge}, PixelRect{}},
        {"the second hand turned in place",
         {hour, second, badge},
         {hour, at({100, 20, 10, 90}, 6.0f), badge},
         PixelRect{100, 20, 10, 90}},
        {"the second hand moved", {hour, second}, {hour, at({105, 30, 80, 40}, 90.0f)}, PixelRect{100, 20, 85, 90}},
        {"two parts moved",
         {hour, second},
         {at({100, 100, 60, 10}, 91.0f), at({100, 20, 12, 90}, 6.0f)},
         PixelRect{100, 20, 60, 90}},
        {"a frame of a sequence changed",
         {at({5, 5, 10, 10}, 0, 3)},
         {at({5, 5, 10, 10}, 0, 4)},
         PixelRect{5, 5, 10, 10}},
        {"a part that drew nothing now draws",
         {at({}), Footprint{}},
         {at({}), at({40, 40, 4, 4})},
         PixelRect{40, 40, 4, 4}},
        {"a part stops drawing", {second}, {Footprint{}}, PixelRect{100, 20, 10, 90}},
        {"an unknown footprint", {hour, unknown}, {hour, unknown}, std::nullopt},
        {"another number of parts", {hour}, {hour, second}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(changed_region(c.before, c.after), c.region) << c.name;
    }
}

class KeptFrameOnGpu : public gpu::testing::GpuTest {};

// A window wider than the GPU's largest texture: its picture cannot be kept, and
// every frame is drawn whole. Making it is tried once per size, not every frame.
TEST_F(KeptFrameOnGpu, APictureTooLargeToKeepIsTriedOnceASizeWithOneWarning) {
    const PixelSize too_wide{gl().device().limits().max_texture_dimension_2d + 1, 2};
    const PixelSize fits{64, 48};
    KeptFrame kept;
    const auto plan = [&](PixelSize drawable) {
        return kept.plan(gl().device(), gpu::TextureFormat::Rgba8Unorm, drawable, {}, false,
                         KeptFrame::Keeper::Texture);
    };
    log::Capture capture(log::parse_filter("morvelant_core::renderer=warn"));
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(plan(too_wide).ok());
        EXPECT_TRUE(kept.last_whole());
    }
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_TRUE(capture.messages()[0].starts_with("Frames will be drawn whole: the picture on screen cannot be kept: "))
        << capture.messages()[0];

    // Another size is kept: its second frame draws only what changed, here nothing.
    ASSERT_TRUE(plan(fits).ok());
    auto second = plan(fits);
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(second->whole);
    EXPECT_TRUE(second->region.empty());

    // Back at the size that cannot be kept: tried again, once.
    EXPECT_FALSE(plan(too_wide).ok());
    EXPECT_FALSE(plan(too_wide).ok());
    EXPECT_EQ(capture.messages().size(), 2u);
}

}  // namespace
}  // namespace morvelant::core::renderer::svg
