#pragma once
// Inside svg/ only: one picture drawn into a pixmap, split into horizontal bands
// drawn at once on the shared threads where the drawing is big enough to pay for
// a band's library handle of its own.

#include <cstdint>
#include <string_view>

#include "svg/fonts.h"
#include "svg/library.h"
#include "svg/pixmap.h"
#include "svg/threads.h"
#include "util/geometry.h"

namespace morvelant::core::svg {

// What drawing over a box of a pixmap of the given width costs, in the time one
// pixel of plain fill takes: its pixels, and the memory pages it puts under
// them, each of which costs as much as some hundreds of pixels.
std::uint64_t work(const PixelBox& box, std::uint32_t width);
// The work a task or band must do to be worth a handle of its own, whose parse
// takes time in step with the text's length.
std::uint64_t least_work_per_handle(std::string_view text);

// Whether the text may use a filter: filters draw past what the library
// measures as ink.
bool has_filters(std::string_view text);
// Whether bands of the text draw what one drawing draws, and pay for their
// handles. Not when it may draw something through an offscreen surface (a
// filter, a mask, group opacity, a blend mode): every band that shows part of it
// draws all of it again. Not when it may use a pattern, whose tiles cairo
// samples from each band's origin, their edges landing a pixel apart; nor when
// a miter limit is below 1 (or unreadable), where cairo's stroker, cut to each
// band, joins the lines otherwise.
bool may_split(std::string_view text);

struct Drawing {
    std::string_view text;         // each band but the first opens a handle of it
    RsvgHandle* handle = nullptr;  // the calling thread's, opened of the text
    const char* node = nullptr;    // "#id", or null for the whole drawing
    RsvgRectangle viewport{};      // where the whole drawing lies, in pixmap pixels
    const FontDatabase* fonts = nullptr;
    PixelBox ink;            // the pixmap's pixels where the library measures ink; empty: unknown
    bool may_split = false;  // may_split of the drawing's own text
};

// The first band is drawn on the calling thread with the drawing's handle.
Status draw(const Drawing& drawing, Pixmap& pixmap, Threads threads);

// A box in canvas units as pixmap pixels, the canvas lying at `viewport`.
PixelBox to_pixels(const geometry::Rect& box, const RsvgRectangle& viewport, double canvas_width, std::uint32_t width,
                   std::uint32_t height);
PixelBox whole(const Pixmap& pixmap);

}  // namespace morvelant::core::svg
