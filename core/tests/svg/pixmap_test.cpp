// Pixmaps without the SVG library: their layout, their limits and the ink scan.
#include "svg/pixmap.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <string>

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
        EXPECT_EQ(bad.error(),
                  "a pixmap of " + std::to_string(w) + " by " + std::to_string(h) + " pixels cannot be made");
    }
}

// Sides within cairo's limit can still ask for gigabytes: a few bytes of face
// name a group of 30000 by 30000 units.
TEST(Pixmap, BytesAreBoundedAsWellAsSides) {
    struct Case {
        std::uint64_t width, height;
        bool made;
    };
    const Case cases[] = {
        {8192, 8192, true},     // exactly the bound
        {7680, 4320, true},     // a full 8K frame
        {8193, 8192, false},    // one column past it
        {30000, 30000, false},  // 3.6 GB
        {MAX_PIXMAP_SIDE, MAX_PIXMAP_SIDE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " by " + std::to_string(c.height));
        const std::string error =
            "a pixmap of " + std::to_string(c.width) + " by " + std::to_string(c.height) + " pixels cannot be made";
        Result<Pixmap> both[] = {make_pixmap(c.width, c.height), make_blank_pixmap(c.width, c.height)};
        for (const auto& made : both) {
            EXPECT_EQ(made.ok(), c.made);
            if (!made.ok()) {
                EXPECT_EQ(made.error(), error);
            }
        }
    }
}

TEST(Pixmap, HoldsCairosWordsAndReadsThemAsRgba) {
    Pixmap p = make_pixmap(3, 2).value();
    EXPECT_FALSE(p.is_blank());
    ASSERT_EQ(p.words().size(), 6u);
    EXPECT_EQ(p.pixel(2, 1), (Pixel{0, 0, 0, 0}));  // fresh memory is transparent
    // Alpha in the top byte, then red, green, blue; premultiplied as cairo keeps them.
    p.words()[1 * 3 + 2] = 0x80402010u;
    EXPECT_EQ(p.pixel(2, 1), (Pixel{0x40, 0x20, 0x10, 0x80}));
    EXPECT_EQ(p.pixel(3, 1), (Pixel{}));  // outside
    const auto bytes = p.bytes();
    ASSERT_EQ(bytes.size(), 24u);
    const std::size_t at = (1 * 3 + 2) * 4;
    if constexpr (std::endian::native == std::endian::little) {
        // What GL_BGRA with GL_UNSIGNED_INT_8_8_8_8_REV reads.
        EXPECT_EQ((std::array{bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]}),
                  (std::array<std::uint8_t, 4>{0x10, 0x20, 0x40, 0x80}));
    }
}

TEST(Pixmap, BlankOnesHaveASizeButNoMemory) {
    const Pixmap p = make_blank_pixmap(5, 3).value();
    EXPECT_TRUE(p.is_blank());
    EXPECT_EQ(p.width(), 5u);
    EXPECT_EQ(p.height(), 3u);
    EXPECT_TRUE(p.bytes().empty());
    EXPECT_TRUE(p.words().empty());
    EXPECT_EQ(p.pixel(1, 1), (Pixel{}));
    EXPECT_FALSE(ink_box(p, 1).has_value());
    const Pixmap none;
    EXPECT_TRUE(none.is_blank());
    EXPECT_EQ(none.width(), 0u);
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
