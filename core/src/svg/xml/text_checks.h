#pragma once
// Part of the XML reader: what it refuses in a text as a whole, with words that
// say why, before a document is built for it: texts in another encoding than
// UTF-8, and texts of more elements than the SVG library loads.

#include <optional>
#include <string>
#include <string_view>

namespace morvelant::core::svg {

// "the drawing has more than {} elements, more than the SVG library loads".
std::string too_many_elements();

// The whole error of a text with more than MAX_ELEMENTS elements of its own;
// nothing for others. Most texts cost one scan for "<".
std::optional<std::string> count_elements(std::string_view text);

// "the text is in {}, an encoding that is not supported (a face must be UTF-8)".
std::string unsupported(std::string_view encoding);

// "UTF-16" or "UTF-32" for a text that starts as one of them does.
std::optional<std::string> wide_encoding(std::string_view text);

// The encoding that the XML declaration of a text that is not UTF-8 names,
// unless it names UTF-8.
std::optional<std::string> declared_encoding(std::string_view text);

}  // namespace morvelant::core::svg
