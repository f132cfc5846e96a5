/*
 * Checks that recolouring SVG text rewrites the colours a rule reaches and leaves the other bytes
 * as they were. Entries pair element ids with a tint or a fill, and the result is compared with
 * expected text that is written out or derived from the input by swapping substrings. Colours are
 * reached directly on a target's shapes or through the gradients they refer to. Warnings do not
 * make a call fail, so tests that care about them keep a log capture alive while recolouring. The
 * helpers for tint arithmetic and paint value ranges are also called directly.
 */
#include "svg/rewrite/recolor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log.h"

namespace morvelant::core::svg {
namespace {

// This equals the light stop of the shared hand gradient, so a tint from it should turn that stop
// into exactly the target colour, unless the target is lighter.
constexpr Rgb GREEN{0x00, 0xff, 0x00};
constexpr Rgb RED{0xff, 0x00, 0x00};
constexpr Rgb WHITE{0xff, 0xff, 0xff};

RecolorEntry tint(std::vector<std::string> ids, Rgb from, Rgb to) { return {std::move(ids), RecolorTint{from, to}}; }
RecolorEntry fill(std::vector<std::string> ids, Rgb color) { return {std::move(ids), RecolorFill{color}}; }

// Hands sharing one gradient, as in the built-in face.
const std::string HANDS =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 550 400\">\n"
    "  <defs>\n"
    "    <linearGradient id=\"hand_gradient\" x1=\"-6.9\">\n"
    "      <stop offset=\"0\" stop-color=\"#003300\"/>\n"
    "      <stop offset=\"1\" stop-color=\"#00FF00\"/>\n"
    "    </linearGradient>\n"
    "  </defs>\n"
    "  <!-- hands -->\n"
    "  <g id=\"hour_hand\"><path fill=\"url(#hand_gradient)\" d=\"M0 0\"/></g>\n"
    "  <g id=\"minute_hand\"><path fill=\"url( '#hand_gradient' )\" d=\"M0 0\"/></g>\n"
    "  <g id=\"second_hand\"><path fill=\"url(#hand_gradient)\" d=\"M0 0\"/></g>\n"
    "</svg>\n";

// Each swap changes only the first occurrence, in the text left by the swaps before it. A missing
// substring fails the test, since otherwise the expected text would silently stay equal to the
// input.
std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& swaps) {
    for (const auto& [from, to] : swaps) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

// A failure is recorded here and an empty string returned, so the caller's comparison still runs
// and fails too.
std::string recolored(std::string_view text, const std::vector<RecolorEntry>& entries) {
    auto result = recolor(text, entries);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    return result.ok() ? *result : std::string();
}

TEST(Recolor, NothingToDoLeavesAnyTextAlone) {
    for (std::string_view text : {std::string_view(HANDS), std::string_view("not < xml at all")}) {
        // With no entries, or with a tint whose two colours are equal, even text that is not XML
        // must come back unchanged. The same kind of text with a real fill, below, reports a parse
        // error, so the no-op case must not depend on parsing.
        EXPECT_EQ(recolored(text, {}), text);
        EXPECT_EQ(recolored(text, {tint({"hour_hand"}, GREEN, GREEN)}), text);
    }
    auto bad = recolor("not < xml", {fill({"a"}, RED)});
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().starts_with("Failed to parse SVG: ")) << bad.error();
}

TEST(Recolor, TintThroughTheSharedGradient) {
    const std::vector<std::string> hands = {"hour_hand", "minute_hand", "second_hand"};
    struct Case {
        std::string_view name;
        Rgb to;
        std::vector<std::pair<std::string, std::string>> swaps;
    };
    // The three hands share one gradient, so its stops are reached three times but must be tinted
    // once. A second pass would start from the red already written instead of the original green.
    const Case cases[] = {
        {"to red", RED, {{"#003300", "#330000"}, {"#00FF00", "#ff0000"}}},
        // A tint never lightens: white keeps the green's lightness.
        {"to white", WHITE, {{"#00FF00", "#d3d3d3"}}},
    };
    for (const Case& c : cases) {
        log::Capture capture;
        const std::string out = recolored(HANDS, {tint(hands, GREEN, c.to)});
        // White has no chroma, so the light stop becomes a grey with green's own lightness of
        // about 0.866, which is #d3d3d3. Only this stop is checked here. The red case compares the
        // whole text.
        if (c.name == "to white") {
            EXPECT_EQ(out.find("#00FF00"), std::string::npos);
            EXPECT_NE(out.find("stop-color=\"#d3d3d3\""), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, replaced(HANDS, c.swaps)) << c.name;
        }
        EXPECT_TRUE(capture.messages().empty()) << c.name;
    }
}

TEST(Recolor, TintKeepsShadingAndNeverLightens) {
    const TintRule green_to_red{color::rgb_to_oklch(GREEN), color::rgb_to_oklch(RED)};
    // The source colour maps exactly to the target, and darker shades keep their relative
    // darkness: a green channel of 0x33 becomes a red channel of 0x33.
    EXPECT_EQ(tint_color(GREEN, green_to_red), RED);
    EXPECT_EQ(tint_color(Rgb{0x00, 0x33, 0x00}, green_to_red), (Rgb{0x33, 0x00, 0x00}));

    // From a grey every colour takes the hue and chroma of `to` and keeps its lightness scaled.
    const Rgb grey{0x80, 0x80, 0x80};
    const TintRule from_grey{color::rgb_to_oklch(grey), color::rgb_to_oklch(RED)};
    const auto red = color::rgb_to_oklch(RED);
    for (Rgb c : {Rgb{0x20, 0x40, 0x60}, Rgb{0xc0, 0x10, 0x10}}) {
        const auto in = color::rgb_to_oklch(c);
        // Red's lightness, about 0.628, is above the grey's 0.600, so scaling by their ratio would
        // lighten. The input lightness is therefore expected unchanged, with red's chroma taken in
        // full because a grey has none to scale from.
        const auto expected = color::oklch_to_rgb({in.l, red.c, red.h});
        EXPECT_EQ(tint_color(c, from_grey), expected);
    }
    // `to` lighter than `from`: lightness stays, only chroma and hue move.
    const Rgb dark_blue{0x00, 0x00, 0x80};
    const TintRule lighter{color::rgb_to_oklch(dark_blue), color::rgb_to_oklch(GREEN)};
    const auto out = color::rgb_to_oklch(tint_color(dark_blue, lighter));
    // The colour has been rounded to 8-bit channels on the way, so its lightness is compared
    // within a tolerance. Green is far lighter than this blue, which makes any lightening easy to
    // see.
    EXPECT_NEAR(out.l, color::rgb_to_oklch(dark_blue).l, 0.02);
}

TEST(Recolor, FillReachesFillsStrokesAndStyles) {
    // Each shape covers a spelling that is either rewritten or left alone. Hex colours of three or
    // six digits change, in attributes and in style declarations. Names, none, currentColor,
    // rgb(), four digits and a bad digit do not. In the last path, \6c is an escaped l and \72 an
    // escaped r, so the properties still read as fill and stroke.
    const std::string text =
        "<svg>"
        "<g id=\"dial\" fill=\"#0F0\">"
        "<rect fill=\" #0F0 \" stroke=\"#123456\"/>"
        "<circle fill=\"none\" stroke=\"red\"/>"
        "<path fill=\"rgb(0,255,0)\" stroke=\"currentColor\"/>"
        "<path style=\"fill:#0f0;stroke-width:2\"/>"
        "<path style=\"fill: #00ff00 ; stroke:#003300\"/>"
        "<path style=\"Fill:#0f0; stroke:#0f0 !important\"/>"
        "<path fill=\"#0f00\" stroke=\"#12345G\"/>"
        "<path style=\"fi\\6c l:/* c */#0f0/**/;st\\72oke : #0F0\"/>"
        "</g>"
        "<rect id=\"outside\" fill=\"#0f0\"/>"
        "</svg>";
    // Spaces, comments and escapes around a value are kept, because only the colour itself is
    // replaced. The declarations with a capital Fill and with !important stay as written, and so
    // does the rectangle outside the group.
    const std::string expected =
        "<svg>"
        "<g id=\"dial\" fill=\"#0000ff\">"
        "<rect fill=\" #0000ff \" stroke=\"#0000ff\"/>"
        "<circle fill=\"none\" stroke=\"red\"/>"
        "<path fill=\"rgb(0,255,0)\" stroke=\"currentColor\"/>"
        "<path style=\"fill:#0000ff;stroke-width:2\"/>"
        "<path style=\"fill: #0000ff ; stroke:#0000ff\"/>"
        "<path style=\"Fill:#0f0; stroke:#0f0 !important\"/>"
        "<path fill=\"#0f00\" stroke=\"#12345G\"/>"
        "<path style=\"fi\\6c l:/* c */#0000ff/**/;st\\72oke : #0000ff\"/>"
        "</g>"
        "<rect id=\"outside\" fill=\"#0f0\"/>"
        "</svg>";
    // A fill ignores the old colour, so #0F0, #123456 and #003300 all end up as #0000ff, including
    // the colour on the group itself.
    EXPECT_EQ(recolored(text, {fill({"dial"}, Rgb{0, 0, 0xff})}), expected);
}

TEST(Recolor, FirstRuleDecidesAndTargetsRepeatOnce) {
    const std::string text =
        "<svg><g id=\"a\"><rect fill=\"#111111\"/></g><g id=\"b\"><rect fill=\"#222222\"/></g></svg>";
    struct Case {
        std::string_view name;
        std::vector<RecolorEntry> entries;
        std::string expected;
    };
    // In the second case both rules cover group a. The first turns its #111111 red, and the white
    // rule then only changes #222222 in group b.
    const Case cases[] = {
        {"target listed twice",
         {fill({"a", "a"}, RED)},
         "<svg><g id=\"a\"><rect fill=\"#ff0000\"/></g><g id=\"b\"><rect fill=\"#222222\"/></g></svg>"},
        {"earlier rule wins",
         {fill({"a"}, RED), fill({"a", "b"}, WHITE)},
         "<svg><g id=\"a\"><rect fill=\"#ff0000\"/></g><g id=\"b\"><rect fill=\"#ffffff\"/></g></svg>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recolored(text, c.entries), c.expected) << c.name;
    }
    // Two tints whose targets share a gradient: the first one colours the stops.
    const std::string first = recolored(HANDS, {tint({"hour_hand"}, GREEN, RED), tint({"minute_hand"}, GREEN, WHITE)});
    // The minute hand's white tint reaches the same stops through the shared gradient, but they
    // already belong to the first entry, so the result is the plain red tint.
    EXPECT_EQ(first, replaced(HANDS, {{"#003300", "#330000"}, {"#00FF00", "#ff0000"}}));
}

TEST(Recolor, GradientChains) {
    // The rectangle points at top, which has no stops and leads through mid to base, once by href
    // and once by xlink:href. The stop named lime is no hex colour and must stay.
    const std::string chain =
        "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
        "<linearGradient id=\"base\"><stop stop-color=\"#00ff00\"/><stop style=\"stop-color:#0f0\"/>"
        "<stop stop-color=\"lime\"/></linearGradient>"
        "<linearGradient id=\"mid\" xlink:href=\"#base\"/>"
        "<radialGradient id=\"top\" href=\"#mid\"/>"
        "<g id=\"t\"><rect fill=\"url(#top)\"/></g>"
        "</svg>";
    log::Capture capture;
    EXPECT_EQ(recolored(chain, {fill({"t"}, RED)}),
              replaced(chain, {{"stop-color=\"#00ff00\"", "stop-color=\"#ff0000\""},
                               {"stop-color:#0f0", "stop-color:#ff0000"}}));
    EXPECT_TRUE(capture.messages().empty());
    // The reference in every spelling the library reads reaches the stops.
    for (std::string_view paint : {"fill=\"URL(#top)\"", "fill=\"url( '\\23 top' )\"", "style=\"fill:u\\72l(#top)\"",
                                   "style=\"fill:/**/url(\\#top)\""}) {
        // The spellings vary the case of url, the quotes, escapes (\23 is #, \72 is r) and a
        // comment before the function. The reference must be understood without being rewritten,
        // so the expected text keeps its spelling.
        const std::string spelled = replaced(chain, {{"fill=\"url(#top)\"", std::string(paint)}});
        EXPECT_EQ(recolored(spelled, {fill({"t"}, RED)}),
                  replaced(spelled, {{"stop-color=\"#00ff00\"", "stop-color=\"#ff0000\""},
                                     {"stop-color:#0f0", "stop-color:#ff0000"}}))
            << paint;
    }

    const std::string cycle =
        "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
        "<linearGradient id=\"a\" xlink:href=\"#b\"/><linearGradient id=\"b\" xlink:href=\"#a\"/>"
        "<g id=\"t\"><rect fill=\"url(#a)\" stroke=\"#000\"/></g></svg>";
    // Gradients a and b refer to each other and neither has stops, so following them must stop at
    // one already visited. The stroke on the same shape is still recoloured from #000 to #ff0000.
    EXPECT_EQ(recolored(cycle, {fill({"t"}, RED)}), replaced(cycle, {{"#000", "#ff0000"}}));
    EXPECT_TRUE(capture.messages().empty()) << "a cycle ends quietly";
}

TEST(Recolor, Warnings) {
    const std::string missing = "Recolor target missing not found in the drawing";
    struct Case {
        std::string_view name;
        std::string text;
        std::vector<std::string> ids;
        std::vector<std::string> messages;
        bool recoloured;
    };
    // Messages are listed in the order they must appear, with missing targets ahead of gradient
    // problems. One missing id does not stop the others: in the first case group a still turns
    // red. For a broken href the warning names the gradient the shape uses, g, and not the absent
    // x.
    const Case cases[] = {
        {"missing target", "<svg><g id=\"a\"><rect fill=\"#000\"/></g></svg>", {"missing", "a"}, {missing}, true},
        {"missing gradient",
         "<svg><g id=\"a\"><rect fill=\"url(#nowhere)\"/></g></svg>",
         {"missing", "a"},
         {missing, "Gradient nowhere not found or has no stops"},
         false},
        {"gradient without stops or href",
         "<svg><linearGradient id=\"g\"/><g id=\"a\"><rect fill=\"url(#g)\"/></g></svg>",
         {"missing", "a"},
         {missing, "Gradient g not found or has no stops"},
         false},
        {"href to nothing",
         "<svg><linearGradient id=\"g\" href=\"#x\"/><g id=\"a\"><rect fill=\"url('#g')\"/></g></svg>",
         {"missing", "a"},
         {missing, "Gradient g not found or has no stops"},
         false},
        {"not a local reference",
         "<svg><g id=\"a\"><rect fill=\"url(other.svg#g)\"/></g></svg>",
         {"missing", "a"},
         {missing},
         false},
        // A rule carries the ids it names: found there, it is no part of the drawing.
        {"a rule naming only itself",
         "<svg><g id=\"a\"><rect fill=\"#000\"/></g>"
         "<metadata><morvelant><fill id=\"missing\" value=\"#ff0000\"/></morvelant></metadata></svg>",
         {"missing"},
         {missing},
         false},
        {"a rule whose ids all name nothing",
         "<svg><g id=\"a\"><rect fill=\"#000\"/></g>"
         "<metadata><morvelant><fill id=\"x y\" value=\"#ff0000\"/></morvelant></metadata></svg>",
         {"x", "y"},
         {"Recolor target x not found in the drawing", "Recolor target y not found in the drawing"},
         false},
        // The first element of an id is its target, as the library finds it.
        {"target first in metadata",
         "<svg><metadata><tint id=\"a\"/></metadata><g id=\"a\"><rect fill=\"#000\"/></g></svg>",
         {"missing", "a"},
         {missing, "Recolor target a not found in the drawing"},
         false},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps one case's warnings out of the next comparison.
        log::Capture capture;
        const std::string out = recolored(c.text, {fill(c.ids, RED)});
        EXPECT_EQ(capture.messages(), c.messages) << c.name;
        // This only asks whether the text changed at all, since the exact rewriting is checked in
        // the other tests.
        EXPECT_EQ(out != c.text, c.recoloured) << c.name;
    }
}

TEST(Recolor, RangesOfPaintValues) {
    const std::string text =
        "<svg><path id=\"p\" fill=\" #abc \" style=\" fill : #00ff00 ; stroke:#003300;stroke-width:2;x\" "
        "stroke=\"\t\"/></svg>";
    auto doc = parse_svg_document(text);
    ASSERT_TRUE(doc.ok());
    // The drawing has two elements, the root and the path, and the path is the second node.
    const Node& path = doc->nodes[1];
    std::vector<std::string_view> got;
    for (const ByteRange& r : paint_value_ranges(text, path, {"fill", "stroke"})) {
        got.push_back(std::string_view(text).substr(r.start, r.end - r.start));
    }
    // Ranges follow the order of the text: the fill attribute, the two style declarations, then
    // the stroke attribute. The stroke-width declaration and the bare x yield nothing. The stroke
    // that holds only a tab still yields a range, an empty one, so callers must expect empty
    // values.
    EXPECT_EQ(got, (std::vector<std::string_view>{"#abc", "#00ff00", "#003300", ""}));

    struct HexCase {
        std::string_view text;
        bool hex;
    };
    // The # is required and must be followed by exactly three or six hex digits, so forms with an
    // alpha digit such as #abcd are refused.
    for (const HexCase& c :
         {HexCase{"#abc", true}, HexCase{"#AbCdEf", true}, HexCase{"#abcd", false}, HexCase{"abc", false},
          HexCase{"#12345", false}, HexCase{"#", false}, HexCase{"#ggg", false}, HexCase{"#1234567", false}}) {
        EXPECT_EQ(is_hex_color(c.text, ByteRange{0, c.text.size()}), c.hex) << c.text;
    }
    // A range of nothing but whitespace collapses to its own start, here 1, and never reaches
    // outside the bounds given. Inner spaces stay, so " a b " trims to the three bytes from 1 to
    // 4.
    EXPECT_EQ(trim_range("  \t ", ByteRange{1, 4}), (ByteRange{1, 1}));
    EXPECT_EQ(trim_range(" a b ", ByteRange{0, 5}), (ByteRange{1, 4}));
}

}  // namespace
}  // namespace morvelant::core::svg
