#pragma once
// Read access to an SVG text through the XML reader, keeping the byte range of
// every element and attribute so passes can rewrite the text by ranges and copy
// everything else byte for byte. Plus the search by id and the element filters
// that the layer split and the metadata parser share.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/result.h"

namespace morvelant::core::svg {

// Half-open byte range [start, end) into one text.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct Attribute {
    std::string local_name;
    std::string namespace_uri;  // empty when it has none
    std::string value;          // entity and character references resolved
    // Where the qualified name starts, and just after the closing quote. Both 0
    // (and has_range false) for elements that come from an entity expansion.
    std::size_t name_start = 0;
    std::size_t end = 0;
    ByteRange value_range;
    bool has_range = false;
};

struct Node {
    enum class Type { Element, Text, Comment, ProcessingInstruction };
    Type type = Type::Element;
    std::string local_name;     // elements
    std::string namespace_uri;  // elements
    std::vector<Attribute> attributes;  // in written order
    // From "<" of the start tag to the end of the end tag (or of the empty tag).
    // Elements from an entity expansion have has_range false and an empty range
    // at the entity reference.
    ByteRange range;
    bool has_range = false;
    std::optional<std::size_t> parent;  // index into Document::nodes
    std::vector<std::size_t> children;
    // One past the index of the last node below this one: the subtree is the
    // index range [own index, subtree_end).
    std::size_t subtree_end = 0;
    std::string text;  // Text nodes: the resolved character data

    bool is_element() const { return type == Type::Element; }
    // The value of the attribute of that local name without a namespace.
    const Attribute* attribute(std::string_view local_name) const;
    std::optional<std::string_view> id() const;
};

// Nodes in document order (start tags' order); the root element is nodes[root].
struct Document {
    std::vector<Node> nodes;
    std::size_t root = 0;

    const Node& root_element() const { return nodes[root]; }
    // Whether an element above `node` (not the node itself) has that local name.
    bool has_ancestor_named(std::size_t node, std::string_view local_name) const;
};

// Error: "Failed to parse SVG: {}" with the reader's description, line and
// column. Namespace declarations are not listed as attributes.
Result<Document> parse_svg_document(std::string_view text);

struct IdKey {
    std::string text;
    bool is_frame_prefix = false;
};

// Index of the first element matching the key, outside any <metadata>.
std::optional<std::size_t> find_node_by_id(const Document& doc, const IdKey& key);
// The first element of each id and of each frame prefix, found in one pass, for
// passes that look up many ids. With `outside_metadata`, elements in <metadata>
// are passed over as find_node_by_id does. Views into `doc`, which must outlive it.
class IdIndex {
public:
    IdIndex(const Document& doc, bool outside_metadata);
    std::optional<std::size_t> find(std::string_view id) const;
    std::optional<std::size_t> find_first_frame(std::string_view prefix) const;
    std::optional<std::size_t> find(const IdKey& key) const;

private:
    std::unordered_map<std::string_view, std::size_t> exact_;
    std::unordered_map<std::string_view, std::size_t> frames_;
};

// id is prefix + "_" + one or more ASCII digits.
bool matches_frame_id(std::string_view id, std::string_view prefix);
bool is_shape_element(const Document& doc, std::size_t node);
// Every element for which is_shape_element holds, in document order, found in
// one pass (the per-node test walks the ancestors).
std::vector<std::size_t> shape_elements(const Document& doc);
bool matches_ids(const Node& node, const std::vector<std::string>& ids, const std::vector<std::string>& prefixes);
// `ranges` sorted by start; a range starting inside one already removed is skipped.
std::string remove_ranges(std::string_view text, const std::vector<ByteRange>& ranges);

}  // namespace morvelant::core::svg
