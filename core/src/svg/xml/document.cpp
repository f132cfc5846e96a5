/*
 * Looks up attributes in a parsed node, and holds two helpers that work on the node list.
 * link_children turns the parent index of each node into lists of children, and drop_ranges takes
 * back an element's byte positions while its names and values stay. The constructor, moves and
 * destructor are defined here because unique_ptr needs the full Store type.
 */
#include "svg/xml/document.h"

#include "svg/xml/document_store.h"

namespace morvelant::core::svg {

Document::Document() : store_(std::make_unique<Store>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

const Attribute* Node::attribute(std::string_view name) const {
    for (const Attribute& a : attributes) {
        if (a.local_name == name && a.namespace_uri.empty()) {
            return &a;
        }
    }
    return nullptr;
}

std::optional<std::string_view> Node::id() const {
    if (const Attribute* a = attribute("id")) {
        return std::string_view(a->value);
    }
    return std::nullopt;
}

void drop_ranges(Node& node) {
    node.has_range = false;
    node.range.end = node.range.start;
    node.name_end = node.start_tag_end = 0;
    for (const Attribute& stored : node.attributes) {
        auto& a = const_cast<Attribute&>(stored);
        a.space_start = a.name_start = a.end = 0;
        a.value_range = ByteRange{};
        a.has_range = false;
    }
}

// A counting sort by parent. With node 0 as parent of nodes 1 and 2, first becomes 0, 2, 2, 2, so
// node 0 owns slots 0 and 1. The lists point into children, which must not be resized afterwards.
void link_children(std::vector<Node>& nodes, std::vector<std::uint32_t>& children) {
    std::vector<std::uint32_t> first(nodes.size() + 1, 0);
    for (const Node& node : nodes) {
        if (node.parent) {
            ++first[*node.parent + 1];
        }
    }
    for (std::size_t i = 1; i < first.size(); ++i) {
        first[i] += first[i - 1];
    }
    children.resize(first.back());
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].parent) {
            children[next[*nodes[i].parent]++] = static_cast<std::uint32_t>(i);
        }
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].children = IndexList(children.data() + first[i], first[i + 1] - first[i]);
    }
}

}  // namespace morvelant::core::svg
