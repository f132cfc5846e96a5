#pragma once
// Recolouring of named parts of a drawing: fills paint them in one colour, tints
// turn their colours towards another while keeping the shading. Only
// hexadecimal colours of fill, stroke and gradient stop paints are rewritten, by
// byte range; every other byte of the text stays as it was.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "color/color.h"
#include "svg/xml/document.h"
#include "util/result.h"

namespace morvelant::core::svg {

using color::Rgb;

// Paint the parts in `color`.
struct RecolorFill {
    Rgb color;
};
// Turn the parts drawn in `from` towards `to`.
struct RecolorTint {
    Rgb from;
    Rgb to;
};

// One evaluated tint or fill rule.
struct RecolorEntry {
    std::vector<std::string> ids;
    std::variant<RecolorFill, RecolorTint> action;
};

// A tint with both colours in OKLCH.
struct TintRule {
    color::Oklch from;
    color::Oklch to;
};

// The text with the parts of every entry recoloured, rules in order; the first
// rule that reaches a colour decides it. A part is the first element with its
// id; one in <metadata> is no part of the drawing and is warned about as a
// missing one. Error: the text does not parse.
Result<std::string> recolor(std::string_view text, const std::vector<RecolorEntry>& entries);
// The same for a text already parsed into `doc`.
Result<std::string> recolor(std::string_view text, const Document& doc, const std::vector<RecolorEntry>& entries);

// The trimmed ranges of the values of those properties on the element, from its
// attributes and from the declarations of its style attribute (read by the CSS
// reader: names with escapes decoded, comments around values left out), in
// written order.
std::vector<ByteRange> paint_value_ranges(std::string_view text, const Node& element,
                                          const std::vector<std::string_view>& names);
// Without the white space at both ends; all white space gives an empty range at its start.
ByteRange trim_range(std::string_view text, ByteRange range);
// "#rgb" or "#rrggbb", digits in either case.
bool is_hex_color(std::string_view text, ByteRange range);
Rgb tint_color(Rgb color, const TintRule& rule);

}  // namespace morvelant::core::svg
