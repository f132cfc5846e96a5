#pragma once
// Part of the XML reader: the expat parser as an owned handle, fed a whole text,
// and its error with the place it happened. The one header that includes expat.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

// expat is built with DTD support (entities, the amplification limits); its
// header shows those calls only when told so.
#define XML_DTD 1
#include <expat.h>

namespace morvelant::core::svg {

struct ExpatParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ExpatParser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ExpatParserFree>;

// The whole text, as the last input; false at the first error or stop.
bool feed_text(XML_Parser parser, std::string_view text);

// "Failed to parse SVG: {} at line {}, column {}" with the parser's place.
std::string error_at(XML_Parser parser, std::string_view description);

}  // namespace morvelant::core::svg
