#include "svg/xml/text_checks.h"

#include <fmt/format.h>

#include <algorithm>

#include "svg/xml/document.h"
#include "svg/xml/expat_parser.h"
#include "util/text.h"

namespace morvelant::core::svg {

std::string too_many_elements() {
    return fmt::format("the drawing has more than {} elements, more than the SVG library loads", MAX_ELEMENTS);
}

// Refuses a text of too many elements before a document is built for it, which
// would take some hundred bytes per element first. Most texts have fewer "<"
// than the limit and cost one scan; the others are counted by expat alone,
// without building anything and without expanding entities (the builder
// counts what they add).
std::optional<std::string> count_elements(std::string_view text) {
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '<')) <= MAX_ELEMENTS) {
        return std::nullopt;
    }
    struct Count {
        XML_Parser parser = nullptr;
        std::size_t elements = 0;
        bool too_many = false;
    } count;
    const ExpatParser owned(XML_ParserCreate("UTF-8"));
    if (!owned) {
        return std::nullopt;
    }
    count.parser = owned.get();
    XML_SetUserData(count.parser, &count);
    XML_SetStartElementHandler(count.parser, [](void* user_data, const XML_Char*, const XML_Char**) {
        auto* c = static_cast<Count*>(user_data);
        if (++c->elements > MAX_ELEMENTS) {
            c->too_many = true;
            XML_StopParser(c->parser, XML_FALSE);
        }
    });
    // A default handler of its own turns entity expansion off.
    XML_SetDefaultHandler(count.parser, [](void*, const XML_Char*, int) {});
    feed_text(count.parser, text);
    if (!count.too_many) {
        return std::nullopt;
    }
    return error_at(count.parser, too_many_elements());
}

std::string unsupported(std::string_view encoding) {
    return fmt::format("the text is in {}, an encoding that is not supported (a face must be UTF-8)", encoding);
}

// Byte order marks, or the zero bytes of "<" in a wider encoding.
std::optional<std::string> wide_encoding(std::string_view text) {
    const auto starts = [&](std::string_view bytes) { return text.starts_with(bytes); };
    using namespace std::string_view_literals;
    if (starts("\x00\x00\xfe\xff"sv) || starts("\xff\xfe\x00\x00"sv) || starts("\x00\x00\x00<"sv) ||
        starts("<\x00\x00\x00"sv)) {
        return "UTF-32";
    }
    if (starts("\xfe\xff"sv) || starts("\xff\xfe"sv) || starts("\x00<"sv) || starts("<\x00"sv)) {
        return "UTF-16";
    }
    return std::nullopt;
}

// The encoding that a text which failed to read declares, when that is why it
// failed: the reader takes every text as UTF-8, whatever its declaration says.
std::optional<std::string> declared_encoding(std::string_view text) {
    const auto starts = [&](std::string_view bytes) { return text.starts_with(bytes); };
    if (!starts("<?xml") || text::is_valid_utf8(text)) {
        return std::nullopt;
    }
    const std::string_view declaration = text.substr(0, text.find("?>"));
    const std::size_t key = declaration.find("encoding");
    if (key == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t open = declaration.find_first_of("\"'", key);
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t close = declaration.find(declaration[open], open + 1);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view name = declaration.substr(open + 1, close - open - 1);
    const std::string lower = text::ascii_lower(name);
    if (lower == "utf-8" || lower == "utf8" || name.empty() || !text::is_valid_utf8(name)) {
        return std::nullopt;
    }
    return std::string(name);
}

}  // namespace morvelant::core::svg
