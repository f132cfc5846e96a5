/*
 * Looks up elements of a parsed document by id, by numbered frame id, or by being a shape drawn
 * for itself. The passes here rely on doc.nodes listing parents before children, so a parent's
 * flag is settled when its child is reached. IdIndex answers which node comes first with an id or
 * frame prefix, while matches_ids and IdMatcher answer whether a given node belongs to a wanted
 * set.
 */
#include "svg/xml/document.h"

#include <algorithm>
#include <array>

// The searches and filters over a parsed document that the rewriting passes and
// the metadata parser share.

namespace morvelant::core::svg {

namespace {

constexpr std::array<std::string_view, 10> SHAPE_NAMES = {"use",   "path",   "rect",    "line",    "text",
                                                          "image", "circle", "ellipse", "polygon", "polyline"};
constexpr std::array<std::string_view, 11> DEFINITION_NAMES = {
    "defs",    "mask",     "style",    "marker",         "symbol",        "filter",
    "pattern", "clipPath", "metadata", "linearGradient", "radialGradient"};

bool is_shape_name(std::string_view name) {
    return std::find(SHAPE_NAMES.begin(), SHAPE_NAMES.end(), name) != SHAPE_NAMES.end();
}

// A shape below such an element is not drawn for itself.
bool hides_shapes_below(const Node& node) {
    // Shape names count as well as definitions, so a <path> inside a <text> is not listed beside
    // the <text> that holds it.
    return node.is_element() &&
           (is_shape_name(node.local_name) ||
            std::find(DEFINITION_NAMES.begin(), DEFINITION_NAMES.end(), node.local_name) != DEFINITION_NAMES.end());
}

}  // namespace

// Parents come before their children, so one forward pass marks every node that
// is a <metadata> element or lies inside one.
std::vector<char> metadata_marks(const Document& doc) {
    std::vector<char> marks(doc.nodes.size(), 0);
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        const Node& node = doc.nodes[i];
        marks[i] = (node.parent && marks[*node.parent]) || (node.is_element() && node.local_name == "metadata");
    }
    return marks;
}

namespace {

// The one prefix an id can be a frame id of: what stands before the "_" of a
// trailing run of digits.
std::optional<std::string_view> frame_prefix(std::string_view id) {
    // For "walk_12" end moves from 7 to 5, just behind the "_", and the result is "walk". "a_1_2"
    // gives "a_1", and "_3" gives an empty prefix.
    std::size_t end = id.size();
    while (end > 0 && id[end - 1] >= '0' && id[end - 1] <= '9') {
        --end;
    }
    // "walk_" has no digits and "12" nothing before them; the test for 0 must stand before id[end
    // - 1] is read.
    if (end == id.size() || end == 0 || id[end - 1] != '_') {
        return std::nullopt;
    }
    return id.substr(0, end - 1);
}

}  // namespace

IdIndex::IdIndex(const Document& doc, bool outside_metadata) {
    const std::vector<char> in_metadata = outside_metadata ? metadata_marks(doc) : std::vector<char>();
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        const Node& node = doc.nodes[i];
        // in_metadata is empty unless outside_metadata is set, so the flag has to be tested before
        // the index is used.
        if (!node.is_element() || (outside_metadata && in_metadata[i])) {
            continue;
        }
        const std::optional<std::string_view> id = node.id();
        if (!id) {
            continue;
        }
        // try_emplace leaves an existing entry alone, so the first node in document order wins for
        // a duplicate id. The same holds for frames: with "walk_3" standing before "walk_1", the
        // prefix "walk" finds "walk_3", not the lowest number.
        exact_.try_emplace(*id, i);
        if (const auto prefix = frame_prefix(*id)) {
            frames_.try_emplace(*prefix, i);
        }
    }
}

std::optional<std::size_t> IdIndex::find(std::string_view id) const {
    const auto found = exact_.find(id);
    return found == exact_.end() ? std::nullopt : std::optional<std::size_t>(found->second);
}

std::optional<std::size_t> IdIndex::find_first_frame(std::string_view prefix) const {
    const auto found = frames_.find(prefix);
    return found == frames_.end() ? std::nullopt : std::optional<std::size_t>(found->second);
}

std::optional<std::size_t> IdIndex::find(const IdKey& key) const {
    return key.is_frame_prefix ? find_first_frame(key.text) : find(std::string_view(key.text));
}

bool matches_frame_id(std::string_view id, std::string_view prefix) {
    // The 2 stands for the "_" and one digit at least: it keeps id[prefix.size()] in range and
    // spares all_of an empty range, which it would accept.
    if (id.size() < prefix.size() + 2 || !id.starts_with(prefix) || id[prefix.size()] != '_') {
        return false;
    }
    const std::string_view digits = id.substr(prefix.size() + 1);
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::size_t> shape_elements(const Document& doc) {
    std::vector<char> hidden(doc.nodes.size(), 0);  // below a definition or a shape
    std::vector<std::size_t> shapes;
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        const Node& node = doc.nodes[i];
        if (node.parent) {
            // The flag is inherited as well as computed, so a <path> in a <g> in <defs> is hidden
            // although the <g> itself hides nothing.
            hidden[i] = hidden[*node.parent] || hides_shapes_below(doc.nodes[*node.parent]);
        }
        if (!hidden[i] && node.is_element() && is_shape_name(node.local_name)) {
            shapes.push_back(i);
        }
    }
    return shapes;
}

// Gives the same answer as IdMatcher, but walks both lists for each node.
bool matches_ids(const Node& node, const std::vector<std::string>& ids, const std::vector<std::string>& prefixes) {
    const std::optional<std::string_view> id = node.id();
    if (!id) {
        return false;
    }
    for (const std::string& exact : ids) {
        if (*id == exact) {
            return true;
        }
    }
    for (const std::string& prefix : prefixes) {
        if (matches_frame_id(*id, prefix)) {
            return true;
        }
    }
    return false;
}

IdMatcher::IdMatcher(const std::vector<std::string>& ids, const std::vector<std::string>& prefixes)
    : ids_(ids.begin(), ids.end()), prefixes_(prefixes.begin(), prefixes.end()) {}

bool IdMatcher::matches(const Node& node) const {
    const std::optional<std::string_view> id = node.id();
    if (!id) {
        return false;
    }
    if (ids_.count(*id) != 0) {
        return true;
    }
    // An id has at most one frame prefix, so a single lookup replaces trying every prefix in turn.
    const std::optional<std::string_view> prefix = frame_prefix(*id);
    return prefix && prefixes_.count(*prefix) != 0;
}

}  // namespace morvelant::core::svg
