#pragma once
// What the drawing calls give besides pixmaps: sizes, cuts and cropped groups.
// The calls in this process (svg/in_process.h) and those that go through a
// drawing process (svg/drawing/raster.h) give the same.

#include <cstdint>

#include "svg/pixmap.h"
#include "util/geometry.h"

namespace morvelant::core::svg {

using geometry::Point;
// A rectangle in the drawing's canvas units (the units of its width and height).
using geometry::Rect;

struct DrawnSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const DrawnSize&, const DrawnSize&) = default;
};

// A group as drawn in place, kept only over its ink (alpha above 0) and one
// transparent pixel round it, cut at whole pixels of the fitted picture.
struct InkCut {
    Pixmap pixmap;                    // the cut; 0 by 0 when the group draws no ink
    PixelBox box;                     // where it lies in the picture
    std::uint32_t picture_width = 0;  // the fitted picture's size
    std::uint32_t picture_height = 0;
    bool whole_picture_drawn = false;  // the box did not hold the ink, or could not be trusted to
};

struct CroppedElement {
    Pixmap pixmap;  // the group over its whole box, at the scale
    Point origin;   // the box's left and top
    Rect ink;       // the pixels with alpha of 16 or more, back in canvas units
};

}  // namespace morvelant::core::svg
