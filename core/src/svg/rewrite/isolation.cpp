#include "svg/rewrite/isolation.h"

#include <fmt/format.h>

#include <algorithm>

namespace morvelant::core::svg {

namespace {

// The stylesheet goes into the drawing itself: the SVG library lets the
// drawing's own important rules outrank a user stylesheet, and among the
// drawing's rules the :not() ids make this one the most specific.
constexpr std::string_view ANCESTOR_MARK = " data-zembrant-ancestor=\"\"";
constexpr std::string_view ANCESTOR_RESET =
    "[data-zembrant-ancestor]:not(#zembrant-none-1):not(#zembrant-none-2):not(#zembrant-none-3)"
    ":not(#zembrant-none-4) { opacity: 1 !important; clip-path: none !important; mask: none !important; "
    "filter: none !important; }";

std::string not_found(std::string_view id) { return fmt::format("Element '{}' not found in SVG", id); }

}  // namespace

Result<std::string> isolate_group_text(std::string_view text, const Document& doc, std::string_view id) {
    const auto& nodes = doc.nodes;
    const auto found =
        std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.is_element() && n.id() == id; });
    if (found == nodes.end()) {
        return Err{not_found(id)};
    }
    if (found->local_name != "g") {
        return Err{fmt::format("Element '{}' must be a group <g>", id)};
    }
    TextEdits edits;
    for (auto parent = found->parent; parent; parent = nodes[*parent].parent) {
        const Node& ancestor = nodes[*parent];
        if (!ancestor.is_element() || !ancestor.has_range) {
            continue;
        }
        edits.insert(ancestor.name_end, std::string(ANCESTOR_MARK));
        if (*parent == doc.root) {
            // The stylesheet opens the root's content, with the root's prefix.
            const std::string_view name =
                text.substr(ancestor.range.start + 1, ancestor.name_end - ancestor.range.start - 1);
            const std::size_t colon = name.find(':');
            const std::string_view prefix = colon == std::string_view::npos ? "" : name.substr(0, colon + 1);
            edits.insert(ancestor.start_tag_end, fmt::format("<{0}style>{1}</{0}style>", prefix, ANCESTOR_RESET));
        }
    }
    return edits.apply(text);
}

}  // namespace morvelant::core::svg
