#pragma once
// What a drawing must pass before the SVG library may read it. The library
// follows references between elements (use, patterns, masks, markers, filters,
// clip paths, documents embedded in data URLs or included) by recursion, and a
// deep enough chain overflows its stack; a few elements make it abort or work
// without end; it also reads a root size we can explain better than it does.
// Every text bound for the library goes through here, read as the library
// reads it: URLs by its URL parser, XIncludes spliced, pictures at the size
// their loader makes them.

#include <cstddef>
#include <cstdint>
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

// The text the library may read, and the pixels of the pictures it embeds.
struct LibraryText {
    std::string text;
    std::uint64_t picture_pixels = 0;
};

// The drawing checked, with numOctaves past MAX_OCTAVES rewritten to it.
// Errors: the reader's description of a text it cannot read; "the drawing
// nests elements and references more than 100 levels deep"; too many elements
// drawn; an embedded or included document that cannot be read or that is too
// large; an xi:include the library refuses or ends the program on; an element
// the library aborts on, named with why; pictures past MAX_PICTURE_BYTES, or
// whose size cannot be read (an SVG picture is drawn at its root's size, into
// as many surfaces of that size as it keeps at once); "the drawing has no size:
// ..." saying what is wrong with the root's width, height or viewBox.
Result<LibraryText> text_for_library(std::string_view text);

// text_for_library's checks alone.
Status check_for_library(std::string_view text);

// The most elements the library may draw for one drawing, counting an element
// once for every chain of references and nesting that reaches it (<use> of
// <use> multiplies; what <defs> holds counts where it is referenced). The
// built-in face draws 54 and a detailed face a few thousand; at about 3 µs an
// element in the library, this bounds a drawing to under a second.
inline constexpr std::uint64_t MAX_DRAWN_ELEMENTS = 250'000;

// What the walks through reference cycles may take, over all the documents of
// one drawing: each step is an element the library draws or tries to, so a
// drawing past it is past MAX_DRAWN_ELEMENTS as well.
inline constexpr std::uint64_t CYCLE_WALK_BUDGET = 1'000'000;

// The pictures in data URLs that one drawing makes the library decode, at 8
// bytes a pixel (its decoder's copy and its own surface): half the pixel
// budget of a style, which counts these pictures with its own. An SVG picture
// counts 4 bytes a pixel for each surface it is drawn through.
inline constexpr std::uint64_t MAX_PICTURE_BYTES = std::uint64_t{512} << 20;
inline constexpr std::uint64_t DECODED_PICTURE_BYTES_PER_PIXEL = 8;

struct RenderWork {
    std::size_t depth = 0;             // MAX_RENDER_DEPTH's measure
    std::uint64_t instances = 0;       // MAX_DRAWN_ELEMENTS's measure, saturated
    std::uint64_t picture_pixels = 0;  // of every picture once per URL and document, at 8 bytes a pixel
    std::uint64_t walk_steps = 0;      // of the walks through cycles, up to CYCLE_WALK_BUDGET
};

// Both measures of the drawing, the depth counted up to `cap`; `doc` as the
// library builds it (its xi:includes spliced: svg/xml/include.h).
// Error: as render_depth.
Result<RenderWork> render_work(std::string_view text, const Document& doc, std::size_t cap);

// The depth as defined above, counted up to `cap` (a larger depth gives cap + 1).
// Error: an embedded document that cannot be read, that is too large, or that
// holds an element the library aborts on.
Result<std::size_t> render_depth(std::string_view text, const Document& doc, std::size_t cap);

}  // namespace morvelant::core::svg
