#include "svg/xml/document.h"

// expat is built with DTD support (entities, the amplification limits); its
// header shows those calls only when told so.
#define XML_DTD 1
#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace morvelant::core::svg {

namespace {

// Separates namespace and local name in expat's names; it cannot occur in XML 1.0 text.
constexpr char NS_SEPARATOR = '\x01';

// expat 2.5 expands nested entity references recursively, so a long chain of
// entities overflows the stack. Real drawings nest entities a few levels at most.
constexpr std::size_t MAX_ENTITY_DEPTH = 256;

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Tracks the longest chain of entity references among the declarations seen so
// far; declarations arrive before any expansion that can use them.
class EntityDepthGuard {
public:
    // False when some chain of references is now too deep or recursive.
    bool declare(std::string_view name, bool is_parameter, std::string_view replacement) {
        auto& names = is_parameter ? parameter_ : general_;
        if (names.count(std::string(name)) != 0) {
            return true;  // the first declaration binds
        }
        const std::size_t index = entities_.size();
        entities_.push_back(Entity{});
        names.emplace(std::string(name), index);

        std::size_t depth = 1;
        auto add_reference = [&](std::string_view ref, bool ref_is_parameter) {
            auto& ref_names = ref_is_parameter ? parameter_ : general_;
            auto found = ref_names.find(std::string(ref));
            if (found == ref_names.end()) {
                auto& pending = ref_is_parameter ? pending_parameter_ : pending_general_;
                pending[std::string(ref)].push_back(index);
                return;
            }
            entities_[found->second].users.push_back(index);
            depth = std::max(depth, entities_[found->second].depth + 1);
        };
        scan_references(replacement, '&', [&](std::string_view ref) { add_reference(ref, false); });
        if (is_parameter) {
            scan_references(replacement, '%', [&](std::string_view ref) { add_reference(ref, true); });
        }
        entities_[index].depth = depth;

        auto& pending = is_parameter ? pending_parameter_ : pending_general_;
        if (auto waiting = pending.find(std::string(name)); waiting != pending.end()) {
            entities_[index].users = std::move(waiting->second);
            pending.erase(waiting);
        }
        return depth <= MAX_ENTITY_DEPTH && propagate(index);
    }

private:
    struct Entity {
        std::size_t depth = 1;
        std::vector<std::size_t> users;  // entities whose text references this one
    };

    template <typename F>
    static void scan_references(std::string_view text, char opener, F&& found) {
        std::size_t pos = 0;
        while ((pos = text.find(opener, pos)) != std::string_view::npos) {
            const std::size_t start = pos + 1;
            std::size_t end = start;
            while (end < text.size() && text[end] != ';' && !is_xml_space(text[end]) &&
                   std::strchr("&%<>'\"", text[end]) == nullptr) {
                ++end;
            }
            if (end < text.size() && text[end] == ';' && end > start && text[start] != '#') {
                found(text.substr(start, end - start));
            }
            pos = end;
        }
    }

    // Raises the depth of every entity that reaches `from`; a cycle keeps raising
    // until it passes the limit, so each entity is raised at most that often.
    bool propagate(std::size_t from) {
        std::vector<std::size_t> work{from};
        while (!work.empty()) {
            const std::size_t current = work.back();
            work.pop_back();
            const std::size_t raised = entities_[current].depth + 1;
            for (std::size_t user : entities_[current].users) {
                if (entities_[user].depth < raised) {
                    if (raised > MAX_ENTITY_DEPTH) {
                        return false;
                    }
                    entities_[user].depth = raised;
                    work.push_back(user);
                }
            }
        }
        return true;
    }

