#pragma once
// The parts of the pre-library check, one concern each: the depth of what the
// library recurses into (depth.cpp, declared in library_check.h), the root's
// size, the elements the library aborts on, and the work a filter may ask for.

#include <string>
#include <utility>
#include <vector>

#include "svg/xml/document.h"
#include "util/result.h"
#include "util/text_edit.h"

namespace morvelant::core::svg {

// Error: "the drawing has no size: its root's {side} {value} {fault}" or "...its
// root's viewBox {value} is invalid (...)".
Status check_root_size(const Node& root);

// Error: the first element the library would abort on, named with why.
Status check_library_aborts(const Document& doc);

// The numOctaves values past MAX_OCTAVES, each with the text that clamps it.
// Error: such a value that has no bytes of its own in the text (it comes from
// an entity or a document type default) and so cannot be rewritten.
Result<std::vector<std::pair<ByteRange, std::string>>> octave_clamps(const Document& doc);

}  // namespace morvelant::core::svg
