/*
 * Checks how a drawing is cut into still layers around its moving parts, and how many bytes the
 * pictures of one style may take. The parts are built by hand and handed to the layer builder with
 * the source text; n visible parts give n + 1 entries, the stretch before the first part, those
 * between neighbours and the one after the last. The first entry is always a text, while a later
 * one is empty when no shape falls into its stretch. When the text cannot be split or the layers
 * would grow too large, the whole drawing stays in the first entry and the reason is logged.
 */
#include "metadata/moving_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "log/log.h"

namespace morvelant::core::metadata {
namespace {

using svg::IdKey;

// The formula and the centre stay empty, since the splitting goes by ids alone.
ClockElement rotate(std::string id, std::optional<std::string> pivot = std::nullopt) {
    return ClockElement{std::move(id), Rotate{{}, std::nullopt, std::move(pivot)}};
}
ClockElement sprite(std::string id, std::string frames, std::optional<std::string> marker = std::nullopt) {
    std::optional<GlyphPlacement> glyphs;
    if (marker) {
        // The frame prefix is copied here because the return below moves the original into the
        // sprite.
        glyphs = GlyphPlacement{frames, *marker, std::nullopt, std::nullopt};
    }
    return ClockElement{std::move(id), Sprite{{}, std::move(frames), std::move(glyphs)}};
}

// Like the built-in face: definitions and a comment, then four moving groups and
// no shape outside them.
const std::string HANDS_FACE =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 550 400\" width=\"550\" height=\"400\">\n"
    "  <defs><linearGradient id=\"hg\"><stop stop-color=\"#0f0\"/></linearGradient>"
    "<clipPath id=\"clip\"><circle r=\"5\"/></clipPath></defs>\n"
    "  <!-- hands -->\n"
    "  <g id=\"hour_hand\"><path d=\"M0 0\"/></g>\n"
    "  <g id=\"minute_hand\"><path d=\"M0 1\"/></g>\n"
    "  <g id=\"second_hand\"><path d=\"M0 2\"/></g>\n"
    "  <g id=\"glass\"><g clip-path=\"url(#clip)\"><circle r=\"9\"/></g></g>\n"
    "  <metadata><morvelant><rotate id=\"hour_hand\"/></morvelant></metadata>\n"
    "</svg>\n";

// What is left of the face once the four groups are cut. The indentation and line break around
// each group are no part of it, so four lines of two blanks remain. The declaration inside
// <metadata> is cut too, because its id is that of the hour hand, while the elements around it
// stay.
const std::string HANDS_FACE_STILL =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 550 400\" width=\"550\" height=\"400\">\n"
    "  <defs><linearGradient id=\"hg\"><stop stop-color=\"#0f0\"/></linearGradient>"
    "<clipPath id=\"clip\"><circle r=\"5\"/></clipPath></defs>\n"
    "  <!-- hands -->\n"
    "  \n  \n  \n  \n"
    "  <metadata><morvelant></morvelant></metadata>\n"
    "</svg>\n";

// Listed in the order the groups have in the face; the entries of the result follow this order.
const std::vector<ClockElement> HANDS = {rotate("hour_hand"), rotate("minute_hand"), rotate("second_hand"),
                                         rotate("glass")};

// Four hands give five entries. No shape stands between the groups or after them, so all but the
// first are empty.
TEST(LayerSplit, BuiltInLikeFaceHasOnlyTheFirstLayer) {
    const LayerTexts all = build_layers(HANDS_FACE, HANDS, {});
    ASSERT_EQ(all.size(), 5u);
    ASSERT_TRUE(all[0]);
    EXPECT_EQ(*all[0], HANDS_FACE_STILL);
    for (std::size_t k = 1; k < all.size(); ++k) {
        EXPECT_FALSE(all[k]) << k;
    }
    // Seconds hidden: the hand is cut from every layer and gets no key.
    const LayerTexts hidden = build_layers(HANDS_FACE, HANDS, {"second_hand"});
    // Three visible hands and one entry more. The text is the same as before, since the hidden
    // hand was already missing from the first layer along with the others.
    ASSERT_EQ(hidden.size(), 4u);
    EXPECT_EQ(hidden[0], HANDS_FACE_STILL);
}

// A layer keeps the shapes of its own stretch and drops the others, but definitions, markers and
// the groups around shapes stay in each layer. Shapes may refer to the definitions and depend on
// the transforms of those groups.
TEST(LayerSplit, ShapesFallIntoTheLayerOfTheirStretch) {
    const std::string face =
        "<svg>"
        "<defs><rect id=\"def-rect\"/></defs>"
        "<circle id=\"dial\"/>"
        "<g id=\"hand\"><path id=\"needle\"/></g>"
        "<marker><path/></marker>"
        "<g transform=\"scale(2)\"><rect id=\"highlight\"/></g>"
        "<use href=\"#hand\"/>"
        "</svg>";
    struct Case {
        std::string_view name;
        std::vector<ClockElement> elements;
        std::vector<std::string> hidden;
        LayerTexts expected;
    };
    // Before the hand only the dial is drawn. The scaled group comes later, so it loses its
    // rectangle but stays as an empty shell.
    const std::string under =
        "<svg><defs><rect id=\"def-rect\"/></defs><circle id=\"dial\"/><marker><path/></marker>"
        "<g transform=\"scale(2)\"></g></svg>";
    // After the hand the dial is gone, while the highlight keeps the group that scales it.
    const std::string over =
        "<svg><defs><rect id=\"def-rect\"/></defs><marker><path/></marker>"
        "<g transform=\"scale(2)\"><rect id=\"highlight\"/></g><use href=\"#hand\"/></svg>";
    // A part without a group still takes an entry, so the count always matches the parts: missing
    // and hand give three, the first without shapes. A hidden part takes none, so the shapes on
    // both sides of it end up in one text.
    const Case cases[] = {
        {"dial under, highlight over", {rotate("hand")}, {}, {under, over}},
        {"no moving parts: the text unchanged", {}, {}, {face}},
        {"hidden group without a part",
         {},
         {"hand"},
         {"<svg><defs><rect id=\"def-rect\"/></defs><circle id=\"dial\"/><marker><path/></marker>"
          "<g transform=\"scale(2)\"><rect id=\"highlight\"/></g><use href=\"#hand\"/></svg>"}},
        {"group that does not exist: shapes join the next layer",
         {rotate("missing"), rotate("hand")},
         {},
         {"<svg><defs><rect id=\"def-rect\"/></defs><marker><path/></marker><g transform=\"scale(2)\"></g></svg>",
          under, over}},
        {"hidden part's shapes are cut with it",
         {rotate("hand")},
         {"hand"},
         {"<svg><defs><rect id=\"def-rect\"/></defs><circle id=\"dial\"/><marker><path/></marker>"
          "<g transform=\"scale(2)\"><rect id=\"highlight\"/></g><use href=\"#hand\"/></svg>"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_layers(face, c.elements, c.hidden), c.expected) << c.name;
    }
}

// Five entries for four parts. The pivot and the placement marker are cut from each layer like the
// groups, and so are the two elements in <metadata> whose ids match a part or a frame. The glyph
// sprite has a marker and is placed there, so d falls before it and e after it.
TEST(LayerSplit, NestedPartsFramesAndMarkers) {
    const std::string face =
        "<svg>"
        "<rect id=\"a\"/>"
        "<g id=\"outer\"><g id=\"inner\"><path/></g></g>"
        "<rect id=\"b\"/>"
        "<g id=\"digit_0\"><path/></g><rect id=\"c\"/><g id=\"digit_1\"><path/></g>"
        "<rect id=\"d\"/>"
        "<circle id=\"pivot\"/><circle id=\"at\"/>"
        "<rect id=\"e\"/>"
        "<metadata><x id=\"outer\"/><rect id=\"digit_7\"/></metadata>"
        "</svg>";
    const std::vector<ClockElement> elements = {
        rotate("outer", "pivot"),
        rotate("inner"),
        sprite("digits", "digit"),
        sprite("glyph", "g", "at"),
    };
    const LayerTexts layers = build_layers(face, elements, {});
    const std::string head = "<svg>";
    const std::string tail = "<metadata></metadata></svg>";
    const LayerTexts expected = {
        head + "<rect id=\"a\"/>" + tail,
        std::nullopt,  // the inner part lies inside the outer one
        head + "<rect id=\"b\"/>" + tail,
        head + "<rect id=\"c\"/><rect id=\"d\"/>" + tail,  // frames after the first are cut everywhere
        head + "<rect id=\"e\"/>" + tail,
    };
    EXPECT_EQ(layers, expected);

    // The part's own id comes first, then its pivot or placement marker if it has one. The frame
    // prefix of a sprite is not among the ids: digits gives just its own id, although its frames
    // are cut as well.
    EXPECT_EQ(moving_part_ids(elements[0]), (std::vector<std::string>{"outer", "pivot"}));
    EXPECT_EQ(moving_part_ids(elements[1]), (std::vector<std::string>{"inner"}));
    EXPECT_EQ(moving_part_ids(elements[2]), (std::vector<std::string>{"digits"}));
    EXPECT_EQ(moving_part_ids(elements[3]), (std::vector<std::string>{"glyph", "at"}));
}

// The unclosed group makes the text unreadable as XML. The caller still gets one entry per part
// and one more, 3 in all, so it can index them without a special case.
TEST(LayerSplit, TextThatIsNotXmlStaysWhole) {
    // Created before the call, as it has to be in place when the message is logged.
    log::Capture capture;
    const std::string text = "<svg><g id=\"hand\"></svg>";
    const LayerTexts layers = build_layers(text, {rotate("hand"), sprite("d", "digit")}, {});
    EXPECT_EQ(layers, (LayerTexts{text, std::nullopt, std::nullopt}));
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_TRUE(capture.messages()[0].starts_with("Clock elements stay in the background: Failed to parse SVG: "))
        << capture.messages()[0];
    // The formatted line also names the log target, which the bare message does not contain.
    EXPECT_NE(capture.lines()[0].find("morvelant_core::renderer::svg::layers"), std::string::npos);
}

// The circle exists only through the entity, so it has no stretch of its own in the source that
// could be cut. The reference therefore stays in both texts, and the document type with it,
// without which the reference could not be resolved. The part still divides the drawing: nothing
// lies between it and the hand, so the middle entry is empty.
TEST(LayerSplit, ElementsFromEntitiesStayInPlace) {
    const std::string face =
        "<!DOCTYPE svg [<!ENTITY dot \"<circle id='dot'/>\">]>"
        "<svg><rect id=\"a\"/>&dot;<g id=\"hand\"/><rect id=\"b\"/></svg>";
    const LayerTexts layers = build_layers(face, {rotate("dot"), rotate("hand")}, {});
    const std::string prolog = "<!DOCTYPE svg [<!ENTITY dot \"<circle id='dot'/>\">]>";
    EXPECT_EQ(layers, (LayerTexts{prolog + "<svg><rect id=\"a\"/>&dot;</svg>", std::nullopt,
                                  prolog + "<svg>&dot;<rect id=\"b\"/></svg>"}));
}

// Walking or cutting the tree with one call per level could exhaust the stack at this depth. The
// shapes lie in the innermost group, so both layers must keep the complete chain of 100,000 tags
// around them.
TEST(LayerSplit, DeepNesting) {
    const int depth = 100000;
    std::string open;
    std::string close;
    for (int i = 0; i < depth; ++i) {
        open += "<g>";
        close += "</g>";
    }
    const std::string face = "<svg>" + open + "<rect/><g id=\"hand\"><path/></g><circle/>" + close + "</svg>";
    const LayerTexts layers = build_layers(face, {rotate("hand")}, {});
    EXPECT_EQ(layers, (LayerTexts{"<svg>" + open + "<rect/>" + close + "</svg>",
                                  "<svg>" + open + "<circle/>" + close + "</svg>"}));
}

TEST(LayerSplit, TooMuchLayerTextFallsBackToOneLayer) {
    // 300 parts, each with a shape before it, and a description of 1 MB that
    // every layer would keep: 301 MB of layer texts.
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><desc>" +
                       std::string(1'000'000, 'd') + "</desc>";
    std::vector<ClockElement> parts;
    for (int i = 0; i < 300; ++i) {
        // A shape before each group gives each of these stretches something to draw; without it
        // the entries would be empty and cost nothing.
        text += fmt::format("<rect/><g id=\"p{}\"><path/></g>", i);
        parts.push_back(rotate(fmt::format("p{}", i)));
    }
    text += "</svg>";
    log::Capture capture;
    const LayerTexts layers = build_layers(text, parts, {});
    ASSERT_EQ(layers.size(), 301u);
    // The limit of 256 MiB is 268,435,456 bytes, which 269 copies of the description alone exceed.
    // The fallback is the untouched text with the moving groups still in it, and an empty entry
    // for each of the 300 parts.
    EXPECT_EQ(layers[0], text);
    EXPECT_EQ(std::count(layers.begin(), layers.end(), std::nullopt), 300);
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"Clock elements stay in the background: the layer texts would take more than "
                                       "256 MiB"});
}

// A pixel takes 4 bytes and one style has 768 MiB, or 805,306,368 bytes. A picture of 1485 by 1080
// takes 6,415,200 bytes, so 125 fit with 801,900,000 and 126 do not with 808,315,200. Exactly
// 201,326,592 glyph pixels fill the budget and pass; one more is refused and shown as 769 MiB,
// because sizes are rounded up. Products beyond 64 bits must be reported as too large and not wrap
// round to a small number that would pass.
TEST(StylePixels, OneStyleTakesAtMostItsShareOfTheFacesMemory) {
    struct Case {
        // Width, height, number of full-size pictures, pixels of glyphs, and last the bytes held
        // by the style being replaced. That one is in bytes while the glyphs are in pixels; left
        // out, it counts as nothing.
        StylePixels need;
        std::string_view error;  // empty: within the budget
    };
    const Case cases[] = {
        // The built-in face at 4K: five layers and four hands.
        {{2970, 2160, 9, 0}, ""},
        {{1485, 1080, 125, 0}, ""},
        {{1485, 1080, 126, 0},
         "The pictures of this style cannot be made: 126 at 1485 by 1080 pixels and 0 pixels of glyphs take 771 "
         "MiB; one style may take 768 MiB"},
        // 300 moving parts in a 39 KB face at 1920 by 1080.
        {{1920, 1080, 301, 0},
         "The pictures of this style cannot be made: 301 at 1920 by 1080 pixels and 0 pixels of glyphs take 2381 "
         "MiB; one style may take 768 MiB"},
        {{0, 0, 1'000'000, 201'326'592}, ""},
        {{0, 0, 0, 201'326'593},
         "The pictures of this style cannot be made: 0 at 0 by 0 pixels and 201326593 pixels of glyphs take 769 MiB; "
         "one style may take 768 MiB"},
        {{4'000'000'000u, 4'000'000'000u, 4'000'000'000u, 0},
         "The pictures of this style cannot be made: 4000000000 at 4000000000 by 4000000000 pixels and 0 pixels of "
         "glyphs take more than 16 EiB; one style may take 768 MiB"},
        {{1, 1, 0, std::numeric_limits<std::uint64_t>::max()},
         "The pictures of this style cannot be made: 0 at 1 by 1 pixels and 18446744073709551615 pixels of glyphs "
         "take more than 16 EiB; one style may take 768 MiB"},
        // The style on screen lives on while the next is made: the two share the budget.
        {{1485, 1080, 62, 0, 63 * 1485 * 1080 * 4}, ""},
        {{1485, 1080, 63, 0, 63 * 1485 * 1080 * 4},
         "The pictures of this style cannot be made: 63 at 1485 by 1080 pixels and 0 pixels of glyphs take 386 MiB, "
         "and the style they replace 386 MiB; one style may take 768 MiB with the one it replaces"},
        {{1, 1, 0, 0, (std::uint64_t{768} << 20) + 1},
         "The pictures of this style cannot be made: 0 at 1 by 1 pixels and 0 pixels of glyphs take 0 MiB, and the "
         "style they replace 769 MiB; one style may take 768 MiB with the one it replaces"},
    };
    for (const Case& c : cases) {
        const Status status = check_style_pixels(c.need);
        // The error is read only when the check failed; success is compared as an empty text.
        EXPECT_EQ(status ? std::string() : status.error(), c.error) << c.need.full_size_pictures;
    }
}

}  // namespace
}  // namespace morvelant::core::metadata
