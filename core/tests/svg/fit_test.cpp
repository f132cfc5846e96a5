// Whole drawings fitted into a box, and lists of layers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pixels.h"
#include "svg/drawing/raster.h"

namespace morvelant::core::svg {
namespace {

using pixels::alpha;
using pixels::pixel;
using pixels::Rgba;

TEST(FitSize, ScalesByTheTighterSideAndTruncates) {
    struct Case {
        float width, height;
        std::uint32_t box_width, box_height;
        std::uint32_t want_width, want_height;
    };
    // The smaller of the two ratios is the scale: for 1920 by 1080 they are 3.49 and 2.7, so the
    // size is 550 * 2.7 = 1485 by 1080. A box with no width gives a scale of 0, and both sides are
    // then raised to 1. In the last row the exact height is about 3123612578, but floats of that
    // size are 256 apart, which gives 3123612672.
    const Case cases[] = {
        {550, 400, 1920, 1080, 1485, 1080},
        {550, 400, 1000, 1000, 1000, 727},
        {550, 400, 2970, 2160, 2970, 2160},
        {550, 400, 640, 360, 495, 360},
        {550, 400, 550, 400, 550, 400},
        // A side that truncates to nothing is raised to one pixel.
        {10000, 1, 100, 100, 100, 1},
        {1, 10000, 100, 100, 1, 100},
        {550, 400, 0, 1080, 1, 1},
        {550, 400, 1, 1, 1, 1},
        // Absurd intrinsic sizes only set the scale.
        {1e8f, 1e8f, 640, 480, 480, 480},
        {1e-8f, 1e-8f, 640, 480, 480, 480},
        {550, 400, 4294967295u, 4294967295u, 4294967295u, 3123612672u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(
            std::vector<double>{c.width, c.height, double(c.box_width), double(c.box_height)}));
        const FittedSize fitted = fit_size(c.width, c.height, c.box_width, c.box_height);
        EXPECT_EQ(fitted.width, c.want_width);
        EXPECT_EQ(fitted.height, c.want_height);
        // The largest box side becomes 2^32 as a float, one more than the type holds, so the
        // result has to be kept within the box. An empty box counts as one pixel here.
        EXPECT_LE(fitted.width, std::max(c.box_width, 1u));
        EXPECT_LE(fitted.height, std::max(c.box_height, 1u));
    }
}

// A 550 by 400 drawing: a red square in the top left corner, a half-transparent
// blue one in the bottom right.
constexpr const char* CORNERS = R"(<svg xmlns="http://www.w3.org/2000/svg" width="550" height="400">
    <rect width="50" height="50" fill="#ff0000"/>
    <rect x="500" y="350" width="50" height="50" fill="#0000ff" fill-opacity="0.5"/></svg>)";

TEST(RasterizeFit, FitsTheDrawingAtTheTopLeftInPremultipliedRgba) {
    struct Case {
        std::uint32_t box_width, box_height;
        std::uint32_t width, height;
    };
    // The last box draws at scale 0.1, where the squares are 5 pixels wide. The pixels checked lie
    // one in from the corners, so they are fully covered even where a truncated side cuts the
    // drawing's edge.
    for (const Case& c : {Case{1920, 1080, 1485, 1080}, Case{1000, 1000, 1000, 727}, Case{55, 40, 55, 40}}) {
        SCOPED_TRACE(::testing::PrintToString(std::pair{c.box_width, c.box_height}));
        auto pixmap = rasterize_fit(CORNERS, c.box_width, c.box_height);
        ASSERT_TRUE(pixmap.ok()) << pixmap.error();
        ASSERT_EQ(pixmap->width(), c.width);
        ASSERT_EQ(pixmap->height(), c.height);
        ASSERT_EQ(pixmap->bytes().size(), std::size_t{c.width} * c.height * 4);
        EXPECT_EQ(pixel(*pixmap, 1, 1), (Rgba{255, 0, 0, 255}));
        // Blue at half opacity has an alpha of 127.5, rounded to 128, and premultiplied the blue
        // channel is 128 too instead of 255.
        EXPECT_EQ(pixel(*pixmap, c.width - 2, c.height - 2), (Rgba{0, 0, 128, 128}));
        EXPECT_EQ(pixel(*pixmap, c.width / 2, c.height / 2), (Rgba{0, 0, 0, 0}));
    }
}

TEST(RasterizeFit, ViewBoxOnlyDrawingsFillTheirCanvas) {
    // With no width or height, the viewBox gives the proportions: 20 by 10 in a box of 40 by 40 is
    // scale 2, so 40 by 20. Its corner at 100, 100 has to be taken off, or the rect would fall
    // outside the picture.
    auto pixmap = rasterize_fit(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="100 100 20 10">
        <rect x="100" y="100" width="20" height="10" fill="#00ff00"/></svg>)",
                                40, 40);
    ASSERT_TRUE(pixmap.ok()) << pixmap.error();
    ASSERT_EQ(pixmap->width(), 40u);
    ASSERT_EQ(pixmap->height(), 20u);
    // All four corners are read, so a gap at any side would show.
    for (std::uint32_t y : {0u, 19u}) {
        for (std::uint32_t x : {0u, 39u}) {
            EXPECT_EQ(pixel(*pixmap, x, y), (Rgba{0, 255, 0, 255})) << x << "," << y;
        }
    }
}

