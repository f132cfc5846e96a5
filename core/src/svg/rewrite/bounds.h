#pragma once
// The rectangle a face names as its bounds, read from the drawing, and the
// rewrite of the drawing's root start tag so that it shows exactly that
// rectangle. Everything else of the text stays byte for byte.

#include <string>
#include <string_view>

#include "svg/xml/document.h"
#include "util/geometry.h"
#include "util/result.h"

namespace morvelant::core::svg {

// User units of the drawing's root (its viewBox system).
using BoundsRect = geometry::Rect;

// The first element of the whole document (metadata included) with that id; it
// must be an untransformed <rect> with a positive width and height. Each
// coordinate is a plain decimal number (sign, digits, fraction, exponent; white
// space around it ignored); x and y may be left out.
Result<BoundsRect> find_bounds_rect(std::string_view text, std::string_view id);
Result<BoundsRect> find_bounds_rect(const Document& doc, std::string_view id);

// The text with the root's viewBox, width and height replaced by the rectangle's.
Result<std::string> crop_to_bounds(std::string_view text, const BoundsRect& bounds);
// The same for a text already parsed into `doc`.
Result<std::string> crop_to_bounds(std::string_view text, const Document& doc, const BoundsRect& bounds);

}  // namespace morvelant::core::svg
