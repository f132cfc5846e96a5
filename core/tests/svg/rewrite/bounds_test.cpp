/*
 * Checks two operations on SVG text: reading a <rect> with a given id as plain numbers, and
 * rewriting the root start tag so that the drawing shows only a given rectangle. Both work on the
 * text and give either a value or an error message; nothing is drawn here. BoundsRect is the form
 * they share, as x, y, width and height. The tests run through tables of cases, and most errors
 * are compared word for word, so changing a message means changing its case here.
 */
#include "svg/rewrite/bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace morvelant::core::svg {
namespace {

// The root carries no transform, so the only transforms a case can meet are those in its own body.
// The view is copied into a string because a string_view cannot be joined with +.
std::string with_rect(std::string_view body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 550 400\">" + std::string(body) + "</svg>";
}

// These texts are accepted: x and y may be left out and count as 0, and white space around a
// number is ignored.
TEST(BoundsRead, ReadsTheRectangle) {
    struct Case {
        std::string_view name;
        std::string body;
        BoundsRect expected;
    };
    // Numbers may have a sign, an exponent, or no digits on one side of the point. 1e-60 is too
    // small for a float and becomes 0, while a number too large is an error in the next test. The
    // element is found inside metadata too, although nothing there is drawn. A transform matters
    // only on the element itself or its ancestors, not on siblings.
    const Case cases[] = {
        {"width and height only", "<rect id=\"frame\" width=\"100\" height=\"50\"/>", {0, 0, 100, 50}},
        {"all four", "<rect id=\"frame\" x=\"25\" y=\"-3.5\" width=\"500\" height=\"400\"/>", {25, -3.5f, 500, 400}},
        {"white space around", "<rect id=\"frame\" width=\" 100\t\" height=\"\n50 \"/>", {0, 0, 100, 50}},
        {"exponent and signs",
         "<rect id=\"frame\" x=\"+1e1\" y=\".5\" width=\"2.\" height=\"1E-1\"/>",
         {10, 0.5f, 2, 0.1f}},
        {"too small reads as zero", "<rect id=\"frame\" x=\"1e-60\" width=\"1\" height=\"1\"/>", {0, 0, 1, 1}},
        {"inside metadata", "<metadata><rect id=\"frame\" width=\"7\" height=\"8\"/></metadata>", {0, 0, 7, 8}},
        {"sibling transforms do not matter",
         "<g transform=\"scale(2)\"/><g><rect transform=\"scale(2)\"/><rect id=\"frame\" width=\"1\" "
         "height=\"2\"/></g>",
         {0, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        auto bounds = find_bounds_rect(with_rect(c.body), "frame");
        ASSERT_TRUE(bounds.ok()) << c.name << ": " << bounds.error();
        EXPECT_EQ(*bounds, c.expected) << c.name;
    }
}

// The whole message is compared, including which attribute it names.
TEST(BoundsRead, Errors) {
    struct Case {
        std::string_view name;
        std::string text;
        std::string_view id;
        std::string_view error;
    };
    // The first element with the id decides: a group ahead of a matching <rect> is an error, and
    // the search does not go on. Width is checked before height. An empty y is an error, although
    // a missing one counts as 0. 1e39 is beyond the largest float, about 3.4e38. A zero or
    // negative size is a valid number, so it gets a message of its own. Quotes and backslashes in
    // the id are escaped in the message. "<svg>" has five characters, so its missing end is
    // reported at column 6.
    const Case cases[] = {
        {"no element", with_rect("<rect id=\"other\"/>"), "frame",
         "bounds \"frame\": there is no element with this id"},
        {"a group", with_rect("<g id=\"frame\"/><rect id=\"frame\" width=\"1\" height=\"1\"/>"), "frame",
         "bounds \"frame\" must be a <rect>"},
        {"own transform", with_rect("<rect id=\"frame\" transform=\"translate(1)\" width=\"1\" height=\"1\"/>"),
         "frame", "bounds \"frame\" must not be transformed"},
        {"ancestor transform",
         with_rect("<g transform=\"scale(2)\"><g><rect id=\"frame\" width=\"1\" height=\"1\"/></g></g>"), "frame",
         "bounds \"frame\" must not be transformed"},
        {"unit", with_rect("<rect id=\"frame\" width=\"100px\" height=\"1\"/>"), "frame",
         "bounds \"frame\" needs width as a plain number"},
        {"percentage", with_rect("<rect id=\"frame\" x=\"10%\" width=\"1\" height=\"1\"/>"), "frame",
         "bounds \"frame\" needs x as a plain number"},
        {"missing height", with_rect("<rect id=\"frame\" width=\"1\"/>"), "frame",
         "bounds \"frame\" needs height as a plain number"},
        {"both bad: width first", with_rect("<rect id=\"frame\" width=\"a\" height=\"b\"/>"), "frame",
         "bounds \"frame\" needs width as a plain number"},
        {"empty y", with_rect("<rect id=\"frame\" y=\"\" width=\"1\" height=\"1\"/>"), "frame",
         "bounds \"frame\" needs y as a plain number"},
        {"nan", with_rect("<rect id=\"frame\" width=\"NaN\" height=\"1\"/>"), "frame",
         "bounds \"frame\" needs width as a plain number"},
        {"infinity", with_rect("<rect id=\"frame\" x=\"-inf\" width=\"1\" height=\"1\"/>"), "frame",
         "bounds \"frame\" needs x as a plain number"},
        {"beyond 32 bits", with_rect("<rect id=\"frame\" width=\"1e39\" height=\"1\"/>"), "frame",
         "bounds \"frame\" needs width as a plain number"},
        {"hexadecimal", with_rect("<rect id=\"frame\" width=\"0x10\" height=\"1\"/>"), "frame",
         "bounds \"frame\" needs width as a plain number"},
        {"zero width", with_rect("<rect id=\"frame\" width=\"0\" height=\"1\"/>"), "frame",
         "bounds \"frame\" must have a width and a height"},
        {"negative height", with_rect("<rect id=\"frame\" width=\"1\" height=\"-5\"/>"), "frame",
         "bounds \"frame\" must have a width and a height"},
        {"quote in id", with_rect("<rect id='other'/>"), "a\"b\\c",
         "bounds \"a\\\"b\\\\c\": there is no element with this id"},
        {"not XML", "<svg>", "frame", "Failed to parse SVG: no element found at line 1, column 6"},
    };
    for (const Case& c : cases) {
        auto bounds = find_bounds_rect(c.text, c.id);
        ASSERT_FALSE(bounds.ok()) << c.name;
        EXPECT_EQ(bounds.error(), c.error) << c.name;
    }
}

// The three new attributes go right after the tag name, always as viewBox, width, height, wherever
// the old ones stood.
TEST(BoundsCrop, RewritesOnlyTheRootStartTag) {
    struct Case {
        std::string_view name;
        std::string text;
        BoundsRect bounds;
        std::string expected;
    };
    // The comment, the line breaks and the text after the root must come through unchanged, as
    // must anything ahead of the root.
    const std::string body = "\n  <!-- body --><rect width=\"10\" height=\"20\"/>\n</svg>\n";
    // Old values go together with the white space before them, even when written as width = '550',
    // and the other attributes keep their order and line breaks. A prefix does not save s:width,
    // whose prefix stands for the SVG namespace, but x:foo stays. Numbers are written without an
    // exponent and with only the digits needed: 1e20f is a 1 with twenty zeros, not the longer
    // exact value of that float.
    const Case cases[] = {
        {"built-in root",
         "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 550 400\" width=\"550\" "
         "height=\"400\">" +
             body,
         {25, 0, 500, 400},
         "<?xml version=\"1.0\"?>\n<svg viewBox=\"25 0 500 400\" width=\"500\" height=\"400\" "
         "xmlns=\"http://www.w3.org/2000/svg\">" +
             body},
        {"none of the three",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\">" + body,
         {0.5f, -3, 12.5f, 0.1f},
         "<svg viewBox=\"0.5 -3 12.5 0.1\" width=\"12.5\" height=\"0.1\" xmlns=\"http://www.w3.org/2000/svg\" "
         "version=\"1.1\">" +
             body},
        {"several lines",
         "<!DOCTYPE svg>\n<svg\n    width = '550'\n    xmlns=\"http://www.w3.org/2000/svg\"\n    "
         "viewBox=\"0 0 550 400\"\n    height=\"400\"\n    id=\"root\">" +
             body,
         {1, 2, 3, 4},
         "<!DOCTYPE svg>\n<svg viewBox=\"1 2 3 4\" width=\"3\" height=\"4\"\n    "
         "xmlns=\"http://www.w3.org/2000/svg\"\n    id=\"root\">" +
             body},
        {"empty root", "<svg width=\"1\"/>", {0, 0, 2, 2}, "<svg viewBox=\"0 0 2 2\" width=\"2\" height=\"2\"/>"},
        {"prefixed root keeps its prefix",
         "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" s:width=\"5\" viewBox=\"0 0 5 5\"/>",
         {0, 0, 1, 1},
         "<s:svg viewBox=\"0 0 1 1\" width=\"1\" height=\"1\" xmlns:s=\"http://www.w3.org/2000/svg\"/>"},
        {"small and large numbers without exponent",
         "<svg/>",
         {0.0001f, 1e-7f, 16777216.0f, 1e20f},
         "<svg viewBox=\"0.0001 0.0000001 16777216 100000000000000000000\" width=\"16777216\" "
         "height=\"100000000000000000000\"/>"},
        {"viewBox in another namespace stays",
         "<svg xmlns:x=\"urn:x\" x:foo=\"1\" height=\"3\"/>",
         {0, 0, 1, 1},
         "<svg viewBox=\"0 0 1 1\" width=\"1\" height=\"1\" xmlns:x=\"urn:x\" x:foo=\"1\"/>"},
    };
    for (const Case& c : cases) {
        auto cropped = crop_to_bounds(c.text, c.bounds);
        ASSERT_TRUE(cropped.ok()) << c.name << ": " << cropped.error();
        EXPECT_EQ(*cropped, c.expected) << c.name;
        // Cropping again with the same rectangle changes nothing.
        auto again = crop_to_bounds(*cropped, c.bounds);
        ASSERT_TRUE(again.ok()) << c.name;
        // This holds because the old attributes are replaced by the same ones in the same place,
        // so a repeated crop does not pile them up.
        EXPECT_EQ(*again, *cropped) << c.name;
    }
}

// Cropping fails on text that is not XML and on a rectangle whose numbers cannot be written into
// an attribute.
TEST(BoundsCrop, Errors) {
    auto not_xml = crop_to_bounds("not xml", BoundsRect{0, 0, 1, 1});
    ASSERT_FALSE(not_xml.ok());
    EXPECT_EQ(not_xml.error(), "Failed to parse SVG: syntax error at line 1, column 1");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each rectangle has one bad field, so x, y, width and height are each tried once with a value
    // that is not finite.
    for (const BoundsRect& bad :
         {BoundsRect{nan, 0, 1, 1}, BoundsRect{0, -inf, 1, 1}, BoundsRect{0, 0, inf, 1}, BoundsRect{0, 0, 1, nan}}) {
        auto cropped = crop_to_bounds("<svg/>", bad);
        ASSERT_FALSE(cropped.ok());
        // Only the start of the message is fixed here, so the way it shows the rectangle is left
        // open.
        EXPECT_TRUE(cropped.error().starts_with("Cannot crop to bounds ")) << cropped.error();
    }
}

}  // namespace
}  // namespace morvelant::core::svg
