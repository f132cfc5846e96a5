// Drawings that draw nothing come back blank, without memory, at their fitted
// size; anything that might draw, though the library measures no ink, is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pixels.h"
#include "svg/drawing/raster.h"

namespace morvelant::core::svg {
namespace {

// Wraps a body in a root of 550 by 400 units, the size from which the tests' fitted sizes and
// pixel positions follow.
std::string svg(const std::string& body) {
    return R"svg(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 550 400" width="550" height="400">)svg" +
           body + "</svg>";
}

TEST(BlankDrawings, NothingToDrawIsBlankAtTheFittedSize) {
    struct Case {
        const char* name;
        std::string text;
        bool blank;
        // Counted in pixels of the fitted picture, not in drawing units: at a scale of 2.7, pixel
        // (50, 50) lies near unit (18.5, 18.5), inside the rectangle that starts at (10, 10).
        // Unused for blank cases.
        std::uint32_t x, y;  // a pixel drawn on when not blank
    };
    const Case cases[] = {
        {"definitions and comments only",
         svg(R"svg(<defs><linearGradient id="g"><stop offset="0" stop-color="#0f0"/></linearGradient>)svg"
             R"svg(<clipPath id="c"><circle r="5"/></clipPath></defs><!-- a <rect> in a comment --><g><g/></g>)svg"),
         true, 0, 0},
        {"a shape hidden", svg(R"svg(<rect width="100" height="100" fill="red" display="none"/>)svg"), true, 0, 0},
        {"a shape", svg(R"svg(<rect x="10" y="10" width="100" height="100" fill="red"/>)svg"), false, 50, 50},
        // Filters and markers draw where the library measures no ink.
        {"a flood filter on an empty group",
         svg(R"svg(<defs><filter id="f" filterUnits="userSpaceOnUse" x="0" y="0" width="50" height="50">)svg"
             R"svg(<feFlood flood-color="red"/></filter></defs><g filter="url(#f)"/>)svg"),
         false, 20, 20},
        {"markers on a path of no length",
         svg(R"svg(<defs><marker id="m" markerWidth="20" markerHeight="20" markerUnits="userSpaceOnUse">)svg"
             R"svg(<rect width="20" height="20" fill="red"/></marker></defs><path d="M10 10 L10 10" marker-start="url(#m)"/>)svg"),
         false, 40, 40},
        // An XInclude brings in shapes the text does not show.
        {"a shape brought in by an include",
         svg(R"svg(<g xmlns:xi="http://www.w3.org/2001/XInclude"><xi:include parse="xml" href="data:text/xml,)svg"
             R"svg(%3Crect%20xmlns%3D%22http%3A%2F%2Fwww.w3.org%2F2000%2Fsvg%22%20width%3D%22100%22%20)svg"
             R"svg(height%3D%22100%22%20fill%3D%22red%22%2F%3E"/></g>)svg"),
         false, 50, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both ways of drawing must agree on what is blank and on the size.
        for (const Threads threads : {Threads::Shared, Threads::One}) {
            auto pixmap = rasterize_fit(c.text, 1920, 1080, threads);
            ASSERT_TRUE(pixmap.ok()) << pixmap.error();
            // The smaller ratio decides the scale: 1920 / 550 is about 3.49 and 1080 / 400 is 2.7,
            // so the width becomes 550 * 2.7 = 1485 and the height fills the box.
            EXPECT_EQ(pixmap->width(), 1485u);
            EXPECT_EQ(pixmap->height(), 1080u);
            EXPECT_EQ(pixmap->is_blank(), c.blank);
            // A blank pixmap still states its size but holds no bytes, so code that reads pixels
            // has to ask is_blank() or check for empty data first.
            EXPECT_EQ(pixmap->bytes().empty(), c.blank);
            if (!c.blank) {
                EXPECT_EQ(pixels::pixel(*pixmap, c.x, c.y), (pixels::Rgba{255, 0, 0, 255}));
            }
        }
    }
}

TEST(BlankDrawings, LayersWithoutShapesCostNothing) {
    // A blank layer and an absent one are different results: the first comes back as a pixmap with
    // a size, the second stays nullopt. Each keeps its place in the list.
    const std::vector<std::optional<std::string>> layers{
        svg("<defs/><!-- under the hour hand -->"), std::nullopt,
        svg(R"svg(<circle cx="275" cy="200" r="100" fill="#fff"/>)svg")};
    auto pixmaps = rasterize_layers(layers, 1100, 800);
    ASSERT_TRUE(pixmaps.ok()) << pixmaps.error();
    ASSERT_EQ(pixmaps->size(), 3u);
    ASSERT_TRUE((*pixmaps)[0].has_value());
    EXPECT_TRUE((*pixmaps)[0]->is_blank());
    EXPECT_EQ((*pixmaps)[0]->width(), 1100u);
    EXPECT_EQ((*pixmaps)[0]->height(), 800u);
    EXPECT_FALSE((*pixmaps)[1].has_value());
    ASSERT_TRUE((*pixmaps)[2].has_value());
    EXPECT_FALSE((*pixmaps)[2]->is_blank());
    // The box is twice the drawing's size, so the circle's centre (275, 200) lands on pixel (550,
    // 400).
    EXPECT_EQ(pixels::alpha(*(*pixmaps)[2], 550, 400), 255);
}

TEST(BlankDrawings, SizesComeFromTheRootWhateverItsForm) {
    struct Case {
        const char* name;
        std::string text;
        std::uint32_t width, height;
    };
    // Expected sizes are for a box of 400 by 300. With 96 pixels to the inch, 1in by 2in is 96 by
    // 192; the height limits the scale to 300 / 192 = 1.5625, which gives 150 by 300. The entity
    // makes the width 80, so 80 by 40 is scaled by 5 to 400 by 200.
    const Case cases[] = {
        {"viewBox only", R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 100"><defs/></svg>)svg", 400,
         200},
        {"units", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1in" height="2in"/>)svg", 150, 300},
        {"prefixed root",
         R"svg(<s:svg xmlns:s="http://www.w3.org/2000/svg" width="40" height="40"><s:defs/></s:svg>)svg", 300, 300},
        {"an entity for the width",
         R"svg(<!DOCTYPE svg [<!ENTITY w "80">]><svg xmlns="http://www.w3.org/2000/svg" width="&w;" height="40"/>)svg",
         400, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto blank = rasterize_fit(c.text, 400, 300);
        ASSERT_TRUE(blank.ok()) << blank.error();
        EXPECT_TRUE(blank->is_blank());
        EXPECT_EQ(blank->width(), c.width);
        EXPECT_EQ(blank->height(), c.height);
    }
    // Having nothing to draw does not excuse a missing size: without one there is nothing to fit
    // into the box, so the call reports an error instead of a blank picture.
    auto sizeless = rasterize_fit(R"svg(<svg xmlns="http://www.w3.org/2000/svg"><defs/></svg>)svg", 400, 300);
    ASSERT_FALSE(sizeless.ok());
    EXPECT_EQ(sizeless.error(), "the drawing has no size: its root states neither width and height nor a viewBox");
}

}  // namespace
}  // namespace morvelant::core::svg
