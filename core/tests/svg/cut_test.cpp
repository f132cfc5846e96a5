// One group drawn where it lies and kept only over its ink: the same pixels as
// the whole picture drawn in place, whether only a box round it was drawn or
// the whole picture.
#include <gtest/gtest.h>

#include <string>

#include "drawings.h"
#include "pixels.h"
#include "svg/drawing/raster.h"

namespace morvelant::core::svg {
namespace {

using pixels::pixel;

using drawings::svg;
using drawings::tree_of;

constexpr const char* DEFS =
    R"svg(<defs><linearGradient id="gr"><stop offset="0" stop-color="#080"/><stop offset="1" stop-color="#0f0"/>)svg"
    R"svg(</linearGradient></defs>)svg";

// Every pixel of the cut is the in-place picture's at the same place, and the
// picture has no ink outside the cut.
void expect_same_pixels(const InkCut& cut, const Pixmap& whole) {
    ASSERT_EQ(cut.picture_width, whole.width());
    ASSERT_EQ(cut.picture_height, whole.height());
    ASSERT_EQ(cut.pixmap.width(), cut.box.right - cut.box.left);
    ASSERT_EQ(cut.pixmap.height(), cut.box.bottom - cut.box.top);
    for (std::uint32_t y = 0; y < whole.height(); ++y) {
        for (std::uint32_t x = 0; x < whole.width(); ++x) {
            const bool inside = x >= cut.box.left && x < cut.box.right && y >= cut.box.top && y < cut.box.bottom;
            if (inside) {
                ASSERT_EQ(pixel(cut.pixmap, x - cut.box.left, y - cut.box.top), pixel(whole, x, y)) << x << ", " << y;
            } else {
                ASSERT_EQ(whole.pixel(x, y).a, 0) << x << ", " << y;
            }
        }
    }
}

// The cut's outer rows and columns are transparent, unless they are the picture's.
void expect_transparent_margin(const InkCut& cut) {
    const Pixmap& p = cut.pixmap;
    for (std::uint32_t x = 0; x < p.width(); ++x) {
        if (cut.box.top > 0) {
            EXPECT_EQ(p.pixel(x, 0).a, 0) << "top " << x;
        }
        if (cut.box.bottom < cut.picture_height) {
            EXPECT_EQ(p.pixel(x, p.height() - 1).a, 0) << "bottom " << x;
        }
    }
    for (std::uint32_t y = 0; y < p.height(); ++y) {
        if (cut.box.left > 0) {
            EXPECT_EQ(p.pixel(0, y).a, 0) << "left " << y;
        }
        if (cut.box.right < cut.picture_width) {
            EXPECT_EQ(p.pixel(p.width() - 1, y).a, 0) << "right " << y;
        }
    }
}

TEST(RasterizeCut, TheCutHoldsExactlyThePixelsTheWholePictureHasThere) {
    struct Case {
        const char* name;
        std::string body;
        bool whole_drawn;    // the box round the measure cannot be trusted
        bool spans = false;  // the ink reaches every side of the picture
    };
    const Case cases[] = {
        {"stroked gradient turned in a translated parent",
         R"svg(<g transform="translate(40 30)"><g id="part" transform="rotate(25 10 10)">)svg"
         R"svg(<path d="M2 18 L10 -20 L18 18 Z" fill="url(#gr)" stroke="#fff" stroke-width="1.5"/></g></g>)svg",
         false},
        {"thin hand at a fractional place",
         R"svg(<g id="part"><rect x="49.3" y="7.7" width="1.4" height="33.1" fill="#f00"/></g>)svg", false},
        {"round cap past the shape",
         R"svg(<g id="part"><line x1="20" y1="60" x2="70" y2="20" stroke="#00f" stroke-width="6")svg"
         R"svg( stroke-linecap="round"/></g>)svg",
         false},
        {"ink on the picture's edges",
         R"svg(<g id="part"><rect x="-5" y="-5" width="30" height="20" fill="#0ff"/>)svg"
         R"svg(<rect x="80" y="60" width="40" height="40" fill="#ff0"/></g>)svg",
         false, true},
        {"blurred",
         R"svg(<filter id="blur"><feGaussianBlur stdDeviation="2"/></filter>)svg"
         R"svg(<g id="part" filter="url(#blur)"><rect x="30" y="30" width="20" height="10"/></g>)svg",
         true},
        {"with markers",
         R"svg(<marker id="dot" markerWidth="4" markerHeight="4" refX="2" refY="2"><circle cx="2" cy="2" r="2"/>)svg"
         R"svg(</marker><g id="part"><path d="M30 30 L60 50" stroke="#000" marker-end="url(#dot)"/></g>)svg",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderTree tree = tree_of(svg(std::string(DEFS) + c.body));
        // Scales of 3, of a fraction, and under 1.
        for (auto [box_width, box_height] : {std::pair{300u, 240u}, std::pair{173u, 500u}, std::pair{61u, 61u}}) {
            SCOPED_TRACE(::testing::Message() << box_width << "x" << box_height);
            auto whole = rasterize_element_in_place(tree, "part", box_width, box_height);
            ASSERT_TRUE(whole.ok()) << whole.error();
            auto cut = rasterize_element_cut(tree, "part", box_width, box_height);
            ASSERT_TRUE(cut.ok()) << cut.error();
            EXPECT_EQ(cut->whole_picture_drawn, c.whole_drawn);
            expect_same_pixels(*cut, *whole);
            expect_transparent_margin(*cut);
            // Kept only round the ink: less than the picture, unless the ink spans it.
            if (c.spans) {
                EXPECT_EQ(cut->pixmap.width(), whole->width());
                EXPECT_EQ(cut->pixmap.height(), whole->height());
            } else {
                EXPECT_LT(std::uint64_t{cut->pixmap.width()} * cut->pixmap.height(),
                          std::uint64_t{whole->width()} * whole->height());
            }
        }
    }
}

TEST(RasterizeCut, AGroupWithoutInkGivesAnEmptyCutAndErrorsAreThoseOfDrawingInPlace) {
    // A shape that paints nothing still has a box.
    const RenderTree tree =
        tree_of(svg(R"svg(<g id="clear"><rect x="10" y="10" width="20" height="20" fill="none"/>)svg"
                    R"svg(<rect x="40" y="10" width="20" height="20" fill="#fff" fill-opacity="0"/></g>)svg"
                    R"svg(<g id="empty"/><rect id="plain" width="5" height="5"/>)svg"));
    auto cut = rasterize_element_cut(tree, "clear", 100, 80);
    ASSERT_TRUE(cut.ok()) << cut.error();
    EXPECT_TRUE(cut->pixmap.is_blank());
    EXPECT_EQ(cut->pixmap.width(), 0u);
    EXPECT_EQ(cut->box.right, cut->box.left);
    EXPECT_EQ(cut->picture_width, 100u);
    for (const char* id : {"empty", "missing", "plain"}) {
        const auto in_place = rasterize_element_in_place(tree, id, 100, 80);
        const auto cut_one = rasterize_element_cut(tree, id, 100, 80);
        ASSERT_FALSE(in_place.ok()) << id;
        ASSERT_FALSE(cut_one.ok()) << id;
        EXPECT_EQ(cut_one.error(), in_place.error());
    }
}

}  // namespace
}  // namespace morvelant::core::svg
