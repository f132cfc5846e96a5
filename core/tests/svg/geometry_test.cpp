// Canvas size and node boxes as the marker pass reads them.
#include <gtest/gtest.h>

#include <string>

#include "svg/drawing/raster.h"

namespace morvelant::core::svg {
namespace {

// The size comes from parsing alone. Width and height win over a viewBox of another size, and the
// viewBox gives the size only where both are missing.
TEST(RenderTreeSize, ComesFromWidthAndHeightOrTheViewBox) {
    struct Case {
        const char* name;
        const char* svg;
        float width;
        float height;
    };
    // The viewBox origin adds nothing to the size: "10 20 300 200" gives 300 by 200. An inch is 96
    // units, so 1in by 2in gives 96 by 192. A size of 1e8 is still reported, though no pixmap that
    // large could be made.
    const Case cases[] = {
        {"plain", R"(<svg xmlns="http://www.w3.org/2000/svg" width="550" height="400"/>)", 550, 400},
        {"viewBox does not change it",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="1100" height="800" viewBox="0 0 550 400"/>)", 1100, 800},
        {"viewBox alone", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="10 20 300 200"/>)", 300, 200},
        {"units", R"(<svg xmlns="http://www.w3.org/2000/svg" width="1in" height="2in"/>)", 96, 192},
        {"absurd", R"(<svg xmlns="http://www.w3.org/2000/svg" width="1e8" height="1e8"/>)", 1e8f, 1e8f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = parse_svg_without_fonts(c.svg);
        // ASSERT ends the test here, because the lines below read through the result and need it
        // to hold a tree.
        ASSERT_TRUE(tree.ok()) << tree.error();
        EXPECT_FLOAT_EQ(tree->width(), c.width);
        EXPECT_FLOAT_EQ(tree->height(), c.height);
    }
}

// Each text must fail with some message; the wording is left open.
TEST(RenderTreeSize, UnusableTextsAreErrors) {
    // In order: no text, a tag cut short, another root element, a root with neither size nor
    // viewBox, a side of zero, and a width beyond the range of a 32-bit float. The last one marks
    // the difference from 1e8 above, which still fits.
    const char* cases[] = {
        "",
        "<svg",
        "<html/>",
        R"(<svg xmlns="http://www.w3.org/2000/svg"/>)",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="10"/>)",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="1e300" height="10"/>)",
    };
    for (const char* svg : cases) {
        SCOPED_TRACE(svg);
        auto tree = parse_svg(svg);
        ASSERT_FALSE(tree.ok());
        EXPECT_FALSE(tree.error().empty());
    }
}

TEST(RenderTreeNodes, LooksNodesUpById) {
    auto tree = parse_svg_without_fonts(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <g id="hand"><rect id="r" width="10" height="10"/></g>
        <metadata><x id="meta"/></metadata></svg>)");
    ASSERT_TRUE(tree.ok()) << tree.error();
    EXPECT_TRUE(tree->has_node("hand"));
    EXPECT_TRUE(tree->has_node("r"));
    EXPECT_FALSE(tree->has_node("nope"));
    EXPECT_FALSE(tree->has_node(""));
    // The explicit length keeps the zero byte inside the string. A lookup that stopped at that
    // byte would see "r", which exists, and wrongly answer yes.
    EXPECT_FALSE(tree->has_node(std::string("r\0x", 3)));
    // An unknown id gives no box at all, so callers can tell it from a box of size zero.
    EXPECT_FALSE(tree->logical_bounds("nope").has_value());
}

// The logical box leaves the stroke out, the layer box takes it in. Both are in canvas units, so
// the viewBox and the transforms of all ancestors are already applied.
TEST(RenderTreeNodes, BoundsInCanvasUnitsAfterAllTransforms) {
    struct Case {
        const char* name;
        const char* svg;
        Rect logical;
        Rect layer;
    };
    // The circle spans 95 to 105, and half of its stroke of 4 adds 2 on each side: 93 to 107. A
    // 550 wide viewBox on an 1100 wide canvas doubles everything, so x 10 to 40 becomes 20 to 80.
    // A viewBox starting at 100 moves x 110 to 10. Nested transforms apply from the inside out: x
    // 5 becomes 5 * 2 + 50 = 60, and y 5 becomes 5 * 2 + 10 = 20.
    const Case cases[] = {
        {"stroke only in the layer box",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
              <circle id="m" cx="100" cy="50" r="5" stroke="red" stroke-width="4"/></svg>)",
         Rect::from_edges(95, 45, 105, 55), Rect::from_edges(93, 43, 107, 57)},
        {"viewBox scales to the canvas",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="1100" height="800" viewBox="0 0 550 400">
              <rect id="m" x="10" y="20" width="30" height="40"/></svg>)",
         Rect::from_edges(20, 40, 80, 120), Rect::from_edges(20, 40, 80, 120)},
        {"viewBox alone",
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="100 0 50 50">
              <rect id="m" x="110" y="20" width="10" height="10"/></svg>)",
         Rect::from_edges(10, 20, 20, 30), Rect::from_edges(10, 20, 20, 30)},
        {"nested transforms",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">
              <g transform="translate(50 10)"><g transform="scale(2)">
              <g id="m"><rect x="5" y="5" width="10" height="20"/></g></g></g></svg>)svg",
         Rect::from_edges(60, 20, 80, 60), Rect::from_edges(60, 20, 80, 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = parse_svg_without_fonts(c.svg);
        ASSERT_TRUE(tree.ok()) << tree.error();
        EXPECT_EQ(tree->logical_bounds("m"), c.logical);
        EXPECT_EQ(tree->layer_bounds("m"), c.layer);
    }
}

// A group without children and a group that is not displayed are both without a box, although
// their ids are in the text.
TEST(RenderTreeNodes, NodesThatCoverNothingHaveNoBox) {
    auto tree = parse_svg_without_fonts(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <g id="empty"/><g id="hidden" display="none"><rect width="5" height="5"/></g>
        <line id="line" x1="10" y1="5" x2="30" y2="5"/></svg>)");
    ASSERT_TRUE(tree.ok()) << tree.error();
    EXPECT_FALSE(tree->logical_bounds("empty").has_value());
    EXPECT_FALSE(tree->layer_bounds("empty").has_value());
    EXPECT_FALSE(tree->logical_bounds("hidden").has_value());
    // A line without stroke has a position to mark but draws nothing.
    EXPECT_EQ(tree->logical_bounds("line"), Rect::from_edges(10, 5, 30, 5));
    EXPECT_FALSE(tree->layer_bounds("line").has_value());
}

}  // namespace
}  // namespace morvelant::core::svg