    std::vector<Entity> entities_;
    std::unordered_map<std::string, std::size_t> general_;
    std::unordered_map<std::string, std::size_t> parameter_;
    std::unordered_map<std::string, std::vector<std::size_t>> pending_general_;
    std::unordered_map<std::string, std::vector<std::size_t>> pending_parameter_;
};

struct RawAttribute {
    std::size_t space_start;
    std::size_t name_start;
    std::size_t name_end;
    std::size_t value_start;
    std::size_t value_end;
    std::size_t end;
};

// Where the element's qualified name ends in its start tag at `begin`.
std::size_t name_end_of(std::string_view text, std::size_t begin, std::size_t end) {
    std::size_t i = begin + 1;
    while (i < end && !is_xml_space(text[i]) && text[i] != '/' && text[i] != '>') {
        ++i;
    }
    return i;
}

// Lexes the attributes of a start tag that expat has already accepted:
// "<" name (S name S? "=" S? quoted-value)* S? ("/>" | ">"). Gives false when the
// bytes do not have that shape, so the caller drops the ranges instead of guessing.
bool lex_attributes(std::string_view text, std::size_t name_end, std::size_t end, std::vector<RawAttribute>& out) {
    out.clear();
    std::size_t i = name_end;
    for (;;) {
        const std::size_t space_start = i;
        while (i < end && is_xml_space(text[i])) {
            ++i;
        }
        if (i >= end) {
            return false;
        }
        if (text[i] == '>' || text[i] == '/') {
            return true;
        }
        RawAttribute a{};
        a.space_start = space_start;
        a.name_start = i;
        while (i < end && text[i] != '=' && !is_xml_space(text[i])) {
            ++i;
        }
        a.name_end = i;
        while (i < end && is_xml_space(text[i])) {
            ++i;
        }
        if (i >= end || text[i] != '=') {
            return false;
        }
        ++i;
        while (i < end && is_xml_space(text[i])) {
            ++i;
        }
        if (i >= end || (text[i] != '"' && text[i] != '\'')) {
            return false;
        }
        const char quote = text[i++];
        a.value_start = i;
        while (i < end && text[i] != quote) {
            ++i;
        }
        if (i >= end) {
            return false;
        }
        a.value_end = i;
        a.end = ++i;
        out.push_back(a);
    }
}

bool is_namespace_declaration(std::string_view qname) {
    return qname == "xmlns" || qname.starts_with("xmlns:");
}


// Hashing for lookups by string_view in maps keyed by std::string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Bytes copied for the document, in chunks that never move, so views into
// them stay good while more is added and after the document moves.
class CharArena {
public:
    std::string_view store(std::string_view bytes) {
        if (bytes.empty()) {
            return {};
        }
        if (bytes.size() > left_) {
            const std::size_t size = std::max(CHUNK, bytes.size());
            chunks_.push_back(std::make_unique<char[]>(size));
            next_ = chunks_.back().get();
            left_ = size;
        }
        std::memcpy(next_, bytes.data(), bytes.size());
        const std::string_view stored(next_, bytes.size());
        next_ += bytes.size();
        left_ -= bytes.size();
        return stored;
    }

private:
    static constexpr std::size_t CHUNK = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> chunks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

// The attributes of all elements, each element's in one run.
class AttributeArena {
public:
    std::span<Attribute> allocate(std::size_t count) {
        if (count == 0) {
            return {};
        }
        if (count > left_) {
            const std::size_t size = std::max(CHUNK, count);
            chunks_.push_back(std::make_unique<Attribute[]>(size));
            next_ = chunks_.back().get();
            left_ = size;
        }
        const std::span<Attribute> run(next_, count);
        next_ += count;
        left_ -= count;
        return run;
    }

private:
    static constexpr std::size_t CHUNK = 4096;
    std::vector<std::unique_ptr<Attribute[]>> chunks_;
    Attribute* next_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace

struct Document::Store {
    std::unordered_set<std::string, TextHash, std::equal_to<>> names;
    AttributeArena attributes;
    CharArena chars;
    std::vector<std::uint32_t> children;
};

Document::Document() : store_(std::make_unique<Store>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

class DocumentBuilder {
public:
    explicit DocumentBuilder(std::string_view text) : text_(text), store_(*doc_.store_) {}

    Result<Document> parse() {
        if (text_.size() >= std::numeric_limits<std::uint32_t>::max()) {
            return Err{std::string("Failed to parse SVG: the text is 4 GiB or larger")};
        }
        parser_ = XML_ParserCreateNS("UTF-8", NS_SEPARATOR);
        if (parser_ == nullptr) {
            return Err{std::string("Failed to parse SVG: out of memory")};
        }
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &DocumentBuilder::on_start, &DocumentBuilder::on_end);
        XML_SetCharacterDataHandler(parser_, &DocumentBuilder::on_text);
        XML_SetCommentHandler(parser_, &DocumentBuilder::on_comment);
        XML_SetProcessingInstructionHandler(parser_, &DocumentBuilder::on_processing_instruction);
        XML_SetEntityDeclHandler(parser_, &DocumentBuilder::on_entity_declaration);
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, static_cast<float>(MAX_EXPANSION));
        XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, EXPANSION_FLOOR);
        doc_.nodes.reserve(estimate_nodes(text_));

