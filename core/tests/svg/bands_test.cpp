// Big drawings split into bands on the shared threads, and the moving parts of
// a style drawn at once, against one drawing on one thread. cairo fixes the
// fixed-point origin of a gradient from the area it composites, which a band's
// rows change: their pixels may differ by 1 in a channel (1/255), and by 2 where
// a translucent gradient lies under something blended over it. Plain fills,
// strokes, clips and text are the same byte for byte; what bands cannot draw
// the same (patterns, miter limits below 1) is not split.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "pixels.h"
#include "svg/bands.h"
#include "svg/drawing/raster.h"

namespace morvelant::core::svg {
namespace {

using pixels::max_difference;

// Gradients, a pattern, clips, strokes and text over most of the canvas: big
// enough at 1600 by 1200 to be drawn in bands. (Masks, filters and group
// opacity make the library draw through offscreen surfaces, which every band
// would draw whole: such drawings are not split.)
constexpr const char* BUSY = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300">
  <defs>
    <radialGradient id="dome" cx="0.4" cy="0.35" r="0.7"><stop offset="0" stop-color="#fff" stop-opacity="0.3"/>
      <stop offset="1" stop-color="#036" stop-opacity="0.9"/></radialGradient>
    <linearGradient id="rim" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#fc0"/>
      <stop offset="1" stop-color="#630"/></linearGradient>
    <pattern id="dots" width="25" height="25" patternUnits="userSpaceOnUse"><circle cx="12" cy="12" r="6" fill="#f0a"/></pattern>
    <clipPath id="disc"><circle cx="200" cy="150" r="140"/></clipPath>
    <clipPath id="half"><rect width="400" height="150"/></clipPath>
  </defs>
  <g id="dial" clip-path="url(#disc)"><rect width="400" height="300" fill="url(#dome)"/>
    <rect x="60" y="170" width="280" height="110" fill="url(#dots)"/></g>
  <circle cx="200" cy="150" r="141" fill="none" stroke="url(#rim)" stroke-width="6"/>
  <g id="parent" clip-path="url(#half)" transform="translate(200 150)">
    <g id="hand" transform="rotate(33)"><path d="M-6 30 L0 -130 L6 30 Z" fill="#fff" stroke="#000" stroke-width="1.5"/></g>
    <g id="twin" transform="rotate(-70)"><path d="M-4 20 L0 -100 L4 20 Z" fill="#ff0"/></g>
  </g>
  <g id="numbers"><text x="200" y="290" font-size="18" text-anchor="middle" fill="#fff">12 3 6 9</text></g>
  <path id="bare" d="M0 0 L10 10"/><g id="empty"/>
</svg>)svg";

TEST(Bands, TheWholeDrawingDiffersFromOneDrawingByTheGradientsRoundingAtMost) {
    struct Case {
        const char* name;
        std::string text;
        int most;
        std::size_t inked_share = 2;  // more than 1 / inked_share of the pixels have ink
    };
    const std::string pattern = std::regex_replace(std::string(BUSY), std::regex(R"(url\(#(dome|rim)\))"), "#0a6");
    const std::string plain = std::regex_replace(pattern, std::regex(R"(url\(#dots\))"), "#f0a");
    const std::string head =
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="400" height="300">)svg";
    const std::string gradients = std::regex_replace(std::string(BUSY), std::regex(R"(url\(#dots\))"), "#f0a");
    const Case cases[] = {
        {"gradients and a pattern blended over each other", BUSY, 2},
        {"gradients blended over each other", gradients, 2},
        {"a pattern", pattern, 1},
        {"plain fills, strokes, clips and text", plain, 0},
        // Bands once moved these by more than a gradient's rounding: a pattern in
        // user space reached through <use> (its tiles' edges moved with the band's
        // origin), and a stroke whose miter limit is out of range.
        {"a pattern in user space on <use>",
         head +
             R"svg(<defs><pattern id="p" width="7.3" height="5.1" patternUnits="userSpaceOnUse">)svg"
             R"svg(<rect width="3.7" height="2.9" fill="#f0a"/><circle cx="5" cy="4" r="1.3" fill="#0af"/></pattern>)svg"
             R"svg(<rect id="r" width="380" height="280" fill="url(#p)" stroke="url(#p)" stroke-width="9"/></defs>)svg"
             R"svg(<use xlink:href="#r" x="9.37" y="6.61"/><use xlink:href="#r" transform="rotate(3) scale(0.7)"/></svg>)svg",
         0, 8},
        {"a pattern in the object's box on <use>",
         head +
             R"svg(<defs><pattern id="p" width="0.07" height="0.05"><rect width="19.3" height="9.7" fill="#f0a"/></pattern>)svg"
             R"svg(<rect id="r" width="380" height="280" fill="url(#p)"/></defs><use xlink:href="#r" x="9.37" y="6.61"/></svg>)svg",
         0, 8},
        {"a stroke with a miter limit out of range",
         head +
             R"svg(<path d="M10 10 L390 150 L10 290 L200 20 L250 290 Z" fill="#9c3" stroke="#036" stroke-width="14")svg"
             R"svg( stroke-linejoin="miter" stroke-miterlimit="0.5"/></svg>)svg",
         0, 8},
        {"a stroke with a negative miter limit in a style",
         head + R"svg(<path d="M10 10 L390 150 L10 290 L200 20 L250 290 Z" fill="none")svg"
                R"svg( style="stroke:#036;stroke-width:14;stroke-miterlimit:-3"/></svg>)svg",
         0, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto [width, height] : {std::pair{1600u, 1200u}, std::pair{1111u, 2000u}}) {
            auto one = rasterize_fit(c.text, width, height, Threads::One);
            auto shared = rasterize_fit(c.text, width, height, Threads::Shared);
            ASSERT_TRUE(one.ok() && shared.ok());
            EXPECT_LE(max_difference(*shared, *one), c.most) << width << "x" << height;
            EXPECT_GT(pixels::inked_pixels(*shared), std::size_t{shared->width()} * shared->height() / c.inked_share);
        }
    }
}

TEST(Bands, PartsOfAStyleDrawnAtOnceMatchEachDrawnAlone) {
    auto tree = parse_svg(BUSY);
    ASSERT_TRUE(tree.ok()) << tree.error();
    // Parts with the same parent under a clip that drawing in place drops, errors among them.
    const std::vector<std::string> ids{"hand", "dial", "nope", "twin", "bare", "numbers", "empty", "hand"};
    const auto parts = rasterize_elements_in_place(*tree, ids, 1600, 1200);
    ASSERT_EQ(parts.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        auto alone = rasterize_element_in_place(*tree, ids[i], 1600, 1200, Threads::One);
        ASSERT_EQ(parts[i].ok(), alone.ok());
        if (!alone.ok()) {
            EXPECT_EQ(parts[i].error(), alone.error());
            continue;
        }
        EXPECT_LE(max_difference(*parts[i], *alone), 2);
        EXPECT_GT(pixels::inked_pixels(*parts[i]), 1000u);
    }
    EXPECT_EQ(parts[2].error(), "Element 'nope' not found in SVG");
    EXPECT_EQ(parts[4].error(), "Element 'bare' must be a group <g>");
    EXPECT_EQ(parts[6].error(), "Element 'empty' has no visible area");
    // The twin's tip, clipped away by its parent in the whole drawing, is drawn.
    EXPECT_EQ(pixels::alpha(*parts[3], 612, 532), 255);
}

// A band's handle decodes the embedded pictures again: a drawing split on 8
// threads held a 300 MiB picture 8 times and ran out of memory.
TEST(Bands, WhatBandsCannotDrawAsOneIsNotSplit) {
    struct Case {
        const char* body;
        bool splits;
    };
    const Case cases[] = {
        {R"(<rect width="10" height="10" fill="#f00"/>)", true},
        {R"(<image href="data:image/png;base64,AAAA" width="10" height="10"/>)", false},
        {R"(<svg:image xlink:href="data:image/svg+xml,x" width="10" height="10"/>)", false},
        {R"(<filter id="f"><feImage href="data:image/png;base64,AAAA"/></filter>)", false},
        {R"(<pattern id="p" width="2" height="2"/>)", false},
        {R"(<rect width="10" height="10" opacity="0.5"/>)", false},
        {R"(<rect width="10" height="10" fill-opacity="0.5"/>)", true},
        {R"(<path d="M0 0 L9 9" stroke="#000" stroke-miterlimit="0.5"/>)", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(may_split(c.body), c.splits) << c.body;
    }
}

TEST(Bands, NoPartsAndOnlyErrors) {
    auto tree = parse_svg(BUSY);
    ASSERT_TRUE(tree.ok()) << tree.error();
    EXPECT_TRUE(rasterize_elements_in_place(*tree, {}, 100, 100).empty());
    const std::vector<std::string> ids{"nope", "bare"};
    const auto parts = rasterize_elements_in_place(*tree, ids, 100, 100);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_FALSE(parts[0].ok());
    EXPECT_FALSE(parts[1].ok());
}

}  // namespace
}  // namespace morvelant::core::svg
