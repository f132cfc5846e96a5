// One group drawn alone: in place in the fitted drawing, or cropped to its box.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "drawings.h"
#include "pixels.h"
#include "svg/drawing/raster.h"

namespace morvelant::core::svg {
namespace {

using pixels::alpha;
using pixels::max_difference;
using pixels::pixel;
using pixels::Rgba;

using drawings::svg;
using drawings::tree_of;

// A hand: a stroked polygon with a gradient, inside the parents of each case.
constexpr const char* HAND =
    R"svg(<g id="hand" transform="rotate(25 10 10)"><path d="M2 18 L10 -20 L18 18 Z" fill="url(#gr)")svg"
    R"svg( stroke="#fff" stroke-width="1.5"/></g>)svg";
// HAND fills its path from "gr", so the two must stand in the same text. The gradient runs across
// the shape's own box, from dark green to bright green, so a shift of the group by a part of a
// pixel changes colours inside it as well as at its edges.
constexpr const char* DEFS =
    R"svg(<defs><linearGradient id="gr"><stop offset="0" stop-color="#080"/><stop offset="1" stop-color="#0f0"/>)svg"
    R"svg(</linearGradient></defs>)svg";

// The hand is the only thing in the drawing that paints, so the group alone and the whole drawing
// must agree in every pixel. A parent's transform that is lost, applied twice or rounded on the
// way shows as a difference.
TEST(RasterizeInPlace, LandsOnThePixelsOfTheWholeDrawing) {
    struct Case {
        const char* name;
        std::string open;
        std::string close;
        std::string size;
    };
    // The cases differ in how a point of the hand reaches the canvas. In the one with a viewBox
    // the root scales by 2 and takes 100 off both axes, so translate(140 130) puts the hand at 40,
    // 30 of the visible area, as in the first case. The nested svg brings a viewport of its own
    // and a scale of 2.
    const Case cases[] = {
        {"translated parent", R"svg(<g transform="translate(40 30)">)svg", "</g>", R"svg(width="100" height="80")svg"},
        {"rotated parent", R"svg(<g transform="rotate(-70 50 40)">)svg", "</g>", R"svg(width="100" height="80")svg"},
        {"nested scaled and translated parents",
         R"svg(<g transform="translate(30 10)"><g><g transform="scale(1.5) skewX(10)">)svg", "</g></g></g>",
         R"svg(width="100" height="80")svg"},
        {"viewBox with an offset", R"svg(<g transform="translate(140 130)">)svg", "</g>",
         R"svg(width="200" height="160" viewBox="100 100 100 80")svg"},
        {"nested svg", R"svg(<svg x="20" y="15" width="60" height="60" viewBox="0 0 30 30">)svg", "</svg>",
         R"svg(width="100" height="80")svg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = svg(std::string(DEFS) + c.open + HAND + c.close, c.size);
        // The first box has the drawing's proportions, so both sides come out whole. In the second
        // the width decides: the height is 173 * 0.8 = 138.4 and is cut to 138, so the two ways of
        // drawing must also agree on a scale that leaves a fraction.
        for (auto [box_width, box_height] : {std::pair{300u, 240u}, std::pair{173u, 500u}}) {
            auto whole = rasterize_fit(text, box_width, box_height);
            ASSERT_TRUE(whole.ok()) << whole.error();
            auto part = rasterize_element_in_place(tree_of(text), "hand", box_width, box_height);
            ASSERT_TRUE(part.ok()) << part.error();
            // Two empty pictures would also show no difference, so ink is required before the
            // comparison.
            EXPECT_GT(pixels::inked_pixels(*part), 200u);
            EXPECT_EQ(max_difference(*part, *whole), 0);
        }
    }
}

// The box equals the drawing's size, so one unit is one pixel. Pixel 5, 5 lies on the blue
// backdrop alone and 55, 55 on the later green square; both must be clear, which shows that
// neither what is under the group nor what is over it is drawn.
TEST(RasterizeInPlace, OnlyTheGroupIsDrawn) {
    const std::string text = svg(R"svg(<rect width="100" height="80" fill="#00f"/>)svg"
                                 R"svg(<g id="hand"><rect x="10" y="10" width="10" height="10" fill="#f00"/></g>)svg"
                                 R"svg(<rect x="50" y="50" width="10" height="10" fill="#0f0"/>)svg");
    auto part = rasterize_element_in_place(tree_of(text), "hand", 100, 80);
    ASSERT_TRUE(part.ok()) << part.error();
    EXPECT_EQ(pixel(*part, 15, 15), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*part, 5, 5), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixel(*part, 55, 55), (Rgba{0, 0, 0, 0}));
}

// The group as the whole drawing shows it once its ancestors lose every effect but their transforms.
TEST(RasterizeInPlace, AncestorsGiveOnlyTheirTransforms) {
    // Each effect would be plain to see if it were kept. The clip leaves only the corner from 0 to
    // 2, where the group has nothing, the mask lets a tenth through, and the blur spreads the
    // edges.
    const std::string defs =
        R"svg(<defs><clipPath id="clip"><rect width="2" height="2"/></clipPath>)svg"
        R"svg(<mask id="mask"><rect width="100" height="80" fill="#fff" fill-opacity="0.1"/></mask>)svg"
        R"svg(<filter id="blur"><feGaussianBlur stdDeviation="4"/></filter></defs>)svg";
    const std::string group = R"svg(<g id="hand"><rect x="10" y="10" width="30" height="20" fill="#f00"/></g>)svg";
    struct Case {
        const char* name;
        std::string parents;  // an opening tag of each parent; the closing tags follow
        // This must equal the number of g tags that parents leaves open, as that many closing tags
        // are added. The stylesheet case closes its style element itself and so counts 1.
        int depth;
    };
    // The transforms in a case add up to one translate(5 5), so a single reference picture serves
    // them all. In the case of two levels only the inner group carries it.
    const Case cases[] = {
        {"opacity attribute", R"svg(<g opacity="0.5" transform="translate(5 5)">)svg", 1},
        {"opacity in style", R"svg(<g style="opacity:0.5" transform="translate(5 5)">)svg", 1},
        {"opacity from the drawing's important stylesheet",
         R"svg(<style>.dim { opacity: 0.2 !important }</style><g class="dim" transform="translate(5 5)">)svg", 1},
        {"clip path", R"svg(<g clip-path="url(#clip)" transform="translate(5 5)">)svg", 1},
        {"mask", R"svg(<g mask="url(#mask)" transform="translate(5 5)">)svg", 1},
        {"filter", R"svg(<g filter="url(#blur)" transform="translate(5 5)">)svg", 1},
        {"all of them on two levels",
         R"svg(<g opacity="0.3" clip-path="url(#clip)"><g mask="url(#mask)" filter="url(#blur)" transform="translate(5 5)">)svg",
         2},
    };
    const std::string plain = svg(R"svg(<g transform="translate(5 5)">)svg" + group + "</g>");
    auto want = rasterize_fit(plain, 200, 160);
    ASSERT_TRUE(want.ok()) << want.error();
    // The rect covers 15 to 45 by 15 to 35 after the shift, and 30 to 90 by 30 to 70 at scale 2,
    // so this pixel is well inside. If the reference were blank, the comparisons below would prove
    // nothing.
    ASSERT_EQ(pixel(*want, 50, 50), (Rgba{255, 0, 0, 255}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string closing;
        for (int i = 0; i < c.depth; ++i) closing += "</g>";
        const std::string text = svg(defs + c.parents + group + closing);
        auto part = rasterize_element_in_place(tree_of(text), "hand", 200, 160);
        ASSERT_TRUE(part.ok()) << part.error();
        EXPECT_EQ(max_difference(*part, *want), 0);
    }
}

TEST(RasterizeInPlace, AncestorEffectsAreDroppedWhateverTheRootLooksLike) {
    struct Case {
        const char* name;
        std::string text;
    };
    // These roots would defeat anything that looked for "<g" or the first '>' in the text: the tag
    // names have a prefix, an attribute holds a '>', and the opacity of the last root comes from
    // an entity that only the XML parser resolves. That last case also shows that the root counts
    // as an ancestor.
    const Case cases[] = {
        {"prefixed elements",
         R"svg(<svg:svg xmlns:svg="http://www.w3.org/2000/svg" width="100" height="80"><svg:g opacity="0.5">)svg"
         R"svg(<svg:g id="hand"><svg:rect x="10" y="10" width="30" height="20" fill="#f00"/></svg:g></svg:g></svg:svg>)svg"},
        {"a '>' inside a root attribute",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" data-note="a > b" width="100" height="80">)svg"
         R"svg(<g opacity="0.5"><g id="hand"><rect x="10" y="10" width="30" height="20" fill="#f00"/></g></g></svg>)svg"},
        {"a document type and an opaque root",
         R"svg(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY half "0.5">]>)svg"
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="80" opacity="&half;">)svg"
         R"svg(<g><g id="hand"><rect x="10" y="10" width="30" height="20" fill="#f00"/></g></g></svg>)svg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto part = rasterize_element_in_place(tree_of(c.text), "hand", 100, 80);
        ASSERT_TRUE(part.ok()) << part.error();
        // A half opacity left in place would give 128 here instead of 255.
        EXPECT_EQ(pixel(*part, 20, 20), (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(pixel(*part, 5, 5), (Rgba{0, 0, 0, 0}));
    }
}

TEST(RasterizeInPlace, TheGroupKeepsItsOwnEffects) {
    // Two equal opacities are nested so that the result tells which were used: the group's own
    // gives 255 * 0.5, rounded to 128, while both together would give about 64. The colour is
    // premultiplied, so white at half opacity is 128 in all four channels.
    const std::string text = svg(R"svg(<g opacity="0.5"><g id="hand" opacity="0.5">)svg"
                                 R"svg(<rect x="10" y="10" width="30" height="20" fill="#fff"/></g></g>)svg");
    auto part = rasterize_element_in_place(tree_of(text), "hand", 100, 80);
    ASSERT_TRUE(part.ok()) << part.error();
    EXPECT_EQ(pixel(*part, 20, 20), (Rgba{128, 128, 128, 128}));
}

// The groups without visible area fail for different reasons: one has no children, one is not
// displayed, and one holds a line that has no stroke and so paints nothing. The path and the rect
// have ids that exist but are not groups.
const std::string ERRORS_SVG =
    svg(R"svg(<g id="empty"/><g id="hidden" display="none"><rect width="5" height="5"/></g>)svg"
        R"svg(<g id="flat"><line x1="0" y1="5" x2="20" y2="5"/></g>)svg"
        R"svg(<path id="path" d="M0 0 L10 10"/><rect id="rect" width="5" height="5"/>)svg"
        R"svg(<metadata><morvelant><rotate id="meta"/></morvelant></metadata>)svg"
        R"svg(<g id="faint" opacity="0.05"><rect width="20" height="20"/></g>)svg");

TEST(RasterizeElement, ErrorTextsNameTheIdPassedIn) {
    // An empty in_place means that the drawing is expected to succeed; cropping is expected to
    // fail in all cases.
    struct Case {
        std::string id;
        std::string in_place;
        std::string cropped;
    };
    const Case cases[] = {
        {"nope", "Element 'nope' not found in SVG", "Element 'nope' not found in SVG"},
        {"", "Element '' not found in SVG", "Element '' not found in SVG"},
        {"path", "Element 'path' must be a group <g>", "Element 'path' must be a group <g>"},
        {"rect", "Element 'rect' must be a group <g>", "Element 'rect' must be a group <g>"},
        {"empty", "Element 'empty' has no visible area", "Element 'empty' has no visible area"},
        {"hidden", "Element 'hidden' has no visible area", "Element 'hidden' has no visible area"},
        {"flat", "Element 'flat' has no visible area", "Element 'flat' has no visible area"},
        // Drawn too faintly for the ink scan, but in place it still draws.
        {"faint", "", "Element 'faint' has no visible area"},
    };
    // One tree serves all the cases, so a call that fails must leave it usable for the next. The
    // faint group's opacity of 0.05 gives an alpha of about 13, which counts as no ink for the
    // crop.
    const RenderTree tree = tree_of(ERRORS_SVG);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto in_place = rasterize_element_in_place(tree, c.id, 100, 80);
        // Success is turned into an empty text, so one comparison covers both a missing error and
        // an unexpected one.
        EXPECT_EQ(in_place.ok() ? "" : in_place.error(), c.in_place);
        auto cropped = rasterize_element_cropped(tree, c.id, 2);
        ASSERT_FALSE(cropped.ok());
        EXPECT_EQ(cropped.error(), c.cropped);
    }
}

TEST(RasterizeCropped, SizeOriginAndInk) {
    // Width and height are in pixels, while origin and ink are in the drawing's units, after the
    // group's transforms and before the scale.
    struct Case {
        const char* name;
        std::string body;
        float scale;
        std::uint32_t width, height;
        Point origin;
        Rect ink;
    };
    // Sizes round up to whole pixels: 10.2 * 2 = 20.4 gives 21 columns. The ink is found by pixel
    // and turned back into units, so its right edge is 3 + 21 / 2 = 13.5, not 13.2. In the stroked
    // case the stroke adds 1 to each side of the 8 by 6 rect, which makes 10 by 8 units from 9, 19
    // and 20 by 16 pixels at scale 2.
    const Case cases[] = {
        {"box 10.2 by 5 at scale 2",
         R"svg(<g id="d"><rect x="3" y="4" width="10.2" height="5" fill="#fff"/></g>)svg",
         2,
         21,
         10,
         {3, 4},
         Rect::from_edges(3, 4, 13.5, 9)},
        // The last column is covered by 5 %: alpha 13, below the ink's threshold.
        {"faint edge outside the ink",
         R"svg(<g id="d"><rect x="0" y="0" width="10.05" height="4" fill="#fff"/></g>)svg",
         1,
         11,
         4,
         {0, 0},
         Rect::from_edges(0, 0, 10, 4)},
        {"ink inside a stroked box",
         R"svg(<g id="d" transform="translate(10 20)"><rect width="8" height="6" fill="none" stroke="#fff")svg"
         R"svg( stroke-width="2"/><rect x="2" y="2" width="4" height="2" fill="#fff" fill-opacity="0.03"/></g>)svg",
         2,
         20,
         16,
         {9, 19},
         Rect::from_edges(9, 19, 19, 27)},
        {"ink smaller than the box",
         R"svg(<g id="d"><rect x="0" y="0" width="20" height="20" fill="#fff" fill-opacity="0.01"/>)svg"
         R"svg(<rect x="5" y="6" width="4" height="3" fill="#fff"/></g>)svg",
         1,
         20,
         20,
         {0, 0},
         Rect::from_edges(5, 6, 9, 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cropped = rasterize_element_cropped(tree_of(svg(c.body)), "d", c.scale);
        ASSERT_TRUE(cropped.ok()) << cropped.error();
        EXPECT_EQ(cropped->pixmap.width(), c.width);
        EXPECT_EQ(cropped->pixmap.height(), c.height);
        // Rows follow each other without padding, four bytes a pixel.
        EXPECT_EQ(cropped->pixmap.bytes().size(), std::size_t{c.width} * c.height * 4);
        EXPECT_EQ(cropped->origin, c.origin);
        // The ink's edges have been through a division by the scale, so they are compared with a
        // tolerance of a few float steps, while the origin has to match exactly.
        EXPECT_FLOAT_EQ(cropped->ink.left(), c.ink.left());
        EXPECT_FLOAT_EQ(cropped->ink.top(), c.ink.top());
        EXPECT_FLOAT_EQ(cropped->ink.right(), c.ink.right());
        EXPECT_FLOAT_EQ(cropped->ink.bottom(), c.ink.bottom());
    }
}

TEST(RasterizeCropped, MatchesTheWholeDrawingShiftedToTheBox) {
    // The parent's opacity is in this text but not in the plain one below, so the crop has to drop
    // it here too in order to match.
    const std::string text =
        svg(R"svg(<g opacity="0.5" transform="translate(10 20)"><g id="d" transform="rotate(10)">)svg"
            R"svg(<path d="M0 0 L16 2 L8 12 Z" fill="#0f0"/></g></g>)svg");
    const std::string plain = svg(
        R"svg(<g transform="translate(10 20)"><g transform="rotate(10)"><path d="M0 0 L16 2 L8 12 Z" fill="#0f0"/></g></g>)svg");
    const RenderTree tree = tree_of(text);
    const auto box = tree.layer_bounds("d");
    ASSERT_TRUE(box.has_value());
    // At scale 4 on a box corner that falls on whole pixels.
    const float scale = 4;
    auto cropped = rasterize_element_cropped(tree, "d", scale);
    ASSERT_TRUE(cropped.ok()) << cropped.error();
    // The reference moves the box's corner to the origin. The two searches strip the plain text's
    // svg element, which works because its opening tag has no '>' inside an attribute. The new
    // root is the pixmap's size divided by 4, so fitting it into the pixmap's size gives the scale
    // of 4 again.
    const std::string shifted =
        svg(R"svg(<g transform="translate()svg" + std::to_string(-box->left()) + " " + std::to_string(-box->top()) +
                ")\">" + plain.substr(plain.find('>') + 1, plain.rfind("</svg>") - plain.find('>') - 1) + "</g>",
            "width=\"" + std::to_string(cropped->pixmap.width() / scale) + "\" height=\"" +
                std::to_string(cropped->pixmap.height() / scale) + "\"");
    auto whole = rasterize_fit(shifted, cropped->pixmap.width(), cropped->pixmap.height());
    ASSERT_TRUE(whole.ok()) << whole.error();
    // to_string keeps six decimals of the shift, so the two drawings may lie a trace apart, and
    // edge pixels may differ by one step.
    EXPECT_LE(max_difference(cropped->pixmap, *whole), 1);
    // The triangle covers 88 square units, about 1400 pixels at scale 4, so the limit leaves ample
    // room and still rules out a blank crop.
    EXPECT_GT(pixels::inked_pixels(cropped->pixmap), 500u);
}

TEST(RasterizeCropped, ScalesWithoutAUsablePixmapHaveNoVisibleAreaOrAreTooLarge) {
    const RenderTree tree = tree_of(svg(R"svg(<g id="d"><rect width="10" height="10"/></g>)svg"));
    // NaN belongs with zero and the negative scale: no size can be worked out from it, and it must
    // not reach a conversion to an integer, which is undefined for NaN.
    for (float scale : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(scale);
        auto cropped = rasterize_element_cropped(tree, "d", scale);
        ASSERT_FALSE(cropped.ok());
        EXPECT_EQ(cropped.error(), "Element 'd' has no visible area");
    }
    // At 1e6 the 10 units would be ten million pixels a side. Infinity has to end in the same
    // error, before it is converted to a pixel count.
    for (float scale : {std::numeric_limits<float>::infinity(), 1e6f}) {
        SCOPED_TRACE(scale);
        auto cropped = rasterize_element_cropped(tree, "d", scale);
        ASSERT_FALSE(cropped.ok());
        EXPECT_TRUE(cropped.error().starts_with("Element 'd' is too large to draw: ")) << cropped.error();
    }
    // Ten units at 0.1 make one pixel, the smallest pixmap there is, and that is still a picture
    // and not an error.
    auto tiny = rasterize_element_cropped(tree, "d", 0.1f);
    ASSERT_TRUE(tiny.ok()) << tiny.error();
    EXPECT_EQ(tiny->pixmap.width(), 1u);
}

// A face of a few hundred bytes can name a group far bigger than any screen:
// no pixmap past the byte bound is made for it, and the error says why.
TEST(RasterizeElement, GroupsTooBigForAPixmapAreTooLarge) {
    const std::string face = svg(R"svg(<g id="g"><rect width="30000" height="30000" fill="#fff"/></g>)svg");
    ASSERT_LT(face.size(), 250u);
    const RenderTree tree = tree_of(face);
    const std::string past = "past the 32767 a side or the 256 MiB that one picture may take";
    // At scale 1 the sides are within 32767, so it is the bytes that refuse it: 30000 * 30000 * 4
    // is 3.6 billion against about 268 million. At scale 2 the sides are past their limit too.
    auto cropped = rasterize_element_cropped(tree, "g", 1);
    ASSERT_FALSE(cropped.ok());
    EXPECT_EQ(cropped.error(), "Element 'g' is too large to draw: 30000 by 30000 pixels, " + past);
    auto wide = rasterize_element_cropped(tree, "g", 2);
    ASSERT_FALSE(wide.ok());
    EXPECT_EQ(wide.error(), "Element 'g' is too large to draw: 60000 by 60000 pixels, " + past);
    // In place the pixmap has the size of the fitted canvas, not of the group, so the error names
    // 20000 by 16000. Both sides are allowed, but the picture would take 1.28 billion bytes.
    auto in_place = rasterize_element_in_place(tree, "g", 20000, 16000);
    ASSERT_FALSE(in_place.ok());
    EXPECT_EQ(in_place.error(), "Element 'g' is too large to draw: 20000 by 16000 pixels, " + past);
    const std::vector<std::string> ids{"g"};
    // The call for several groups reports per id, so the refusal is found in the entry and not in
    // the call as a whole.
    auto parts = rasterize_elements_in_place(tree, ids, 20000, 16000);
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_FALSE(parts[0].ok());
    EXPECT_EQ(parts[0].error(), in_place.error());
}

// librsvg addresses nodes by URL fragment: an id with "#" or a NUL byte names no node.
TEST(RasterizeElement, IdsTheLibraryCannotAddressAreNotFound) {
    // The group "x" is there to catch a lookup that bends the id: "x\0y" cut at its NUL, or "#x"
    // without its sign, would find it. The group "x#y" does exist and still counts as not found.
    const RenderTree tree = tree_of(svg(R"svg(<g id="a b"><rect width="10" height="10"/></g>)svg"
                                        R"svg(<g id="x#y"><rect width="10" height="10"/></g>)svg"
                                        R"svg(<g id="x"><rect width="10" height="10"/></g>)svg"));
    // The length of 3 is given because a string made from the literal alone would stop at the NUL.
    for (const std::string& id : {std::string("x\0y", 3), std::string("#x"), std::string("x#y")}) {
        auto part = rasterize_element_in_place(tree, id, 100, 80);
        ASSERT_FALSE(part.ok());
        EXPECT_EQ(part.error(), "Element '" + id + "' not found in SVG");
        EXPECT_FALSE(tree.has_node(id));
    }
    for (const char* id : {"a b", "x"}) {
        auto part = rasterize_element_in_place(tree, id, 100, 80);
        ASSERT_TRUE(part.ok()) << part.error();
        EXPECT_EQ(alpha(*part, 5, 5), 255);
    }
}

TEST(RasterizeElement, SeveralThreadsAtOnce) {
    const std::string text =
        svg(std::string(DEFS) + R"svg(<g transform="translate(40 30)" opacity="0.4">)svg" + HAND + "</g>");
    const RenderTree reference_tree = tree_of(text);
    auto reference = rasterize_element_in_place(reference_tree, "hand", 300, 240);
    auto reference_crop = rasterize_element_cropped(reference_tree, "hand", 3);
    ASSERT_TRUE(reference.ok() && reference_crop.ok());
    // Each thread counts in a slot of its own and the vector is not resized while they run, so no
    // lock is needed. The slots are read only after the joins.
    std::vector<int> mismatches(6, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            // Each thread parses a tree for itself and shares only the text and the two reference
            // pictures, which it reads.
            const RenderTree tree = tree_of(text);
            for (int round = 0; round < 4; ++round) {
                auto part = rasterize_element_in_place(tree, "hand", 300, 240);
                auto crop = rasterize_element_cropped(tree, "hand", 3);
                // The check of ok() comes first, so a failed drawing counts as a mismatch and its
                // missing pixmap is not touched.
                mismatches[t] += !part.ok() || max_difference(*part, *reference) != 0;
                mismatches[t] += !crop.ok() || max_difference(crop->pixmap, reference_crop->pixmap) != 0 ||
                                 crop->ink != reference_crop->ink;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < mismatches.size(); ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace morvelant::core::svg
