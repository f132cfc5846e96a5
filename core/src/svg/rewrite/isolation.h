#pragma once
// Group isolation: the SVG library draws a node with its ancestors' opacity,
// clip, mask and filter. This pass marks the ancestors of one group in a copy of
// the text and adds a stylesheet that resets those four on the marked elements,
// so the group draws alone with only its ancestors' transforms.

#include <string>
#include <string_view>

#include "svg/xml/document.h"
#include "util/result.h"

namespace morvelant::core::svg {

// `doc` is `text` parsed. The group is the first element with the id anywhere
// in the document, as the SVG library finds it. Errors: "Element '{id}' not
// found in SVG", "Element '{id}' must be a group <g>".
Result<std::string> isolate_group_text(std::string_view text, const Document& doc, std::string_view id);

}  // namespace morvelant::core::svg
