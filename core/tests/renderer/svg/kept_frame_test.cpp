// What a frame drawn in part redraws: the old and new rectangles of the moving
// parts whose footprints changed, or the whole when that cannot be told.

#include <gtest/gtest.h>

#include "renderer/svg/kept_frame.h"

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

}  // namespace
}  // namespace morvelant::core::renderer::svg
