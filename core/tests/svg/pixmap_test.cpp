// Pixmaps without the SVG library: their limits and the ink scan.
#include "svg/pixmap.h"

#include <gtest/gtest.h>

namespace morvelant::core::svg {
namespace {

TEST(Pixmap, SidesFromOneToTheSurfaceLimit) {
    auto smallest = make_pixmap(1, 1);
    ASSERT_TRUE(smallest.ok()) << smallest.error();
    EXPECT_EQ(smallest->bytes().size(), 4u);
    auto widest = make_pixmap(MAX_PIXMAP_SIDE, 1);
    ASSERT_TRUE(widest.ok()) << widest.error();
    EXPECT_EQ(widest->bytes().size(), std::size_t{MAX_PIXMAP_SIDE} * 4);
    for (const auto& [w, h] : {std::pair<std::uint64_t, std::uint64_t>{0, 5}, {5, 0}, {MAX_PIXMAP_SIDE + 1, 1}}) {
        auto bad = make_pixmap(w, h);
        ASSERT_FALSE(bad.ok());
        EXPECT_EQ(bad.error(), "a pixmap of " + std::to_string(w) + " by " + std::to_string(h) + " pixels cannot be made");
    }
}

TEST(Pixmap, InkIsTheBoxOfThePixelsAtTheThreshold) {
    Pixmap p = make_pixmap(6, 4).value();
    auto set_alpha = [&](std::uint32_t x, std::uint32_t y, std::uint8_t a) {
        p.words()[y * p.width() + x] = std::uint32_t{a} << 24;
    };
    EXPECT_FALSE(ink_box(p, 16).has_value());
    set_alpha(1, 2, 15);  // faint: below the threshold
    EXPECT_FALSE(ink_box(p, 16).has_value());
    set_alpha(4, 1, 16);
    set_alpha(2, 3, 255);
    const auto box = ink_box(p, 16);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->left, 2u);
    EXPECT_EQ(box->top, 1u);
    EXPECT_EQ(box->right, 5u);
    EXPECT_EQ(box->bottom, 4u);
    const auto faint = ink_box(p, 1);
    ASSERT_TRUE(faint.has_value());
    EXPECT_EQ(faint->left, 1u);
}

}  // namespace
}  // namespace morvelant::core::svg
