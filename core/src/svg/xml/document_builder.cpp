/*
 * Turns SVG text into a flat node list in document order by handling expat's events one after
 * another. Size, encoding and element checks run before expat starts; then each event adds a node,
 * extends the open text run or closes an element. A stack of open elements gives new nodes their
 * parent, and child lists are linked once the whole text has been read. Strings are viewed in the
 * input where it reads the same as the resolved value, and otherwise copied to the document's
 * store. A handler that must refuse the text records a reason and stops expat, and parse turns
 * that reason into the error.
 */
#include "svg/xml/document.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <tuple>
#include <unordered_map>

#include "svg/xml/document_store.h"
#include "svg/xml/entity_guard.h"
#include "svg/xml/expat_parser.h"
#include "svg/xml/start_tag.h"
#include "svg/xml/text_checks.h"

// The XML reader: drives expat over the text and builds the document from its
// events, with the byte ranges the start-tag lexer finds.

namespace morvelant::core::svg {

namespace {

// Separates namespace and local name in expat's names; it cannot occur in XML 1.0 text.
constexpr char NS_SEPARATOR = '\x01';

}  // namespace

// Good for one parse: parse moves the document out and leaves parser_ pointing at a parser that is
// freed on return.
class DocumentBuilder {
public:
    explicit DocumentBuilder(std::string_view text) : text_(text), store_(*doc_.store_) {}

    Result<Document> parse() {
        // Offsets and node indices are kept in 32 bits, so the largest end offset must fit in a
        // uint32_t.
        if (text_.size() >= std::numeric_limits<std::uint32_t>::max()) {
            return Err{std::string("Failed to parse SVG: the text is 4 GiB or larger")};
        }
        // Byte ranges are UTF-8 offsets: expat would take a wider text, whose
        // ranges would then be wrong.
        if (const std::optional<std::string> wide = wide_encoding(text_)) {
            return Err{fmt::format("Failed to parse SVG: {}", unsupported(*wide))};
        }
        if (std::optional<std::string> error = count_elements(text_)) {
            return Err{std::move(*error)};
        }
        const ExpatParser owned(XML_ParserCreateNS("UTF-8", NS_SEPARATOR));
        if (!owned) {
            return Err{std::string("Failed to parse SVG: out of memory")};
        }
        parser_ = owned.get();
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &DocumentBuilder::on_start, &DocumentBuilder::on_end);
        XML_SetCharacterDataHandler(parser_, &DocumentBuilder::on_text);
        XML_SetCommentHandler(parser_, &DocumentBuilder::on_comment);
        XML_SetProcessingInstructionHandler(parser_, &DocumentBuilder::on_processing_instruction);
        XML_SetEntityDeclHandler(parser_, &DocumentBuilder::on_entity_declaration);
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, static_cast<float>(MAX_EXPANSION));
        XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, EXPANSION_FLOOR);
        doc_.nodes.reserve(estimate_nodes(text_));

        const bool ok = feed_text(parser_, text_);
        // Text still open when the input ends has no later event to close it, and after a failure
        // this does no harm to the error path.
        commit_text();
        if (ok) {
            // Must wait until no more nodes are added. The child lists point into the store, which
            // stays at its address when the document is moved, as only the unique_ptr changes
            // hands.
            link_children(doc_.nodes, store_.children);
            return std::move(doc_);
        }
        // After stop, expat's own code says no more than that parsing was aborted, so the recorded
        // reason comes first. Expat's message is used when no handler gave a reason and no
        // encoding name is found.
        std::string description = own_error_;
        if (description.empty()) {
            const std::optional<std::string> encoding = declared_encoding(text_);
            description = encoding ? unsupported(*encoding) : std::string(XML_ErrorString(XML_GetErrorCode(parser_)));
        }
        return Err{error_at(parser_, description)};
    }

