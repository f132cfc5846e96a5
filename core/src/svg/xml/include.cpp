/*
 * Builds a new document in which XInclude elements are replaced by what they bring in and elements
 * inside a <style> are left out; a document with neither is returned as it came. IncludeSplicer
 * works from a stack of node lists: splice takes the next node from the top list, visit decides by
 * that list's mode what becomes of it and pushes its children, and emit appends the copies.
 * Included documents are charged to the budget, parsed and pushed on the same stack. link must run
 * last, when all nodes and parents are known.
 */
#include "svg/xml/include.h"

#include <fmt/format.h>

#include <deque>
#include <limits>
#include <optional>
#include <vector>

#include "svg/xml/data_url.h"
#include "svg/xml/document_store.h"
#include "svg/xml/library_check.h"
#include "svg/xml/text_checks.h"

namespace morvelant::core::svg {

namespace {

constexpr std::string_view SVG = "http://www.w3.org/2000/svg";
constexpr std::string_view XINCLUDE = "http://www.w3.org/2001/XInclude";

bool is_xinclude(const Node& node, std::string_view local) {
    return node.is_element() && node.namespace_uri == XINCLUDE && node.local_name == local;
}

bool is_style(const Node& node) { return node.is_element() && node.namespace_uri == SVG && node.local_name == "style"; }

bool needs_splicing(const Document& doc) {
    for (const Node& node : doc.nodes) {
        // Looking at the direct parent is enough: an element deeper in a <style> lies below one
        // that is its direct child.
        if (is_xinclude(node, "include") || (node.is_element() && node.parent && is_style(doc.nodes[*node.parent]))) {
            return true;
        }
    }
    return false;
}

// An included document's bytes are no part of the drawing's text.
void drop_ranges(Document& doc) {
    for (Node& node : doc.nodes) {
        drop_ranges(node);
        // The call before leaves an empty range at the old start, which is an offset into the
        // included text, so that is cleared too.
        node.range = ByteRange{};
    }
}

// Takes off the head that error_at puts on, so that it does not turn up in the middle of the outer
// message.
std::string_view unread(std::string_view error) {
    constexpr std::string_view HEAD = "Failed to parse SVG: ";
    return error.starts_with(HEAD) ? error.substr(HEAD.size()) : error;
}

}  // namespace

Result<std::string> EmbeddingBudget::take(std::string bytes) {
    // Compared before subtracting, since left_ is unsigned and would wrap. Bytes that fill the
    // budget exactly still pass, and a refusal leaves left_ unchanged.
    if (bytes.size() > left_) {
        return over();
    }
    left_ -= bytes.size();
    return bytes;
}

Err<> EmbeddingBudget::over() const {
    return Err{fmt::format("the documents embedded in data URLs take more than {} bytes", limit_)};
}

std::string too_deep() {
    return fmt::format("the drawing nests elements and references more than {} levels deep", MAX_RENDER_DEPTH);
}

// Walks the document in the order the library reads it, without recursion,
// writing the nodes the library makes into a new document.
class IncludeSplicer {
public:
    explicit IncludeSplicer(EmbeddingBudget& budget) : budget_(budget), store_(*out_.store_) {}

    Result<Document> splice(Document doc, int embedding) {
        // The source document moves into the store's deque, where its address holds while further
        // parts are added; the frames point to it.
        push(top_level(store_.parts.emplace_back(std::move(doc)), std::nullopt, embedding));
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            if (frame.next == frame.items.size()) {
                stack_.pop_back();
                continue;
            }
            // A copy, because visit may push and so reallocate stack_, which would leave the
            // reference dangling. The position is advanced through the reference before that, so
            // the stacked frame remembers it.
            const Frame at = frame;
            const Node& node = at.doc->nodes[at.items[frame.next++]];
            TRY(visit(at, node));
        }
        if (!has_root_) {
            return Err{
                std::string("the <xi:include> at the root brings in no element: the SVG library refuses the drawing")};
        }
        link();
        return std::move(out_);
    }

private:
    // Create: elements are made; Style: a <style>'s content, its text kept;
    // Dropped: no element is made, but processing instructions still count;
    // Include: an xi:include's content, of which only its fallbacks may count.
    enum class Mode { Create, Style, Dropped, Include };