        const bool ok = feed();
        commit_text();
        Result<Document> result = Err{std::string()};
        if (ok) {
            link_children();
            result = std::move(doc_);
        } else {
            const std::string description =
                own_error_.empty() ? std::string(XML_ErrorString(XML_GetErrorCode(parser_))) : own_error_;
            result = Err{fmt::format("Failed to parse SVG: {} at line {}, column {}", description,
                                     XML_GetCurrentLineNumber(parser_), XML_GetCurrentColumnNumber(parser_) + 1)};
        }
        XML_ParserFree(parser_);
        parser_ = nullptr;
        return result;
    }

private:
    // XML_Parse takes an int length: long texts go in pieces.
    bool feed() {
        constexpr std::size_t CHUNK = std::size_t{1} << 30;
        std::size_t offset = 0;
        do {
            const std::size_t piece = std::min(CHUNK, text_.size() - offset);
            const bool last = offset + piece == text_.size();
            if (XML_Parse(parser_, text_.data() + offset, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE) !=
                XML_STATUS_OK) {
                return false;
            }
            offset += piece;
        } while (offset < text_.size());
        return true;
    }

    // About one node per tag and one per run of text between tags; capped so
    // that a text of many ">" in a comment reserves no more than it holds.
    static std::size_t estimate_nodes(std::string_view text) {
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
        if (own_error_.empty()) {
            own_error_ = std::move(reason);
        }
        XML_StopParser(parser_, XML_FALSE);
    }

    // The event's bytes in the text, or nothing when the event comes from an
    // entity expansion (expat then reports the position of the reference).
    std::optional<ByteRange> event_bytes(char first) const {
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
        if (const auto cached = qualified_.find(full); cached != qualified_.end()) {
            return cached->second;
        }
        const std::size_t sep = full.find(NS_SEPARATOR);
        const std::pair<Name, Name> split = sep == std::string_view::npos
                                                ? std::pair{intern(full), Name()}
                                                : std::pair{intern(full.substr(sep + 1)), intern(full.substr(0, sep))};
        qualified_.emplace(std::string(full), split);
        return split;
    }

    std::size_t add_node(Node node) {
        commit_text();
        const std::size_t index = doc_.nodes.size();
        if (!open_.empty()) {
            node.parent = static_cast<std::uint32_t>(open_.back());
        }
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
        std::size_t count = 0;
        while (atts[count] != nullptr) {
            count += 2;
        }
        const std::span<Attribute> attributes = store_.attributes.allocate(count / 2);
        const auto specified = static_cast<std::size_t>(XML_GetSpecifiedAttributeCount(parser_));
        for (std::size_t i = 0; i < count; i += 2) {
            Attribute& attribute = attributes[i / 2];
            std::tie(attribute.local_name, attribute.namespace_uri) = split_name(atts[i]);
            if (i < specified) {
                pending_values_.push_back(atts[i + 1]);
            } else {
                attribute.value = default_value(attribute, atts[i + 1]);
                pending_values_.push_back(nullptr);
            }
        }
        node.attributes = attributes;

        const std::optional<ByteRange> tag = event_bytes('<');
        if (tag && text_[tag->end - 1] == '>') {
            node.range = *tag;  // the end moves to the end tag when there is one
            node.has_range = true;
            node.name_end = static_cast<std::uint32_t>(name_end_of(text_, tag->start, tag->end));
            node.start_tag_end = static_cast<std::uint32_t>(tag->end);
            attach_attribute_ranges(node, attributes, *tag, specified / 2);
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
            a.value = a.has_range && written == value ? written : store_.chars.store(value);
        }
        pending_values_.clear();

        const std::size_t index = add_node(node);
        if (open_.empty() && !has_root_) {
            doc_.root = index;
            has_root_ = true;
        }
        open_.push_back(index);
    }

