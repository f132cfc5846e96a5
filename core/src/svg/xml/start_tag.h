#pragma once
// Part of the XML reader: the raw bytes of a start tag that expat has accepted,
// lexed again for what expat does not report, the byte ranges of its attributes.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "svg/xml/document.h"

namespace morvelant::core::svg {

inline bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct RawAttribute {
    std::size_t space_start;
    std::size_t name_start;
    std::size_t name_end;
    std::size_t value_start;
    std::size_t value_end;
    std::size_t end;
};

// Where the element's qualified name ends in its start tag at `begin`.
std::size_t name_end_of(std::string_view text, std::size_t begin, std::size_t end);

// Gives the `specified` attributes that expat reported, in written order, the
// ranges of the start tag that runs from `name_end` to `tag_end`. Leaves them
// without ranges when the bytes do not read as they should. `scratch` is
// working space kept between calls.
void attach_attribute_ranges(std::string_view text, std::size_t name_end, std::size_t tag_end,
                             std::span<Attribute> attributes, std::size_t specified,
                             std::vector<RawAttribute>& scratch);

}  // namespace morvelant::core::svg
