// PNG decoding and scaling through cairo.

#include "svg/image.h"

#include <gtest/gtest.h>

#include <vector>

#include "pixels.h"

namespace morvelant::core::svg {
namespace {

using pixels::pixel;
using pixels::Rgba;

// 2 by 2, straight alpha: opaque red, half-transparent blue; invisible green,
// opaque white.
const std::vector<std::uint8_t> TWO_BY_TWO{
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x42, 0x0d, 0x10, 0x0a, 0x08, 0x00, 0x3f, 0xd7, 0x08,
    0x79, 0x13, 0xcb, 0xdf, 0x1e, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Premultiplied means each colour channel is already scaled by alpha, which is how cairo keeps
// pixels.
TEST(DecodePng, PixelsComePremultipliedAtTheImagesOwnSize) {
    const auto image = decode_png(TWO_BY_TWO);
    ASSERT_TRUE(image.ok()) << image.error();
    ASSERT_EQ(image->width(), 2u);
    ASSERT_EQ(image->height(), 2u);
    EXPECT_EQ(pixel(*image, 0, 0), (Rgba{255, 0, 0, 255}));
    // Full blue at alpha 128 is stored as 255 * 128 / 255 = 128.
    EXPECT_EQ(pixel(*image, 1, 0), (Rgba{0, 0, 128, 128}));
    // At alpha 0 the green is multiplied away, so it cannot be recovered from the pixmap.
    EXPECT_EQ(pixel(*image, 0, 1), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixel(*image, 1, 1), (Rgba{255, 255, 255, 255}));
}

// Input that stops early must give an error with a message, not an image with some of its rows
// missing.
TEST(DecodePng, BrokenInputGivesTheDecodersWords) {
    const std::vector<std::uint8_t> inputs[] = {
        {},                                             // nothing
        {TWO_BY_TWO.begin(), TWO_BY_TWO.begin() + 40},  // cut in its pixel data
        {TWO_BY_TWO.begin(), TWO_BY_TWO.begin() + 8},   // the signature alone
        {'<', 's', 'v', 'g', '/', '>'},                 // not a PNG at all
    };
    for (const auto& bytes : inputs) {
        const auto image = decode_png(bytes);
        // The byte count tells the cases apart in a failure: 0, 40, 8 or 6.
        ASSERT_FALSE(image.ok()) << bytes.size() << " bytes";
        EXPECT_FALSE(image.error().empty());
    }
}

TEST(ScalePixmap, FillsTheNewSizeAndKeepsColours) {
    const auto image = decode_png(TWO_BY_TWO);
    ASSERT_TRUE(image.ok()) << image.error();
    // The sides scale independently: 2 by 2 becomes 20 by 10, so each source pixel covers 10 by 5.
    // The points read below lie near the outer corners, away from where neighbouring colours
    // blend.
    const auto big = scale_pixmap(*image, 20, 10);
    ASSERT_TRUE(big.ok()) << big.error();
    ASSERT_EQ(big->width(), 20u);
    ASSERT_EQ(big->height(), 10u);
    // Away from the seams each quarter keeps its pixel's colour.
    EXPECT_EQ(pixel(*big, 1, 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*big, 18, 8), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel(*big, 1, 8), (Rgba{0, 0, 0, 0}));

    // Both sides must be usable. 100000 by 10 is only a million pixels, so it is the length of the
    // side that is refused here, not the memory.
    EXPECT_FALSE(scale_pixmap(*image, 0, 10).ok());
    EXPECT_FALSE(scale_pixmap(*image, 100000, 10).ok());
}

}  // namespace
}  // namespace morvelant::core::svg