    // Defaults from the document type: one copy per default, and a budget for
    // how much they add to the document.
    std::string_view default_value(const Attribute& attribute, const XML_Char* value) {
        defaulted_bytes_ += sizeof(Attribute) + attribute.local_name.view().size() + std::strlen(value);
        if (defaulted_bytes_ > default_budget()) {
            stop(fmt::format("attribute defaults from the document type add more than {} bytes", default_budget()));
            return {};
        }
        auto [found, added] = defaults_.try_emplace(value);
        if (added) {
            found->second = store_.chars.store(value);
        }
        return found->second;
    }

    std::size_t default_budget() const {
        return static_cast<std::size_t>(static_cast<double>(text_.size()) * MAX_EXPANSION) + EXPANSION_FLOOR;
    }

    void attach_attribute_ranges(const Node& node, std::span<Attribute> attributes, ByteRange tag,
                                 std::size_t specified) {
        if (!lex_attributes(text_, node.name_end, tag.end, raw_)) {
            return;
        }
        raw_.erase(std::remove_if(raw_.begin(), raw_.end(),
                                  [&](const RawAttribute& a) {
                                      return is_namespace_declaration(
                                          text_.substr(a.name_start, a.name_end - a.name_start));
                                  }),
                   raw_.end());
        // Specified attributes come first, in written order; defaults from the DTD follow.
        if (specified != raw_.size() || specified > attributes.size()) {
            return;
        }
        for (std::size_t i = 0; i < specified; ++i) {
            std::string_view qname = text_.substr(raw_[i].name_start, raw_[i].name_end - raw_[i].name_start);
            if (auto colon = qname.find(':'); colon != std::string_view::npos) {
                qname.remove_prefix(colon + 1);
            }
            if (qname != attributes[i].local_name) {
                return;
            }
        }
        for (std::size_t i = 0; i < specified; ++i) {
            Attribute& a = attributes[i];
            a.space_start = static_cast<std::uint32_t>(raw_[i].space_start);
            a.name_start = static_cast<std::uint32_t>(raw_[i].name_start);
            a.end = static_cast<std::uint32_t>(raw_[i].end);
            a.value_range = ByteRange{raw_[i].value_start, raw_[i].value_end};
            a.has_range = true;
        }
    }

    static void XMLCALL on_end(void* user_data, const XML_Char*) {
        guarded(user_data, [&](DocumentBuilder& self) { self.end_element(); });
    }

    void end_element() {
        commit_text();
        if (open_.empty()) {
            return;
        }
        Node& node = doc_.nodes[open_.back()];
        open_.pop_back();
        node.subtree_end = static_cast<std::uint32_t>(doc_.nodes.size());
        if (!node.has_range) {
            return;
        }
        // An empty-element tag has no end tag event of its own (count 0): the
        // range then ends with the start tag, which it already does.
        if (const std::optional<ByteRange> end_tag = event_bytes('<')) {
            if (end_tag->start >= node.range.end && text_.substr(end_tag->start, 2) == "</") {
                node.range.end = end_tag->end;
                return;
            }
        }
        if (node.range.end < 2 || text_.substr(node.range.end - 2, 2) != "/>") {
            // Not where the bytes say an element ends: keep no range rather than a wrong one.
            node.has_range = false;
            node.range.end = node.range.start;
            node.name_end = node.start_tag_end = 0;
            // The values stay: a view into the text reads the same without a range.
            for (const Attribute& stored : node.attributes) {
                auto& a = const_cast<Attribute&>(stored);
                a.space_start = a.name_start = a.end = 0;
                a.value_range = ByteRange{};
                a.has_range = false;
            }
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
        node.has_range = open_.empty() || doc_.nodes[open_.back()].has_range;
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
            if (type == Node::Type::Comment && length >= 7 && text_.substr(bytes->start + 4, length - 7) == resolved) {
                node.text = text_.substr(bytes->start + 4, length - 7);
            }
        } else {
            node.range = ByteRange{current_position(), current_position()};
        }
        if (node.text.data() == nullptr) {
            node.text = store_.chars.store(resolved);
        }
        add_node(node);
    }

