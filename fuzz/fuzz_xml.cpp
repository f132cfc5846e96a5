// Feeds arbitrary bytes to the XML access and checks that every range it reports
// lies in the text where the bytes say it should, that children and parents
// agree, and runs the check made before the SVG library reads a text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "svg/rewrite/bounds.h"
#include "svg/rewrite/isolation.h"
#include "svg/rewrite/layers.h"
#include "svg/rewrite/recolor.h"
#include "svg/xml/document.h"
#include "svg/xml/library_check.h"

using namespace morvelant::core::svg;
using morvelant::TextEdits;

namespace {
// Aborts in any build, unlike assert, which NDEBUG removes; libFuzzer reports the abort as a crash
// and saves the input.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_svg_document(text);
    if (!parsed.ok()) {
        // Rejecting the input is a normal outcome, but the message must carry this prefix.
        check(parsed.error().starts_with("Failed to parse SVG: "));
        return 0;
    }
    const Document& doc = *parsed;
    check(doc.root < doc.nodes.size() && doc.root_element().is_element());
    // Counts children from the parent links, to compare with the child lists. If nodes 4 and 5
    // name node 2 as parent but node 2 lists only 4, the count is 2 against a size of 1 and the
    // run aborts.
    std::vector<std::size_t> child_count(doc.nodes.size(), 0);
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        for (const std::size_t child : doc.nodes[i].children) {
            check(child > i && doc.nodes[child].parent == i);
        }
        if (doc.nodes[i].parent) {
            ++child_count[*doc.nodes[i].parent];
        }
    }
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        check(doc.nodes[i].children.size() == child_count[i]);
    }
    (void)check_for_library(text);
    TextEdits removals;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        const Node& node = doc.nodes[i];
        // A subtree is the index span from i up to but not including subtree_end, so it holds at
        // least the node itself and must end no later than its parent's.
        check(node.subtree_end > i && node.subtree_end <= doc.nodes.size());
        check(node.range.start <= node.range.end && node.range.end <= size);
        if (node.parent) {
            check(*node.parent < i && doc.nodes[*node.parent].subtree_end >= node.subtree_end);
        }
        if (!node.is_element() || !node.has_range) {
            continue;
        }
        check(text[node.range.start] == '<' && text[node.range.end - 1] == '>');
        check(node.range.start < node.name_end && node.name_end < node.start_tag_end);
        check(node.start_tag_end <= node.range.end && text[node.start_tag_end - 1] == '>');
        // Collects nested elements as well as their ancestors, so the edits applied below overlap
        // on purpose.
        removals.remove(node.range);
        for (const Attribute& a : node.attributes) {
            if (!a.has_range) {
                continue;
            }
            // For a="x" with its leading space at 10, name_start is 11, value_range is 14 to 15
            // and end is 16, just past the closing quote. The last check compares the quotes at 15
            // and 13, which must be the same character.
            check(node.name_end <= a.space_start && a.space_start < a.name_start);
            check(a.name_start < a.value_range.start);
            check(a.value_range.start <= a.value_range.end && a.value_range.end + 1 == a.end);
            check(a.end < node.start_tag_end);
            check(text[a.end - 1] == text[a.value_range.start - 1]);
        }
        if (auto id = node.id()) {
            if (ids.size() < 4) {
                ids.emplace_back(*id);
            }
        }
    }
    (void)shape_elements(doc);
    if (!ids.empty()) {
        // The second prefix is the first half of the first id; a one-byte id gives an empty
        // prefix, since 1 / 2 is 0.
        const std::vector<std::string> prefixes{ids.back(), ids.front().substr(0, ids.front().size() / 2)};
        const IdMatcher matcher(ids, prefixes);
        for (const Node& node : doc.nodes) {
            // The prepared matcher must give the same answer as matches_ids for each element.
            check(!node.is_element() || matcher.matches(node) == matches_ids(node, ids, prefixes));
        }
    }
    // Ranges of one tree are nested or disjoint.
    auto cut = removals.apply(text);
    // Removing an element together with its descendants must be accepted, and can never lengthen
    // the text.
    check(cut.ok() && cut->size() <= size);

    // The passes that rewrite the text keep it well-formed.
    auto cropped = crop_to_bounds(text, BoundsRect{1, 2, 3, 4});
    check(cropped.ok() && parse_svg_document(*cropped).ok());
    if (!ids.empty()) {
        auto colored = recolor(text, {RecolorEntry{ids, RecolorFill{{1, 2, 3}}},
                                      RecolorEntry{{ids.back()}, RecolorTint{{0, 255, 0}, {255, 0, 0}}}});
        // Text that grows must do so in steps of 3, the difference in length between #rgb and
        // #rrggbb: growth by 6 passes, by 4 aborts.
        check(colored.ok() && (colored->size() - size) % 3 == 0 && parse_svg_document(*colored).ok());
        auto layers = split_layers(text, ids, {ids.back()}, {IdKey{ids.front(), false}, IdKey{ids.back(), true}});
        // Two keys must give three layers, and the first must be present. With a single id, front
        // and back are the same, so both keys name it and differ only in their flag.
        check(layers.ok() && layers->size() == 3 && layers->front().has_value());
        auto isolated = isolate_group_text(text, doc, ids.front());
        // Unless the drawing already carries the mark, isolation keeps it well-formed.
        check(!isolated.ok() || text.find("data-zembrant-ancestor") != std::string_view::npos ||
              parse_svg_document(*isolated).ok());
    }
    return 0;
}