TEST(RasterizeFit, ExtremeSizesNeitherCrashNorAllocateTheirIntrinsicSize) {
    struct Case {
        const char* name;
        const char* svg;
        std::uint32_t box_width, box_height;
        std::uint32_t width, height;
    };
    // A pixmap of the first drawing's own size would take 4 * 10^16 bytes, so the size must come
    // from the box alone. The elongated one scales by 0.001, and its height of 0.001 pixel is
    // raised to 1.
    const Case cases[] = {
        {"absurd intrinsic size",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="1e8" height="1e8" viewBox="0 0 10 10">
              <rect width="10" height="10" fill="red"/></svg>)",
         64, 48, 48, 48},
        {"elongated", R"(<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="1"/>)", 100, 100, 100, 1},
        {"empty box", R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)", 0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pixmap = rasterize_fit(c.svg, c.box_width, c.box_height);
        ASSERT_TRUE(pixmap.ok()) << pixmap.error();
        EXPECT_EQ(pixmap->width(), c.width);
        EXPECT_EQ(pixmap->height(), c.height);
    }
    auto absurd = rasterize_fit(cases[0].svg, 64, 48);
    ASSERT_TRUE(absurd.ok());
    // The last pixel of the 48 by 48 picture is covered, so the viewBox was stretched over the
    // whole canvas and not lost at a tiny scale.
    EXPECT_EQ(alpha(*absurd, 47, 47), 255);
}

TEST(RasterizeFit, BoxesTooLargeForAPixmapAreErrors) {
    const char* svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)";
    // The byte count of such a pixmap is more than 64 bits can hold, and the request has to end in
    // an error and not in a smaller picture.
    auto pixmap = rasterize_fit(svg, 4294967295u, 4294967295u);
    ASSERT_FALSE(pixmap.ok());
    EXPECT_EQ(pixmap.error(), "a pixmap of 4294967295 by 4294967295 pixels cannot be made");
}

TEST(RasterizeFit, TextsTheLibraryCannotReadAreErrors) {
    // The texts fail at different points: nothing to read, no XML, a tag that is cut off, and
    // well-formed XML whose root is not in the SVG namespace.
    for (const char* text : {"", "not xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"", "<svg/>"}) {
        SCOPED_TRACE(text);
        auto pixmap = rasterize_fit(text, 100, 100);
        ASSERT_FALSE(pixmap.ok());
        EXPECT_FALSE(pixmap.error().empty());
        EXPECT_NE(pixmap.error().back(), '\n');
    }
}

TEST(RasterizeLayers, KeepsAbsentLayersInPlace) {
    const std::vector<std::optional<std::string>> layers{
        std::string(CORNERS), std::nullopt,
        std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="550" height="400">
            <rect x="275" y="200" width="10" height="10" fill="#fff"/></svg>)")};
    // The box doubles the drawing, so the white rect covers 550 to 570 by 400 to 420, and 560, 410
    // is its middle. The results keep the places of their layers, with the absent one empty
    // between them.
    auto pixmaps = rasterize_layers(layers, 1100, 800);
    ASSERT_TRUE(pixmaps.ok()) << pixmaps.error();
    ASSERT_EQ(pixmaps->size(), 3u);
    ASSERT_TRUE((*pixmaps)[0].has_value());
    EXPECT_FALSE((*pixmaps)[1].has_value());
    ASSERT_TRUE((*pixmaps)[2].has_value());
    EXPECT_EQ(alpha(*(*pixmaps)[0], 10, 10), 255);
    EXPECT_EQ(alpha(*(*pixmaps)[2], 10, 10), 0);
    EXPECT_EQ(pixel(*(*pixmaps)[2], 560, 410), (Rgba{255, 255, 255, 255}));

    // One layer that cannot be read fails the whole list, and no partial list comes back. An empty
    // list is no error.
    auto failed = rasterize_layers(std::vector<std::optional<std::string>>{std::nullopt, std::string("<")}, 10, 10);
    EXPECT_FALSE(failed.ok());
    auto none = rasterize_layers({}, 10, 10);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

TEST(DrawnSize, FitsLayerZeroIntoTheBox) {
    const std::vector<std::optional<std::string>> layers = {
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"550\" height=\"400\"/>", std::nullopt};
    struct Case {
        std::uint32_t box_width;
        std::uint32_t box_height;
        DrawnSize expected;
    };
    for (const Case& c : {Case{1920, 1080, {1485, 1080}}, Case{1000, 1000, {1000, 727}}}) {
        auto size = drawn_size(layers, c.box_width, c.box_height);
        ASSERT_TRUE(size.ok()) << size.error();
        EXPECT_EQ(*size, c.expected) << c.box_width << "x" << c.box_height;
    }
    // Layer zero sets the size, so without it there is nothing to answer: an absent first layer
    // and an empty list are errors here, though rasterize_layers takes both. A drawing of size
    // zero has no ratio to scale by.
    EXPECT_FALSE(drawn_size({std::nullopt}, 100, 100).ok());
    EXPECT_FALSE(drawn_size({}, 100, 100).ok());
    EXPECT_FALSE(drawn_size({"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\"/>"}, 100, 100).ok());
}

}  // namespace
}  // namespace morvelant::core::svg
