/*
 * Reads a named rectangle out of a parsed drawing and rewrites the root start tag so the drawing
 * shows that area. The two steps meet in a BoundsRect: find_bounds_rect produces one and
 * crop_to_bounds turns it into a text edit. Each has an overload that parses the text first and
 * one that takes a parsed document, for callers that already hold one. Failures come back as an
 * Err with a message, and no partly changed text is returned.
 */
#include "svg/rewrite/bounds.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "util/numbers.h"
#include "util/text.h"

namespace morvelant::core::svg {

namespace {

// Nothing for a text that is no plain decimal or whose value lies beyond the
// 32-bit range (it would read as an infinity).
std::optional<float> parse_plain_f32(std::string_view s) {
    const std::optional<float> value = numbers::parse_f32(s, {.sign = true, .words = false});
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

// A coordinate of the bounds rectangle; an absent one gives 0 when `optional`.
Result<float> read_bounds_number(const Node& element, std::string_view id, std::string_view attribute, bool optional) {
    // Absence and bad content differ: a missing x gives 0, but x="5px" is an error even though x
    // is optional.
    const Attribute* a = element.attribute(attribute);
    if (a == nullptr && optional) {
        return 0.0f;
    }
    if (a != nullptr) {
        if (const std::optional<float> value = parse_plain_f32(text::trim(a->value))) {
            return *value;
        }
    }
    return Err{fmt::format("bounds {} needs {} as a plain number", text::debug_quoted(id), attribute)};
}

}  // namespace

Result<BoundsRect> find_bounds_rect(std::string_view text, std::string_view id) {
    TRY_ASSIGN(const Document doc, parse_svg_document(text));
    return find_bounds_rect(doc, id);
}

Result<BoundsRect> find_bounds_rect(const Document& doc, std::string_view id) {
    const std::string quoted = text::debug_quoted(id);
    std::optional<std::size_t> found;
    // The search stops at the first match, so if that is a group, a later <rect> with the same id
    // does not help.
    for (std::size_t i = 0; i < doc.nodes.size() && !found; ++i) {
        if (doc.nodes[i].is_element() && doc.nodes[i].id() == id) {
            found = i;
        }
    }
    if (!found) {
        return Err{fmt::format("bounds {}: there is no element with this id", quoted)};
    }
    const Node& rect = doc.nodes[*found];
    if (rect.local_name != "rect") {
        return Err{fmt::format("bounds {} must be a <rect>", quoted)};
    }
    // The walk starts at the rectangle itself and climbs through its parents. Its numbers are used
    // directly as root units, which a transform on the way would falsify. Presence alone counts,
    // so even an identity transform is refused.
    for (std::optional<std::size_t> at = found; at; at = doc.nodes[*at].parent) {
        if (doc.nodes[*at].attribute("transform") != nullptr) {
            return Err{fmt::format("bounds {} must not be transformed", quoted)};
        }
    }
    BoundsRect bounds;
    struct Field {
        std::string_view name;
        bool optional;
        float* out;
    };
    const Field fields[] = {{"x", true, &bounds.x},
                            {"y", true, &bounds.y},
                            {"width", false, &bounds.width},
                            {"height", false, &bounds.height}};
    for (const Field& field : fields) {
        TRY_ASSIGN(*field.out, read_bounds_number(rect, id, field.name, field.optional));
    }
    // Written so that a NaN fails too.
    if (!(bounds.width > 0) || !(bounds.height > 0)) {
        return Err{fmt::format("bounds {} must have a width and a height", quoted)};
    }
    return bounds;
}

Result<std::string> crop_to_bounds(std::string_view text, const BoundsRect& bounds) {
    TRY_ASSIGN(const Document doc, parse_svg_document(text));
    return crop_to_bounds(text, doc, bounds);
}

// `doc` must be parsed from this same `text`, because its byte offsets are applied to it.
Result<std::string> crop_to_bounds(std::string_view text, const Document& doc, const BoundsRect& bounds) {
    // A rectangle from elsewhere than find_bounds_rect could hold values no
    // viewBox can take.
    if (!std::isfinite(bounds.x) || !std::isfinite(bounds.y) || !std::isfinite(bounds.width) ||
        !std::isfinite(bounds.height)) {
        return Err{fmt::format("Cannot crop to bounds {} {} {} {}: not a finite rectangle", bounds.x, bounds.y,
                               bounds.width, bounds.height)};
    }
    const Node& root = doc.root_element();
    if (!root.has_range) {
        return Err{std::string("Cannot crop to bounds: the root element has no position in the text")};
    }
    TextEdits edits;
    for (const Attribute& a : root.attributes) {
        // An attribute without a range has no bytes here to remove.
        if (a.has_range && (a.local_name == "viewBox" || a.local_name == "width" || a.local_name == "height")) {
            edits.remove(ByteRange{a.space_start, a.end});
        }
    }
    // The same two strings serve the viewBox and the size, so one user unit stays one unit of
    // output. Bounds 1 2 30 40 give viewBox="1 2 30 40" width="30" height="40".
    const std::string width = numbers::format_float_plain(bounds.width);
    const std::string height = numbers::format_float_plain(bounds.height);
    edits.insert(root.name_end, fmt::format(" viewBox=\"{} {} {} {}\" width=\"{}\" height=\"{}\"",
                                            numbers::format_float_plain(bounds.x),
                                            numbers::format_float_plain(bounds.y), width, height, width, height));
    return edits.apply(text);
}

}  // namespace morvelant::core::svg