private:
    // About one node per tag and one per run of text between tags; capped so
    // that a text of many ">" in a comment reserves no more than it holds.
    static std::size_t estimate_nodes(std::string_view text) {
        // For the 8 bytes <g>a</g> this counts the opening "<" and the ">" before the letter, so
        // 2; the cap is 8 / 8 = 1, and 17 nodes are reserved. A low guess costs a regrowth, not
        // correctness.
        std::size_t count = 0;
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            const char next = text[i + 1];
            if ((text[i] == '<' && next != '/') || (text[i] == '>' && next != '<')) {
                ++count;
            }
        }
        return std::min(count, text.size() / 8) + 16;
    }

    // Handlers run inside expat's C code: no exception may leave them.
    template <typename F>
    static void guarded(void* user_data, F&& body) {
        auto* self = static_cast<DocumentBuilder*>(user_data);
        try {
            body(*self);
        } catch (const std::bad_alloc&) {
            self->stop("out of memory");
        } catch (...) {
            self->stop("internal error");
        }
    }

    void stop(std::string reason) {
        // The first reason is kept, since expat may still call handlers after a stop and a later
        // failure would hide the cause.
        if (own_error_.empty()) {
            own_error_ = std::move(reason);
        }
        XML_StopParser(parser_, XML_FALSE);
    }

    // The event's bytes in the text, or nothing when the event comes from an
    // entity expansion (expat then reports the position of the reference).
    std::optional<ByteRange> event_bytes(char first) const {
        // The first byte tells markup from a reference: for an element that comes from &a; the
        // reported position holds "&", not "<", so the caller gets no range.
        const XML_Index index = XML_GetCurrentByteIndex(parser_);
        const int count = XML_GetCurrentByteCount(parser_);
        if (index < 0 || count <= 0) {
            return std::nullopt;
        }
        const auto start = static_cast<std::size_t>(index);
        const auto end = start + static_cast<std::size_t>(count);
        if (end > text_.size() || text_[start] != first) {
            return std::nullopt;
        }
        return ByteRange{start, end};
    }

    std::size_t current_position() const {
        const XML_Index index = XML_GetCurrentByteIndex(parser_);
        return index < 0 ? 0 : std::min(static_cast<std::size_t>(index), text_.size());
    }

    // A Name keeps a pointer to the stored string, so entries in names must stay at one address
    // for as long as the document is used.
    Name intern(std::string_view name) {
        auto found = store_.names.find(name);
        if (found == store_.names.end()) {
            found = store_.names.emplace(name).first;
        }
        return Name(&*found);
    }

    // expat's "namespace SEPARATOR local" names, split and held once.
    std::pair<Name, Name> split_name(const XML_Char* name) {
        const std::string_view full(name);
        // Keyed by the full expat name, so a repeated element or attribute name is split and
        // interned once. With "ns", the separator and "rect" the pair is local name rect and
        // namespace ns; without a separator the namespace is an empty Name.
        if (const auto cached = qualified_.find(full); cached != qualified_.end()) {
            return cached->second;
        }
        const std::size_t sep = full.find(NS_SEPARATOR);
        const std::pair<Name, Name> split = sep == std::string_view::npos
                                                ? std::pair{intern(full), Name()}
                                                : std::pair{intern(full.substr(sep + 1)), intern(full.substr(0, sep))};
        // The key is a copy because the name expat passes need not outlive the event.
        qualified_.emplace(std::string(full), split);
        return split;
    }

    std::size_t add_node(Node node) {
        // Has to come before the push: commit_text writes to the last node, which must still be
        // the text node.
        commit_text();
        const std::size_t index = doc_.nodes.size();
        if (!open_.empty()) {
            node.parent = static_cast<std::uint32_t>(open_.back());
        }
        // Right for a node with nothing below it; end_element moves it on for elements.
        node.subtree_end = static_cast<std::uint32_t>(index + 1);
        doc_.nodes.push_back(node);
        return index;
    }

    static void XMLCALL on_start(void* user_data, const XML_Char* name, const XML_Char** atts) {
        guarded(user_data, [&](DocumentBuilder& self) { self.start_element(name, atts); });
    }

    void start_element(const XML_Char* name, const XML_Char** atts) {
        Node node;
        node.type = Node::Type::Element;
        std::tie(node.local_name, node.namespace_uri) = split_name(name);
        // atts is a null-terminated list of name and value pointers in turn, so count is twice the
        // number of attributes.
        std::size_t count = 0;
        while (atts[count] != nullptr) {
            count += 2;
        }
        const std::span<Attribute> attributes = store_.attributes.allocate(count / 2);
        // Also counts array entries, not attributes, and the written ones come first. With two
        // written and one default, count is 6 and specified is 4, so the entry at i = 4 takes the
        // default path.
        const auto specified = static_cast<std::size_t>(XML_GetSpecifiedAttributeCount(parser_));
        for (std::size_t i = 0; i < count; i += 2) {
            Attribute& attribute = attributes[i / 2];
            std::tie(attribute.local_name, attribute.namespace_uri) = split_name(atts[i]);
            if (i < specified) {
                // Values wait here because whether they can be viewed in the text is known only
                // after the ranges are attached. A null entry marks a default whose value is
                // already set, and keeps the indices in step with attributes.
                pending_values_.push_back(atts[i + 1]);
            } else {
                attribute.value = default_value(attribute, atts[i + 1]);
                pending_values_.push_back(nullptr);
            }
        }
        // The node views the same storage as attributes, so ranges and values written further down
        // show up in it.
        node.attributes = attributes;

        // Counts start events, so elements that entity expansion produces count as well.
        if (++elements_ > MAX_ELEMENTS) {
            stop(too_many_elements());
            return;
        }
        const std::optional<ByteRange> tag = event_bytes('<');
        if (tag && tag->end - tag->start > MAX_START_TAG_BYTES) {
            stop(fmt::format("a start tag of {} bytes is longer than the SVG library reads ({} bytes)",
                             tag->end - tag->start, MAX_START_TAG_BYTES));
            return;
        }
        // Without the full tag's bytes the element keeps has_range false and an empty range at the
        // current position, and its values are all copied.
        if (tag && text_[tag->end - 1] == '>') {
            node.range = *tag;  // the end moves to the end tag when there is one
            node.has_range = true;
            node.name_end = static_cast<std::uint32_t>(name_end_of(text_, tag->start, tag->end));
            node.start_tag_end = static_cast<std::uint32_t>(tag->end);
            attach_attribute_ranges(text_, node.name_end, tag->end, attributes, specified / 2, raw_);
        } else {
            node.range = ByteRange{current_position(), current_position()};
        }
        // A written value that reads as itself is viewed in the text; others
        // (references, normalised white space, entity expansions) are copied.
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const char* resolved = pending_values_[i];
            if (resolved == nullptr) {
                continue;
            }
            Attribute& a = attributes[i];
            const std::string_view value(resolved);
            const std::string_view written =
                a.has_range ? text_.substr(a.value_range.start, a.value_range.end - a.value_range.start)
                            : std::string_view();
            // A value written as 10 is viewed in place; one written as a&amp;b resolves to a&b,
            // differs from its source and goes on to be copied.
            if (a.has_range && written == value) {
                a.value = written;
                continue;
            }
            if (entities_.deepest_reference(written) > MAX_ATTRIBUTE_ENTITY_DEPTH) {
                stop(fmt::format("entity references in an attribute value nest more than {} levels deep",
                                 MAX_ATTRIBUTE_ENTITY_DEPTH));
                return;
            }
            a.value = store_.chars.store(value);
        }
        pending_values_.clear();

        // Runs before the push to open_, or the element would become its own parent.
        const std::size_t index = add_node(node);
        // A comment ahead of the root element takes index 0, so root can be above zero.
        if (open_.empty() && !has_root_) {
            doc_.root = index;
            has_root_ = true;
        }
        open_.push_back(index);
    }

    // Defaults from the document type: one copy per default, and a budget for
    // how much they add to the document.
    std::string_view default_value(const Attribute& attribute, const XML_Char* value) {
        // Each use is charged, though the value's text is stored once, because every element that
        // gets the default also gets its own Attribute.
        defaulted_bytes_ += sizeof(Attribute) + attribute.local_name.view().size() + std::strlen(value);
        if (defaulted_bytes_ > default_budget()) {
            stop(fmt::format("attribute defaults from the document type add more than {} bytes", default_budget()));
            return {};
        }
        // Looked up by the pointer, not the characters: this relies on expat passing the same
        // address each time it applies the same default.
        auto [found, added] = defaults_.try_emplace(value);
        if (added) {
            found->second = store_.chars.store(value);
        }
        return found->second;
    }

    std::size_t default_budget() const {
        // A text of 1000 bytes may gain 1000 * 4 + 1048576 = 1052576 bytes.
        return static_cast<std::size_t>(static_cast<double>(text_.size()) * MAX_EXPANSION) + EXPANSION_FLOOR;
    }

    static void XMLCALL on_end(void* user_data, const XML_Char*) {
        guarded(user_data, [&](DocumentBuilder& self) { self.end_element(); });
    }

    void end_element() {
        // Closes the run at the end tag; otherwise text after this element would be appended to
        // the text node inside it.
        commit_text();
        if (open_.empty()) {
            return;
        }
        Node& node = doc_.nodes[open_.back()];
        open_.pop_back();
        // Everything below this element has been added by now, so the node count is one past its
        // last descendant. With root 0, child 1 and text 2, closing the child gives 3.
        node.subtree_end = static_cast<std::uint32_t>(doc_.nodes.size());
        if (!node.has_range) {
            return;
        }
        // An empty-element tag has no end tag event of its own (count 0): the
        // range then ends with the start tag, which it already does.
        if (const std::optional<ByteRange> end_tag = event_bytes('<')) {
            // For <g>a</g> the range starts as 0 to 3; the end tag at 4 to 8 lies behind it and
            // begins with "</", so the range becomes 0 to 8.
            if (end_tag->start >= node.range.end && text_.substr(end_tag->start, 2) == "</") {
                node.range.end = end_tag->end;
                return;
            }
        }
        if (node.range.end < 2 || text_.substr(node.range.end - 2, 2) != "/>") {
            // Not where the bytes say an element ends: keep no range rather than a wrong one.
            drop_ranges(node);
        }
    }

    static void XMLCALL on_text(void* user_data, const XML_Char* data, int length) {
        guarded(user_data,
                [&](DocumentBuilder& self) { self.text(std::string_view(data, static_cast<std::size_t>(length))); });
    }

    // expat hands one run of text over in pieces: they are joined here and the
    // node takes them when the run ends.
    void text(std::string_view data) {
        const XML_Index index = XML_GetCurrentByteIndex(parser_);
        const int count = XML_GetCurrentByteCount(parser_);
        const std::size_t start = current_position();
        const std::size_t end = std::min(text_.size(), start + static_cast<std::size_t>(std::max(count, 0)));
        // While the run is open its node is the last one, because add_node and end_element commit
        // first. The range only ever grows, so it covers all pieces from the first to the furthest
        // end.
        if (open_text_) {
            Node& last = doc_.nodes.back();
            pending_text_.append(data);
            if (index >= 0) {
                last.range.end = std::max(last.range.end, end);
            }
            return;
        }
        Node node;
        node.type = Node::Type::Text;
        node.range = ByteRange{start, std::max(start, end)};
        // Text has no opening character to test, so it takes over whether its parent has a range;
        // text outside any element counts as having one.
        node.has_range = open_.empty() || doc_.nodes[open_.back()].has_range;
        // open_text_ must still be false here, or add_node would commit the new run into the node
        // before it.
        add_node(node);
        pending_text_.assign(data);
        open_text_ = true;
    }

    void commit_text() {
        if (!open_text_) {
            return;
        }
        open_text_ = false;
        Node& node = doc_.nodes.back();
        const std::string_view written = text_.substr(node.range.start, node.range.end - node.range.start);
        // The source is viewed if it equals the joined pieces. A resolved reference or a line
        // break that expat normalised makes them differ, and the text is then stored, since
        // pending_text_ is reused for the next run.
        node.text = written == pending_text_ ? written : store_.chars.store(pending_text_);
        pending_text_.clear();
    }

    static void XMLCALL on_comment(void* user_data, const XML_Char* data) {
        guarded(user_data, [&](DocumentBuilder& self) { self.markup(Node::Type::Comment, "", data); });
    }

    static void XMLCALL on_processing_instruction(void* user_data, const XML_Char* target, const XML_Char* data) {
        guarded(user_data,
                [&](DocumentBuilder& self) { self.markup(Node::Type::ProcessingInstruction, target, data); });
    }

    void markup(Node::Type type, const char* name, const char* data) {
        Node node;
        node.type = type;
        if (*name != '\0') {
            node.local_name = intern(name);
        }
        const std::string_view resolved(data);
        if (const std::optional<ByteRange> bytes = event_bytes('<')) {
            node.range = *bytes;
            node.has_range = true;
            // "<!--" data "-->": the text holds the comment as it reads.
            const std::size_t length = bytes->end - bytes->start;
            // The delimiters take 4 bytes in front and 3 behind: a 9-byte comment holding "hi"
            // gives 9 - 7 = 2 bytes from offset 4. Anything under 7 bytes would make the
            // subtraction wrap around.
            if (type == Node::Type::Comment && length >= 7 && text_.substr(bytes->start + 4, length - 7) == resolved) {
                node.text = text_.substr(bytes->start + 4, length - 7);
            }
        } else {
            node.range = ByteRange{current_position(), current_position()};
        }
        // Tests the pointer, not the length: an empty comment viewed in the text has length 0 but
        // a valid pointer, and needs no copy.
        if (node.text.data() == nullptr) {
            node.text = store_.chars.store(resolved);
        }
        // Also ends an open text run, so text on both sides of a comment becomes two nodes.
        add_node(node);
    }

    static void XMLCALL on_entity_declaration(void* user_data, const XML_Char* name, int is_parameter,
                                              const XML_Char* value, int value_length, const XML_Char*, const XML_Char*,
                                              const XML_Char*, const XML_Char*) {
        guarded(user_data, [&](DocumentBuilder& self) {
            if (value == nullptr) {
                return;  // external entities are never loaded
            }
            // The value comes with a length and no terminator. Declared entities stay in
            // entities_, which start_element asks later how deep an attribute's references go.
            switch (self.entities_.declare(name, is_parameter != 0,
                                           std::string_view(value, static_cast<std::size_t>(value_length)))) {
            case EntityCheck::Ok: break;
            case EntityCheck::Recursive: self.stop(fmt::format("entity '{}' references itself", name)); break;
            case EntityCheck::TooDeep:
                self.stop(fmt::format("entity references nest more than {} levels deep", MAX_ENTITY_DEPTH));
                break;
            }
        });
    }

    std::string_view text_;
    Document doc_;
    // Must be declared after doc_, since members are initialised in that order and this binds to
    // the store doc_ owns.
    Document::Store& store_;
    XML_Parser parser_ = nullptr;
    // Open elements from the outermost to the innermost, as indices because growth of nodes would
    // invalidate pointers.
    std::vector<std::size_t> open_;
    std::vector<RawAttribute> raw_;
    // Runs parallel to the current element's attributes and is emptied before the next; the
    // pointers belong to expat.
    std::vector<const XML_Char*> pending_values_;
    std::string pending_text_;
    bool open_text_ = false;
    std::unordered_map<std::string, std::pair<Name, Name>, TextHash, std::equal_to<>> qualified_;
    std::unordered_map<const XML_Char*, std::string_view> defaults_;
    std::size_t defaulted_bytes_ = 0;
    EntityDepthGuard entities_;
    std::size_t elements_ = 0;
    std::string own_error_;
    bool has_root_ = false;
};

Result<Document> parse_svg_document(std::string_view text) { return DocumentBuilder(text).parse(); }

}  // namespace morvelant::core::svg
