/*
 * Compares what check_for_library says of a drawing with what the SVG library does when it draws
 * it. The subject is <feTile>: where its input covers no pixel, the check must refuse the text,
 * and a death test shows that the library does die on it. Texts that the check accepts are drawn
 * in child processes at several sizes and must end normally. A last group holds drawings whose
 * tile input cannot be worked out beforehand, which are refused with the reason. The texts come
 * from one template, so a row differs only in its filter attributes, primitives and filtered
 * element.
 */
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "library_harness.h"
#include "svg/xml/library_check.h"

namespace morvelant::core::svg {
namespace {

using namespace harness;

// A 64 by 64 drawing whose filter `f` holds the primitives; `element` uses it.
std::string tiled(std::string_view filter_attributes, std::string_view primitives,
                  std::string_view element = "<rect x='20' y='20' width='24' height='24' filter='url(#f)'/>") {
    // The default element is a 24 by 24 square at 20,20. A filter region without attributes
    // reaches 10% past the box on each side, so here it runs from 17.6 to 46.4 both ways; the rows
    // choose their subregions inside or outside that span.
    return fmt::format(
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='64' height='64' "
        "viewBox='0 0 64 64'><defs><filter id='f' {}>{}</filter></defs>{}</svg>",
        filter_attributes, primitives, element);
}

// The library alone draws the text into a square of `side` pixels.
void library_draws_at(const std::string& text, int side) {
    // A text that the library does not load returns quietly, and errors while drawing are ignored:
    // the callers ask whether the process survives, not what was drawn.
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), nullptr);
    if (handle == nullptr) {
        return;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(surface);
    // The viewport is the whole surface, so the 64-unit drawing is scaled to fit: by 15.625 for a
    // side of 1000 and by about 0.11 for a side of 7, where a subregion can be narrower than a
    // pixel.
    const RsvgRectangle viewport{0, 0, static_cast<double>(side), static_cast<double>(side)};
    rsvg_handle_render_document(handle, cr, &viewport, nullptr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
}

// How many pixels of a 64 by 64 picture of the library's are green.
int green_pixels(const std::string& text) {
    const std::vector<unsigned char> pixels = library_pixels(text);
    int green = 0;
    // Testing i + 3 against the size, rather than subtracting from the size, keeps an empty
    // picture from wrapping round to a huge bound.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        green += pixels[i + 1] > 200 && pixels[i] < 50 && pixels[i + 2] < 50 ? 1 : 0;  // BGRA
    }
    return green;
}

// Pure green, so a fully covered pixel passes the thresholds of green_pixels while the default
// black of the filtered shapes does not.
constexpr std::string_view FLOOD = "flood-color='#0f0'";

TEST(LibraryCheckDeathTest, ATileIsRefusedOnlyWhereItsInputsRegionIsEmpty) {
    // In this style the child starts the test program afresh and runs this test up to the death
    // check in question, so it does not inherit the state of other threads. The code ahead of a
    // death check therefore runs again in each child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::string_view name;
        std::string text;
        bool refused;  // else the library draws it, tiles and all
    };
    // An empty <g> has no bounding box, so the first row gives its region and subregions in user
    // space. In the bounding-box row the circle's box is 24 wide from x = 18, so x = 0.25 puts the
    // flood at 24 with a width of 4.8. The refused rows reach an empty region in different ways:
    // no width, a flood at 0 to 10 before a region that starts at 17.6, an element at x = 100 on a
    // canvas of 64, and an offset that ends at -40.
    const Case cases[] = {
        {"a flood with a subregion, then an offset, then tiled",
         tiled("filterUnits='userSpaceOnUse' primitiveUnits='userSpaceOnUse' x='10' y='10' width='44' height='44'",
               fmt::format("<feFlood x='10' y='10' width='9' height='5' {}/><feOffset x='10' y='10' width='8' "
                           "height='6' dx='2' dy='2' result='offset'/><feTile/>",
                           FLOOD),
               "<g filter='url(#f)'/>"),
         false},
        {"a tile with a filter region",
         tiled("filterUnits='userSpaceOnUse' x='4' y='4' width='56' height='56'",
               fmt::format("<feFlood {}/><feTile/>", FLOOD)),
         false},
        {"a tile under a rotation",
         tiled("", fmt::format("<feFlood x='30' y='30' width='4' height='3' {}/><feTile/>", FLOOD),
               "<rect x='20' y='20' width='24' height='24' transform='rotate(30 32 32)' filter='url(#f)'/>"),
         false},
        {"a subregion in bounding-box units under a skew",
         tiled("primitiveUnits='objectBoundingBox'",
               fmt::format("<feFlood x='0.25' y='0.25' width='0.2' height='0.2' {}/><feTile/>", FLOOD),
               "<g transform='skewX(20)'><circle cx='30' cy='32' r='12' filter='url(#f)'/></g>"),
         false},
        {"a named result tiled after another primitive",
         tiled("", fmt::format("<feFlood x='22' y='22' width='5' height='5' {} result='r'/><feOffset "
                               "dx='1'/><feTile in='r'/>",
                               FLOOD)),
         false},
        {"the empty region of a flood of no width",
         tiled("", fmt::format("<feFlood x='22' y='22' width='0' height='5' {}/><feTile/>", FLOOD)), true},
        {"a flood outside the filter region",
         tiled("", fmt::format("<feFlood x='0' y='0' width='10' height='10' {}/><feTile/>", FLOOD)), true},
        {"an element off the canvas",
         tiled("", fmt::format("<feFlood {}/><feTile/>", FLOOD),
               "<rect x='100' y='20' width='24' height='24' filter='url(#f)'/>"),
         true},
        {"an offset moved off the filter region",
         tiled("", fmt::format("<feFlood {}/><feOffset x='-50' y='-50' width='10' height='10'/><feTile/>", FLOOD)),
         true},
        {"an empty result left by a primitive that fails",
         tiled("", fmt::format("<feFlood x='22' y='22' width='0' height='5' {}/><feImage/><feTile/>", FLOOD)), true},
    };
    for (const Case& c : cases) {
        const Status status = check_for_library(c.text);
        if (c.refused) {
            ASSERT_FALSE(status) << c.name;
            // Position 0 means that the message starts with these words; the place named after
            // "where" differs from row to row.
            EXPECT_EQ(status.error().find("<feTile> tiles a result that covers no pixel where "), 0u)
                << c.name << ": " << status.error();
            // The empty pattern accepts whatever the dying child prints; only the death counts.
            EXPECT_DEATH(library_draws(c.text, 8 * MIB), "") << c.name;
            // A refused text stops here, because the checks below expect the library to survive
            // the drawing.
            continue;
        }
        EXPECT_TRUE(status) << c.name << ": " << status.error();
        // The bound tells tiling from a bare flood. The largest flood with a subregion covers 9 by
        // 5, or 45 pixels, while a default region filled by tiles covers about 28.8 by 28.8, or
        // 829.
        EXPECT_GT(green_pixels(c.text), 100) << c.name;
        // At the drawn scale of a tiny preview, and of a large screen.
        for (const int side : {7, 1000}) {
            // The statement runs in a child that must end by itself, hence the exit with 0 once
            // the drawing is done. If the library aborts, the child ends by a signal and the check
            // fails without taking the test program along.
            EXPECT_EXIT(
                {
                    library_draws_at(c.text, side);
                    std::exit(0);
                },
                ::testing::ExitedWithCode(0), "")
                << c.name << " at " << side;
        }
    }
}

