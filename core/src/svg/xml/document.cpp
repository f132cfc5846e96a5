#include "svg/xml/document.h"

#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>
#include <unordered_map>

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

void split_name(const XML_Char* name, std::string& namespace_uri, std::string& local_name) {
    const char* sep = std::strchr(name, NS_SEPARATOR);
    if (sep == nullptr) {
        namespace_uri.clear();
        local_name = name;
    } else {
        namespace_uri.assign(name, static_cast<std::size_t>(sep - name));
        local_name = sep + 1;
    }
}

class Builder {
public:
    explicit Builder(std::string_view text) : text_(text) {}

    Result<Document> parse() {
        parser_ = XML_ParserCreateNS("UTF-8", NS_SEPARATOR);
        if (parser_ == nullptr) {
            return Err{std::string("Failed to parse SVG: out of memory")};
        }
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &Builder::on_start, &Builder::on_end);
        XML_SetCharacterDataHandler(parser_, &Builder::on_text);
        XML_SetCommentHandler(parser_, &Builder::on_comment);
        XML_SetProcessingInstructionHandler(parser_, &Builder::on_processing_instruction);
        XML_SetEntityDeclHandler(parser_, &Builder::on_entity_declaration);
        // About one element and one run of white space per 50 bytes in drawings.
        doc_.nodes.reserve(text_.size() / 24 + 16);

        // XML_Parse takes an int length: feed long texts in pieces.
        constexpr std::size_t CHUNK = std::size_t{1} << 30;
        std::size_t offset = 0;
        bool ok = true;
        do {
            const std::size_t piece = std::min(CHUNK, text_.size() - offset);
            const bool last = offset + piece == text_.size();
            if (XML_Parse(parser_, text_.data() + offset, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE) !=
                XML_STATUS_OK) {
                ok = false;
                break;
            }
            offset += piece;
        } while (offset < text_.size());

