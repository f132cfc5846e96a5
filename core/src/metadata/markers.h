#pragma once
// The last steps of a parse: centres of rotation and glyph places measured from
// marker elements in canvas units of the (cropped) drawing, and the moving parts'
// keys for putting them in the document order of what they move.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "metadata/records.h"
#include "svg/drawing/raster.h"
#include "svg/xml/document.h"
#include "util/geometry.h"
#include "util/result.h"

namespace morvelant::core::metadata {

// Numbers separated by White_Space and commas; nothing when a piece is no number.
std::optional<std::vector<float>> parse_number_list(std::string_view text);

// Fills in Rotate centres and GlyphPlacement positions from `text`, the face text
// after cropping; the first failure ends the pass.
Status resolve_markers(std::string_view text, std::vector<ClockElement>& elements);
// The same from the drawing already parsed by the SVG library, whose root has
// `view_box` (read_view_box).
Status resolve_markers(const svg::RenderTree& tree, const std::optional<geometry::Rect>& view_box,
                       std::vector<ClockElement>& elements);

// The drawing as the SVG library reads it to measure markers.
Result<svg::RenderTree> parse_marker_drawing(std::string_view text);

// The root's viewBox; nothing when it has none. Error: it is not four numbers.
Result<std::optional<geometry::Rect>> read_view_box(const svg::Document& doc);

struct OrderKey {
    std::uint64_t offset = 0;  // start of the part's node in the face text; max: not found
    std::size_t position = 0;  // place in the list as read
};

// One key per part, from the document of the uncropped face text.
std::vector<OrderKey> order_keys(const std::vector<ClockElement>& elements, const svg::Document& doc);

}  // namespace morvelant::core::metadata
