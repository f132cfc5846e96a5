#pragma once
// Read access to an SVG text through the XML reader, keeping the byte ranges of
// every element and attribute that the reader's lexer found, so passes can
// rewrite the text by ranges (util/text_edit.h) without lexing a tag again. Plus
// the search by id and the element filters that the passes and the metadata
// parser share.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "util/result.h"
#include "util/text_edit.h"

namespace morvelant::core::svg {

// A name the reader met (a local name or a namespace), held once per document:
// eight bytes per use instead of a string of its own.
class Name {
public:
    Name() = default;
    explicit Name(const std::string* name) : name_(name) {}

    std::string_view view() const { return name_ == nullptr ? std::string_view() : std::string_view(*name_); }
    operator std::string_view() const { return view(); }
    bool empty() const { return view().empty(); }

    friend bool operator==(const Name& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const Name& a, const Name& b) { return a.view() == b.view(); }
    friend std::ostream& operator<<(std::ostream& out, const Name& name) { return out << name.view(); }

private:
    const std::string* name_ = nullptr;
};

struct Attribute {
    Name local_name;
    Name namespace_uri;  // empty when it has none
    // Entity and character references resolved. A view into the text when the
    // written value is the value, else into the document's own store.
    std::string_view value;
    // Where the white space before the name starts, where the qualified name
    // starts, and just after the closing quote. All 0 (and has_range false) for
    // elements that come from an entity expansion.
    std::uint32_t space_start = 0;
    std::uint32_t name_start = 0;
    std::uint32_t end = 0;
    bool has_range = false;
    ByteRange value_range;
};

// Indices of nodes, in document order.
class IndexList {
public:
    IndexList() = default;
    IndexList(const std::uint32_t* data, std::size_t size) : data_(data), size_(size) {}

    const std::uint32_t* begin() const { return data_; }
    const std::uint32_t* end() const { return data_ + size_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t operator[](std::size_t i) const { return data_[i]; }

    friend bool operator==(const IndexList& a, const std::vector<std::size_t>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    const std::uint32_t* data_ = nullptr;
    std::size_t size_ = 0;
};

struct Node {
    enum class Type : std::uint8_t { Element, Text, Comment, ProcessingInstruction };
    Type type = Type::Element;
    // From "<" of the start tag to the end of the end tag (or of the empty tag).
    // Elements from an entity expansion have has_range false and an empty range
    // at the entity reference.
    bool has_range = false;
    // One past the index of the last node below this one: the subtree is the
    // index range [own index, subtree_end).
    std::uint32_t subtree_end = 0;
    Name local_name;                        // elements; the target of a processing instruction
    Name namespace_uri;                     // elements
    std::span<const Attribute> attributes;  // in written order
    ByteRange range;
    // Elements with a range: just after the qualified name in the start tag, and
    // just after the start tag's closing ">".
    std::uint32_t name_end = 0;
    std::uint32_t start_tag_end = 0;
    std::optional<std::uint32_t> parent;  // index into Document::nodes
    IndexList children;
    std::string_view text;  // text, comments, processing instructions: the resolved data

    bool is_element() const { return type == Type::Element; }
    // The value of the attribute of that local name without a namespace.
    const Attribute* attribute(std::string_view local_name) const;
    std::optional<std::string_view> id() const;
};

// Nodes in document order (start tags' order); the root element is nodes[root].
// It views the text it was parsed from, which must outlive it, and a store of
// its own that moves with it.
class Document {
public:
    Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document();

    std::vector<Node> nodes;
    std::size_t root = 0;

    const Node& root_element() const { return nodes[root]; }

    struct Store;

private:
    friend class DocumentBuilder;
    friend class IncludeSplicer;
    std::unique_ptr<Store> store_;
};

// How far the reader lets a text grow by its document type: entity references
// may expand it to at most MAX_EXPANSION times its length once the expansion
// passes EXPANSION_FLOOR bytes, and default attribute values may add at most
// that much again.
inline constexpr double MAX_EXPANSION = 4.0;
inline constexpr std::size_t EXPANSION_FLOOR = std::size_t{1} << 20;

// What the SVG library reads at most: elements in one drawing, and bytes in one
// start tag (its reader looks no further ahead for the end of a tag). Texts
// past them are refused here, where the reason can be told.
inline constexpr std::size_t MAX_ELEMENTS = 1'000'000;
inline constexpr std::size_t MAX_START_TAG_BYTES = 9'000'000;

// Error: "Failed to parse SVG: {}" with the reader's description, line and
// column. Namespace declarations are not listed as attributes. Texts of 4 GiB
// or more are refused, and so are texts past the limits above, entity
// references nested deeper than the SVG library reads them, and texts in an
// encoding other than UTF-8.
Result<Document> parse_svg_document(std::string_view text);
// The document views its text: a temporary string would leave it dangling.
template <typename S>
requires std::is_same_v<S, std::string> Result<Document> parse_svg_document(S&& text)
= delete;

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

// Per node: whether it is a <metadata> element or lies inside one.
std::vector<char> metadata_marks(const Document& doc);

// id is prefix + "_" + one or more ASCII digits.
bool matches_frame_id(std::string_view id, std::string_view prefix);
// Every shape element (use, path, rect, line, text, image, circle, ellipse,
// polygon, polyline) that is drawn for itself: not below a definition element or
// another shape. In document order.
std::vector<std::size_t> shape_elements(const Document& doc);
bool matches_ids(const Node& node, const std::vector<std::string>& ids, const std::vector<std::string>& prefixes);

// matches_ids for many elements: each id is looked up, not compared with every
// id and prefix. Views into the lists, which must outlive it.
class IdMatcher {
public:
    IdMatcher(const std::vector<std::string>& ids, const std::vector<std::string>& prefixes);
    bool matches(const Node& node) const;

private:
    std::unordered_set<std::string_view> ids_;
    std::unordered_set<std::string_view> prefixes_;
};

}  // namespace morvelant::core::svg
