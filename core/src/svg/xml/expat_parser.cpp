/*
 * Hands a text to expat in pieces whose length fits an int, and words a failure with the parser's
 * line and column.
 */
#include "svg/xml/expat_parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

namespace morvelant::core::svg {

bool feed_text(XML_Parser parser, std::string_view text) {
    // XML_Parse takes an int length: long texts go in pieces.
    constexpr std::size_t CHUNK = std::size_t{1} << 30;
    std::size_t offset = 0;
    // The body runs once even for an empty text, so that expat gets its final call and can report
    // the missing root element.
    do {
        const std::size_t piece = std::min(CHUNK, text.size() - offset);
        const bool last = offset + piece == text.size();
        if (XML_Parse(parser, text.data() + offset, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            return false;
        }
        offset += piece;
    } while (offset < text.size());
    return true;
}

std::string error_at(XML_Parser parser, std::string_view description) {
    // expat counts lines from 1 but columns from 0.
    return fmt::format("Failed to parse SVG: {} at line {}, column {}", description, XML_GetCurrentLineNumber(parser),
                       XML_GetCurrentColumnNumber(parser) + 1);
}

}  // namespace morvelant::core::svg