    static void XMLCALL on_entity_declaration(void* user_data, const XML_Char* name, int is_parameter,
                                              const XML_Char* value, int value_length, const XML_Char*,
                                              const XML_Char*, const XML_Char*, const XML_Char*) {
        guarded(user_data, [&](DocumentBuilder& self) {
            if (value == nullptr) {
                return;  // external entities are never loaded
            }
            if (!self.entities_.declare(name, is_parameter != 0,
                                        std::string_view(value, static_cast<std::size_t>(value_length)))) {
                self.stop("entity references are recursive or nested too deeply");
            }
        });
    }

    // Every node's children in one array, in document order.
    void link_children() {
        std::vector<Node>& nodes = doc_.nodes;
        std::vector<std::uint32_t> first(nodes.size() + 1, 0);
        for (const Node& node : nodes) {
            if (node.parent) {
                ++first[*node.parent + 1];
            }
        }
        for (std::size_t i = 1; i < first.size(); ++i) {
            first[i] += first[i - 1];
        }
        std::vector<std::uint32_t>& children = store_.children;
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

    std::string_view text_;
    Document doc_;
    Document::Store& store_;
    XML_Parser parser_ = nullptr;
    std::vector<std::size_t> open_;
    std::vector<RawAttribute> raw_;
    std::vector<const XML_Char*> pending_values_;
    std::string pending_text_;
    bool open_text_ = false;
    std::unordered_map<std::string, std::pair<Name, Name>, TextHash, std::equal_to<>> qualified_;
    std::unordered_map<const XML_Char*, std::string_view> defaults_;
    std::size_t defaulted_bytes_ = 0;
    EntityDepthGuard entities_;
    std::string own_error_;
    bool has_root_ = false;
};

namespace {

constexpr std::array<std::string_view, 10> SHAPE_NAMES = {"use",    "path",  "rect",    "line",    "text",
                                                           "image",  "circle", "ellipse", "polygon", "polyline"};
constexpr std::array<std::string_view, 11> DEFINITION_NAMES = {
    "defs",   "mask",    "style",    "marker",         "symbol",        "filter",
    "pattern", "clipPath", "metadata", "linearGradient", "radialGradient"};

bool is_shape_name(std::string_view name) {
    return std::find(SHAPE_NAMES.begin(), SHAPE_NAMES.end(), name) != SHAPE_NAMES.end();
}

// A shape below such an element is not drawn for itself.
bool hides_shapes_below(const Node& node) {
    return node.is_element() &&
           (is_shape_name(node.local_name) ||
            std::find(DEFINITION_NAMES.begin(), DEFINITION_NAMES.end(), node.local_name) != DEFINITION_NAMES.end());
}

}  // namespace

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

Result<Document> parse_svg_document(std::string_view text) { return DocumentBuilder(text).parse(); }

namespace {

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

// The one prefix an id can be a frame id of: what stands before the "_" of a
// trailing run of digits.
std::optional<std::string_view> frame_prefix(std::string_view id) {
    std::size_t end = id.size();
    while (end > 0 && id[end - 1] >= '0' && id[end - 1] <= '9') {
        --end;
    }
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
        if (!node.is_element() || (outside_metadata && in_metadata[i])) {
            continue;
        }
        const std::optional<std::string_view> id = node.id();
        if (!id) {
            continue;
        }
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
            hidden[i] = hidden[*node.parent] || hides_shapes_below(doc.nodes[*node.parent]);
        }
        if (!hidden[i] && node.is_element() && is_shape_name(node.local_name)) {
            shapes.push_back(i);
        }
    }
    return shapes;
}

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
    const std::optional<std::string_view> prefix = frame_prefix(*id);
    return prefix && prefixes_.count(*prefix) != 0;
}

}  // namespace morvelant::core::svg
