#pragma once
// What a drawing must pass before the SVG library may read it. The library
// follows references between elements (use, patterns, masks, markers, filters,
// clip paths, documents embedded in data URLs or included) by recursion, and a
// deep enough chain overflows its stack; a few elements make it abort or work
// without end; it also reads a root size we can explain better than it does.
// Every text bound for the library goes through here.

#include <cstddef>
#include <string>
#include <string_view>

#include "svg/xml/document.h"
#include "util/result.h"

namespace morvelant::core::svg {

// The longest chain of elements the library may walk: nesting and references
// together, an embedded document counted with its own depth. At about 7 KiB of
// the library's stack for each element on the worst chains, 100 stays under
// 1 MiB, a thread's whole stack on Windows (8 MiB here).
inline constexpr std::size_t MAX_RENDER_DEPTH = 100;

// Octaves of feTurbulence noise past this add less than 2^-24 of the full
// range each, far below one step of 8-bit colour; the library's time grows with
// every octave asked for.
inline constexpr int MAX_OCTAVES = 24;

// The text the library may read: the drawing checked, with numOctaves past
// MAX_OCTAVES rewritten to it. Errors: the reader's description of a text it
// cannot read; "the drawing nests elements and references more than 100 levels
// deep"; an embedded document that cannot be read or that is too large; an
// element the library aborts on, named with why; "the drawing has no size: ..."
// saying what is wrong with the root's width, height or viewBox.
Result<std::string> text_for_library(std::string_view text);

// text_for_library's checks alone.
Status check_for_library(std::string_view text);

// The depth as defined above, counted up to `cap` (a larger depth gives cap + 1).
// Error: an embedded document that cannot be read, that is too large, or that
// holds an element the library aborts on.
Result<std::size_t> render_depth(std::string_view text, const Document& doc, std::size_t cap);

}  // namespace morvelant::core::svg