// A name that the check reads differently from the library would make it judge the wrong result,
// so each row sets the two readings side by side.
TEST(LibraryCheckDeathTest, ResultNamesAreReadAsTheLibraryReadsThem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A result that covers no pixel, named `a` unless a row names it otherwise.
    const std::string empty = "<feFlood x='22' y='22' width='0' height='5'";
    const std::string green = fmt::format("<feFlood {}/>", FLOOD);
    struct Case {
        std::string_view name;
        std::string primitives;
        bool refused;  // else the library draws it
    };
    // In C++ '\\61' puts \61 into the text, the CSS escape for the letter a. Where a green flood
    // stands between the empty result and the tile, it shows whether the name was found: 'A' does
    // not match a, so the tile falls back to the green flood before it and is accepted. In the
    // merge row the name is found, so the merge is empty although green comes just before it.
    const Case cases[] = {
        {"an escape", empty + " result='a'/><feOffset/><feTile in='\\61'/>", true},
        {"a comment", empty + " result='a'/><feOffset/><feTile in='a/**/'/>", true},
        {"words after the name", empty + " result='a'/><feOffset/><feTile in=' a b'/>", true},
        {"an escaped result", empty + " result='\\61 '/><feOffset/><feTile in='a'/>", true},
        {"a merge node's escape",
         empty + " result='a'/>" + green + "<feMerge><feMergeNode in='\\61'/></feMerge><feTile/>", true},
        {"a name in another case", empty + " result='a'/>" + green + "<feTile in='A'/>", false},
        {"a quoted name", empty + " result='a'/>" + green + "<feTile in=\"'a'\"/>", false},
        {"a CSS-wide keyword", empty + " result='inherit'/>" + green + "<feTile in='inherit'/>", false},
        {"an empty in after an empty result", empty + "/><feTile in=''/>", false},
        {"a result whose name cannot be read", empty + " result='1'/><feTile/>", false},
    };
    for (const Case& c : cases) {
        const std::string text = tiled("", c.primitives);
        const Status status = check_for_library(text);
        if (c.refused) {
            ASSERT_FALSE(status) << c.name;
            EXPECT_EQ(status.error().find("<feTile> tiles a result that covers no pixel where "), 0u)
                << c.name << ": " << status.error();
            EXPECT_DEATH(library_draws(text, 8 * MIB), "") << c.name;
            continue;
        }
        EXPECT_TRUE(status) << c.name << ": " << status.error();
        // Size 64 is in this list because, unlike the test above, no picture of the drawing's own
        // size is taken here.
        for (const int side : {7, 64, 1000}) {
            EXPECT_EXIT(
                {
                    library_draws_at(text, side);
                    std::exit(0);
                },
                ::testing::ExitedWithCode(0), "")
                << c.name << " at " << side;
        }
    }
}

