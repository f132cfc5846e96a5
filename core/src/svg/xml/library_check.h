#pragma once
// What a drawing must pass before the SVG library may read it. The library
// follows references between elements (use, patterns, masks, markers, filters,
// clip paths, documents embedded in data URLs or included) by recursion, and a
// deep enough chain overflows its stack; it also reads a root size we can
// explain better than it does. Every text bound for the library goes through here.

#include <cstddef>
#include <string_view>

#include "svg/xml/document.h"
#include "util/result.h"

namespace morvelant::core::svg {

// The longest chain of elements the library may walk: nesting and references
// together, an embedded document counted with its own depth. At about 7 KiB of
// the library's stack for each element on the worst chains, 100 stays under
// 1 MiB, a thread's whole stack on Windows (8 MiB here).
inline constexpr std::size_t MAX_RENDER_DEPTH = 100;

// Errors: the reader's description of a text it cannot read; "the drawing nests
// elements and references more than 100 levels deep"; an embedded document
// that cannot be read or that is too large; "the drawing has no size: its
// root's width \"NaN\" is not a number" (also "is infinite", "is negative", for
// width or height) when no usable viewBox stands in for it.
Status check_for_library(std::string_view text);

// The depth as defined above, counted up to `cap` (a larger depth gives cap + 1).
// Error: an embedded document that cannot be read or that is too large.
Result<std::size_t> render_depth(std::string_view text, const Document& doc, std::size_t cap);

}  // namespace morvelant::core::svg
