#pragma once
// Read access to an SVG text through the XML reader, keeping the byte ranges of
// every element and attribute that the reader's lexer found, so passes can
// rewrite the text by ranges (util/text_edit.h) without lexing a tag again. Plus
// the search by id and the element filters that the passes and the metadata
// parser share.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/result.h"
#include "util/text_edit.h"

namespace morvelant::core::svg {

struct Attribute {
    std::string local_name;
    std::string namespace_uri;  // empty when it has none
    std::string value;          // entity and character references resolved
    // Where the white space before the name starts, where the qualified name
    // starts, and just after the closing quote. All 0 (and has_range false) for
    // elements that come from an entity expansion.
    std::size_t space_start = 0;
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
    // Elements with a range: just after the qualified name in the start tag, and
    // just after the start tag's closing ">".
    std::size_t name_end = 0;
    std::size_t start_tag_end = 0;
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
};

// Error: "Failed to parse SVG: {}" with the reader's description, line and
// column. Namespace declarations are not listed as attributes.
Result<Document> parse_svg_document(std::string_view text);

struct IdKey {
    std::string text;
    bool is_frame_prefix = false;
};

// The first element of each id and of each frame prefix, found in one pass. With
// `outside_metadata`, elements in <metadata> and <metadata> itself are passed
// over. Views into `doc`, which must outlive it.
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
// Every shape element (use, path, rect, line, text, image, circle, ellipse,
// polygon, polyline) that is drawn for itself: not below a definition element or
// another shape. In document order.
std::vector<std::size_t> shape_elements(const Document& doc);
bool matches_ids(const Node& node, const std::vector<std::string>& ids, const std::vector<std::string>& prefixes);

}  // namespace morvelant::core::svg