        Result<Document> result = Err{std::string()};
        if (ok) {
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
    // Handlers run inside expat's C code: no exception may leave them.
    template <typename F>
    static void guarded(void* user_data, F&& body) {
        auto* self = static_cast<Builder*>(user_data);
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

    std::size_t add_node(Node node) {
        const std::size_t index = doc_.nodes.size();
        if (!open_.empty()) {
            node.parent = open_.back();
            doc_.nodes[open_.back()].children.push_back(index);
        }
        node.subtree_end = index + 1;
        doc_.nodes.push_back(std::move(node));
        return index;
    }

    static void XMLCALL on_start(void* user_data, const XML_Char* name, const XML_Char** atts) {
        guarded(user_data, [&](Builder& self) { self.start_element(name, atts); });
    }

    void start_element(const XML_Char* name, const XML_Char** atts) {
        Node node;
        node.type = Node::Type::Element;
        split_name(name, node.namespace_uri, node.local_name);
        std::size_t count = 0;
        while (atts[count] != nullptr) {
            count += 2;
        }
        node.attributes.reserve(count / 2);
        for (std::size_t i = 0; i < count; i += 2) {
            Attribute attribute;
            split_name(atts[i], attribute.namespace_uri, attribute.local_name);
            attribute.value = atts[i + 1];
            node.attributes.push_back(std::move(attribute));
        }

        const std::optional<ByteRange> tag = event_bytes('<');
        if (tag && text_[tag->end - 1] == '>') {
            node.range = *tag;  // the end moves to the end tag when there is one
            node.has_range = true;
            node.name_end = name_end_of(text_, tag->start, tag->end);
            node.start_tag_end = tag->end;
            attach_attribute_ranges(node, *tag);
        } else {
            node.range = ByteRange{current_position(), current_position()};
        }

        const std::size_t index = add_node(std::move(node));
        if (open_.empty() && !has_root_) {
            doc_.root = index;
            has_root_ = true;
        }
        open_.push_back(index);
    }

    void attach_attribute_ranges(Node& node, ByteRange tag) {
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
        const auto specified = static_cast<std::size_t>(XML_GetSpecifiedAttributeCount(parser_)) / 2;
        if (specified != raw_.size() || specified > node.attributes.size()) {
            return;
        }
        for (std::size_t i = 0; i < specified; ++i) {
            std::string_view qname = text_.substr(raw_[i].name_start, raw_[i].name_end - raw_[i].name_start);
            if (auto colon = qname.find(':'); colon != std::string_view::npos) {
                qname.remove_prefix(colon + 1);
            }
            if (qname != node.attributes[i].local_name) {
                return;
            }
        }
        for (std::size_t i = 0; i < specified; ++i) {
            Attribute& a = node.attributes[i];
            a.space_start = raw_[i].space_start;
            a.name_start = raw_[i].name_start;
            a.end = raw_[i].end;
            a.value_range = ByteRange{raw_[i].value_start, raw_[i].value_end};
            a.has_range = true;
        }
    }

    static void XMLCALL on_end(void* user_data, const XML_Char*) {
        guarded(user_data, [&](Builder& self) { self.end_element(); });
    }

    void end_element() {
        if (open_.empty()) {
            return;
        }
        Node& node = doc_.nodes[open_.back()];
        open_.pop_back();
        node.subtree_end = doc_.nodes.size();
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
            for (Attribute& a : node.attributes) {
                a.space_start = a.name_start = a.end = 0;
                a.value_range = ByteRange{};
                a.has_range = false;
            }
        }
    }

    static void XMLCALL on_text(void* user_data, const XML_Char* data, int length) {
        guarded(user_data, [&](Builder& self) { self.text(std::string_view(data, static_cast<std::size_t>(length))); });
    }

    void text(std::string_view data) {
        const XML_Index index = XML_GetCurrentByteIndex(parser_);
        const int count = XML_GetCurrentByteCount(parser_);
        const std::size_t start = current_position();
        const std::size_t end = std::min(text_.size(), start + static_cast<std::size_t>(std::max(count, 0)));
        // expat hands one run of text over in pieces: join them.
        if (!doc_.nodes.empty()) {
            Node& last = doc_.nodes.back();
            const bool same_parent = open_.empty() ? !last.parent : (last.parent && *last.parent == open_.back());
            if (last.type == Node::Type::Text && same_parent) {
                last.text.append(data);
                if (index >= 0) {
                    last.range.end = std::max(last.range.end, end);
                }
                return;
            }
        }
        Node node;
        node.type = Node::Type::Text;
        node.text = std::string(data);
        node.range = ByteRange{start, std::max(start, end)};
        node.has_range = open_.empty() || doc_.nodes[open_.back()].has_range;
        add_node(std::move(node));
    }

    static void XMLCALL on_comment(void* user_data, const XML_Char* data) {
        guarded(user_data, [&](Builder& self) { self.markup(Node::Type::Comment, "", data); });
    }

    static void XMLCALL on_processing_instruction(void* user_data, const XML_Char* target, const XML_Char* data) {
        guarded(user_data, [&](Builder& self) { self.markup(Node::Type::ProcessingInstruction, target, data); });
    }

    void markup(Node::Type type, const char* name, const char* data) {
        Node node;
        node.type = type;
        node.local_name = name;
        node.text = data;
        if (const std::optional<ByteRange> bytes = event_bytes('<')) {
            node.range = *bytes;
            node.has_range = true;
        } else {
            node.range = ByteRange{current_position(), current_position()};
        }
        add_node(std::move(node));
    }

    static void XMLCALL on_entity_declaration(void* user_data, const XML_Char* name, int is_parameter,
                                              const XML_Char* value, int value_length, const XML_Char*,
                                              const XML_Char*, const XML_Char*, const XML_Char*) {
        guarded(user_data, [&](Builder& self) {
            if (value == nullptr) {
                return;  // external entities are never loaded
            }
            if (!self.entities_.declare(name, is_parameter != 0,
                                        std::string_view(value, static_cast<std::size_t>(value_length)))) {
                self.stop("entity references are recursive or nested too deeply");
            }
        });
    }

    std::string_view text_;
    XML_Parser parser_ = nullptr;
    Document doc_;
    std::vector<std::size_t> open_;
    std::vector<RawAttribute> raw_;
    EntityDepthGuard entities_;
    std::string own_error_;
    bool has_root_ = false;
};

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

Result<Document> parse_svg_document(std::string_view text) { return Builder(text).parse(); }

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

}  // namespace morvelant::core::svg