    // A list of sibling nodes still to be read. items and next refer to the source document and
    // parent to the new one, so the two kinds of index must not be mixed.
    struct Frame {
        const Document* doc = nullptr;
        IndexList items;
        std::size_t next = 0;
        std::optional<std::uint32_t> parent;  // in the new document
        Mode mode = Mode::Create;
        int embedding = 0;
        bool fallback = false;  // Include: its fallbacks are read
    };

    void push(const Frame& frame) {
        if (!frame.items.empty()) {
            stack_.push_back(frame);
        }
    }

    // A document's nodes outside any element: its root and what stands around it.
    Frame top_level(const Document& doc, std::optional<std::uint32_t> parent, int embedding) {
        // The frame is handed only a pointer and a size, so the list stays in lists_ for as long
        // as the splicer lives.
        std::vector<std::uint32_t>& top = lists_.emplace_back();
        for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
            if (!doc.nodes[i].parent) {
                top.push_back(static_cast<std::uint32_t>(i));
            }
        }
        return Frame{&doc, IndexList(top.data(), top.size()), 0, parent, Mode::Create, embedding, false};
    }

    Status visit(const Frame& at, const Node& node) {
        const auto children = [&](std::optional<std::uint32_t> parent, Mode mode) {
            push(Frame{at.doc, node.children, 0, parent, mode, at.embedding, false});
        };
        switch (at.mode) {
        case Mode::Dropped:
            if (node.is_element()) {
                // The dropped element has no counterpart in the new document, so whatever is kept
                // from below it goes to the nearest parent that was made.
                children(at.parent, Mode::Dropped);
            } else if (node.type == Node::Type::ProcessingInstruction) {
                TRY(emit(node, at.parent));
            }
            return {};
        case Mode::Include:
            // The fallback element itself leaves no node: its children are made directly under the
            // parent of the xi:include. When fallbacks do not count, it falls to the next branch
            // and is dropped like other elements.
            if (is_xinclude(node, "fallback") && at.fallback) {
                children(at.parent, Mode::Create);
            } else if (node.is_element()) {
                children(at.parent, Mode::Dropped);
            } else if (node.type == Node::Type::ProcessingInstruction) {
                TRY(emit(node, at.parent));
            }
            return {};
        case Mode::Style:
            if (node.is_element()) {
                children(at.parent, Mode::Dropped);
            } else if (node.type != Node::Type::Comment) {
                TRY(emit(node, at.parent));
            }
            return {};
        case Mode::Create: break;
        }
        if (is_xinclude(node, "include")) {
            return include(at, node);
        }
        if (node.type == Node::Type::Text && !at.parent) {
            return {};  // text around the root is no node
        }
        // The node is made before its children are pushed, because they need its new index as
        // their parent.
        TRY_ASSIGN(const std::uint32_t made, emit(node, at.parent));
        if (node.is_element()) {
            children(made, is_style(node) ? Mode::Style : Mode::Create);
        }
        return {};
    }

    // What an xi:include brings in goes where it stands, before its own
    // content is read; its fallbacks count when the reference cannot be loaded.
    Status include(const Frame& at, const Node& node) {
        // Without an href both stay unset: nothing is brought in and the fallbacks are dropped as
        // well.
        bool fallback = false;
        std::optional<Frame> included;
        if (const Attribute* href = node.attribute("href")) {
            const Attribute* parse = node.attribute("parse");
            if (!is_data_url(href->value)) {
                fallback = true;  // other files are never loaded: drawings are read without a base
            } else if (parse == nullptr || parse->value == "xml") {
                TRY_ASSIGN(included, included_document(at, href->value));
            } else if (parse->value == "text") {
                std::optional<std::string> bytes = data_url_bytes(href->value, std::numeric_limits<std::size_t>::max());
                if (!bytes) {
                    // For text, a data URL that cannot be decoded leads to the fallbacks; for xml
                    // the same failure refuses the drawing, in included_document.
                    fallback = true;
                } else if (!at.parent) {
                    return Err{std::string(
                        "an <xi:include> brings in text outside the root element: the SVG library ends the program")};
                } else {
                    TRY_ASSIGN(std::string text, budget_.take(std::move(*bytes)));
                    Node made;
                    made.type = Node::Type::Text;
                    made.text = store_.texts.emplace_back(std::move(text));
                    TRY(emit(made, at.parent));
                }
            } else {
                return Err{fmt::format(
                    "an <xi:include> has parse=\"{}\": the SVG library reads only \"xml\" or \"text\" and refuses "
                    "the drawing",
                    parse->value)};
            }
        }
        // Pushed below the included document, since the top of the stack is read first. Included
        // text needs no frame: its node was emitted above.
        push(Frame{at.doc, node.children, 0, at.parent, Mode::Include, at.embedding, fallback});
        if (included) {
            push(*included);  // read first
        }
        return {};
    }

    Result<Frame> included_document(const Frame& at, std::string_view href) {
        std::optional<std::string> bytes = data_url_bytes(href, std::numeric_limits<std::size_t>::max());
        if (!bytes) {
            return Err{std::string(
                "an <xi:include> names a data URL with a fragment or without a comma: the SVG library refuses the "
                "drawing")};
        }
        // The number grows with nesting, not with the count of includes: two side by side in a
        // document at 0 both get 1, and an include inside one of them gets 2. This ends a long
        // chain of documents before the next one is parsed.
        if (at.embedding >= static_cast<int>(MAX_RENDER_DEPTH)) {
            return Err{too_deep()};
        }
        TRY_ASSIGN(std::string text, budget_.take(std::move(*bytes)));
        // The parser is given a view of this string, so it must not move. A deque leaves its
        // elements in place as it grows, which matters for short strings that hold their
        // characters inside the object.
        const std::string& kept = store_.texts.emplace_back(std::move(text));
        auto doc = parse_svg_document(std::string_view(kept));
        if (!doc) {
            return Err{fmt::format("a document an <xi:include> brings in cannot be read: {}", unread(doc.error()))};
        }
        drop_ranges(*doc);
        return top_level(store_.parts.emplace_back(std::move(doc).value()), at.parent, at.embedding + 1);
    }

    Result<std::uint32_t> emit(const Node& node, std::optional<std::uint32_t> parent) {
        if (node.is_element()) {
            // Counts over the whole result, so included documents share one limit with the
            // document that brings them in.
            if (++elements_ > MAX_ELEMENTS) {
                return Err{too_many_elements()};
            }
            if (!parent) {
                if (has_root_) {
                    return Err{std::string(
                        "an <xi:include> brings in a second root element: the SVG library ends the program")};
                }
                has_root_ = true;
                // The size before the push_back below is the index this element will get.
                out_.root = out_.nodes.size();
            }
        }
        Node copy = node;
        copy.parent = parent;
        // The copied child list and subtree end hold indexes of the source document; link sets
        // them anew from the parents.
        copy.children = IndexList();
        copy.subtree_end = 0;
        out_.nodes.push_back(copy);
        return static_cast<std::uint32_t>(out_.nodes.size() - 1);
    }

    // Subtrees of the new document: nodes come in document order.
    void link() {
        std::vector<Node>& nodes = out_.nodes;
        // Runs backwards, so a node's descendants have all reported their ends before it passes
        // its own on. With root 0, child 1 and grandchild 2, node 2 ends at 3 and hands that to 1,
        // which hands it to 0; the end is one past the last node.
        for (std::size_t i = nodes.size(); i-- > 0;) {
            nodes[i].subtree_end = std::max(nodes[i].subtree_end, static_cast<std::uint32_t>(i + 1));
            if (const auto parent = nodes[i].parent) {
                nodes[*parent].subtree_end = std::max(nodes[*parent].subtree_end, nodes[i].subtree_end);
            }
        }
        link_children(nodes, store_.children);
    }

    EmbeddingBudget& budget_;
    Document out_;
    // Must stay declared after out_: members are built in this order, and its initializer reads
    // out_.store_.
    Document::Store& store_;
    std::vector<Frame> stack_;
    std::deque<std::vector<std::uint32_t>> lists_;
    std::size_t elements_ = 0;
    bool has_root_ = false;
};

// The budget belongs to the caller, so several calls can draw on the same one; embedding is the
// level the given document already stands at.
Result<Document> library_document(Document doc, EmbeddingBudget& budget, int embedding) {
    if (!needs_splicing(doc)) {
        return doc;
    }
    return IncludeSplicer(budget).splice(std::move(doc), embedding);
}

}  // namespace morvelant::core::svg
