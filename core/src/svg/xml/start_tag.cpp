#include "svg/xml/start_tag.h"

#include <algorithm>

namespace morvelant::core::svg {

namespace {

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

bool is_namespace_declaration(std::string_view qname) { return qname == "xmlns" || qname.starts_with("xmlns:"); }

}  // namespace

// Where the element's qualified name ends in its start tag at `begin`.
std::size_t name_end_of(std::string_view text, std::size_t begin, std::size_t end) {
    std::size_t i = begin + 1;
    while (i < end && !is_xml_space(text[i]) && text[i] != '/' && text[i] != '>') {
        ++i;
    }
    return i;
}

void attach_attribute_ranges(std::string_view text, std::size_t name_end, std::size_t tag_end,
                             std::span<Attribute> attributes, std::size_t specified, std::vector<RawAttribute>& raw) {
    if (!lex_attributes(text, name_end, tag_end, raw)) {
        return;
    }
    raw.erase(std::remove_if(raw.begin(), raw.end(),
                             [&](const RawAttribute& a) {
                                 return is_namespace_declaration(text.substr(a.name_start, a.name_end - a.name_start));
                             }),
              raw.end());
    // Specified attributes come first, in written order; defaults from the DTD follow.
    if (specified != raw.size() || specified > attributes.size()) {
        return;
    }
    for (std::size_t i = 0; i < specified; ++i) {
        std::string_view qname = text.substr(raw[i].name_start, raw[i].name_end - raw[i].name_start);
        if (auto colon = qname.find(':'); colon != std::string_view::npos) {
            qname.remove_prefix(colon + 1);
        }
        if (qname != attributes[i].local_name) {
            return;
        }
    }
    for (std::size_t i = 0; i < specified; ++i) {
        Attribute& a = attributes[i];
        a.space_start = static_cast<std::uint32_t>(raw[i].space_start);
        a.name_start = static_cast<std::uint32_t>(raw[i].name_start);
        a.end = static_cast<std::uint32_t>(raw[i].end);
        a.value_range = ByteRange{raw[i].value_start, raw[i].value_end};
        a.has_range = true;
    }
}

}  // namespace morvelant::core::svg