TEST(LibraryCheck, ATileWhoseInputCannotBeWorkedOutIsRefusedSayingWhy) {
    struct Case {
        std::string_view name;
        std::string text;
        std::string_view why;
    };
    // The flood is 5 by 5 and inside the default region, so these rows are not refused for an
    // empty input but because the check cannot establish what the input is.
    const std::string flood = fmt::format("<feFlood x='22' y='22' width='5' height='5' {}/><feTile/>", FLOOD);
    // The style sheet row closes the filter early and opens a second one, so that the template's
    // own </filter> still has a tag to close. The path row needs the element's box because filter
    // regions are in bounding-box units by default.
    const Case cases[] = {
        {"drawn through <use>",
         tiled("", flood, "<rect id='r' x='20' y='20' width='24' height='24' filter='url(#f)'/><use href='#r'/>"),
         "(<rect id=\"r\"> is drawn through a reference too)"},
        {"drawn in a pattern",
         tiled("", flood,
               "<pattern id='p' width='9' height='9'><rect width='9' height='9' filter='url(#f)'/></pattern>"),
         "(<rect> is drawn inside <pattern id=\"p\">)"},
        {"a path in bounding-box units", tiled("", flood, "<path d='M20 20h24v24z' filter='url(#f)'/>"),
         "(the box of <path> cannot be read)"},
        {"a style sheet", tiled("", flood + "</filter><style>rect { x: 0 }</style><filter>"),
         "(the drawing has style sheets)"},
        {"an em length", tiled("", "<feFlood x='1em' width='5' height='5'/><feTile/>"),
         "(the x of <feFlood> cannot be read)"},
    };
    for (const Case& c : cases) {
        const Status status = check_for_library(c.text);
        ASSERT_FALSE(status) << c.name;
        EXPECT_NE(status.error().find(
                      "<feTile> tiles the result of another filter primitive where the drawing cannot be worked out "
                      "before the SVG library draws it"),
                  std::string::npos)
            << c.name << ": " << status.error();
        // The reason is looked for separately because the place of the tile stands between the
        // general sentence and the bracketed reason.
        EXPECT_NE(status.error().find(c.why), std::string::npos) << c.name << ": " << status.error();
    }
    // A tile of a standard input is never refused, wherever it is drawn.
    EXPECT_TRUE(check_for_library(tiled("", "<feFlood/><feTile in='SourceGraphic'/>",
                                        "<path d='M0 0h9v9z' "
                                        "filter='url(#f)'/>")));
}

}  // namespace
}  // namespace morvelant::core::svg
