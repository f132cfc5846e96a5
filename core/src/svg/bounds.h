#pragma once
// The rectangle a face names as its bounds, read from the drawing, and the
// rewrite of the drawing's root start tag so that it shows exactly that
// rectangle. Everything else of the text stays byte for byte.

#include <string>
#include <string_view>

#include "metadata/records.h"
#include "svg/document.h"
#include "util/result.h"

namespace morvelant::core::svg {

using metadata::BoundsRect;

// The first element of the whole document (metadata included) with that id; it
// must be an untransformed <rect> with a positive width and height.
Result<BoundsRect> find_bounds_rect(std::string_view text, std::string_view id);

// A plain decimal number (sign, digits, fraction, exponent; white space around
// it ignored) from the attribute of that local name without a namespace. An
// absent attribute gives 0 when `optional`.
Result<float> read_bounds_number(const Node& element, std::string_view id, std::string_view attribute,
                                 bool optional);

// The text with the root's viewBox, width and height replaced by the rectangle's.
Result<std::string> crop_to_bounds(std::string_view text, const BoundsRect& bounds);

}  // namespace morvelant::core::svg
