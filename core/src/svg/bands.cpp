#include "svg/bands.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "svg/fonts.h"
#include "svg/workers.h"

namespace morvelant::core::svg {
namespace {

// Work is counted in the time one pixel of plain fill takes. A fresh page of
// memory costs about 500, a pixel of gradient about 15, and parsing a text
// about 60 per byte (bench_raster --bands, perf of the parts). A thread that
// joins in parses a handle of its own, so a band or task must be worth that
// parse, and never less than BAND_WORK, which pays for the hand-over.
constexpr std::uint64_t BAND_WORK = std::uint64_t{1} << 17;
constexpr std::uint64_t BAND_WORK_PER_TEXT_BYTE = 64;
constexpr std::uint64_t PAGE_WORK = 512;
constexpr std::uint64_t PAGE_BYTES = 4096;
constexpr std::uint64_t BANDS_PER_SEAT = 4;

// Draws the pixmap's rows [top, bottom) through a surface over those rows only.
Status draw_rows(RsvgHandle* handle, const Drawing& drawing, Pixmap& pixmap, std::uint32_t top, std::uint32_t bottom) {
    const int width = static_cast<int>(pixmap.width());
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride != width * 4) {
        return Err{"cairo cannot draw into a pixmap of this width"};
    }
    PixelBox ink = drawing.ink;
    ink.top = std::max(ink.top, top);
    ink.bottom = std::min(ink.bottom, bottom);
    populate(pixmap, ink);
    auto* rows = reinterpret_cast<unsigned char*>(pixmap.words().data() + std::size_t{top} * pixmap.width());
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create_for_data(rows, CAIRO_FORMAT_ARGB32, width, static_cast<int>(bottom - top), stride));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return Err{fmt::format("cairo cannot draw: {}", cairo_status_to_string(cairo_surface_status(surface.get())))};
    }
    RsvgRectangle viewport = drawing.viewport;
    viewport.y -= top;
    if (drawing.fonts != nullptr) {
        drawing.fonts->use_on_this_thread();
    }
    ErrorSlot error;
    bool drawn = false;
    {
        std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
        drawn = drawing.node == nullptr
                    ? rsvg_handle_render_document(handle, context.get(), &viewport, error.out())
                    : rsvg_handle_render_layer(handle, context.get(), drawing.node, &viewport, error.out());
    }
    cairo_surface_finish(surface.get());
    if (!drawn) {
        return Err{error.message("the SVG library could not draw the drawing")};
    }
    return {};
}

}  // namespace

std::uint64_t work(const PixelBox& box, std::uint32_t width) {
    if (box.right <= box.left || box.bottom <= box.top) {
        return 0;
    }
    const std::uint64_t rows = box.bottom - box.top;
    const std::uint64_t columns = box.right - box.left;
    // A row's piece straddles one page boundary more than it fills pages, on
    // average; rows never need more than all their pages.
    const std::uint64_t pages_per_row = columns * 4 / PAGE_BYTES + 1;
    const std::uint64_t pages = std::min(rows * pages_per_row, rows * width * 4 / PAGE_BYTES + 1);
    return rows * columns + pages * PAGE_WORK;
}

std::uint64_t least_work_per_handle(std::string_view text) {
    return std::max<std::uint64_t>(BAND_WORK, text.size() * BAND_WORK_PER_TEXT_BYTE);
}

bool has_filters(std::string_view text) { return text.find("filter") != std::string_view::npos; }

namespace {

bool draws_offscreen(std::string_view text) {
    if (has_filters(text) || text.find("mask") != std::string_view::npos ||
        text.find("mix-blend-mode") != std::string_view::npos || text.find("isolation") != std::string_view::npos) {
        return true;
    }
    // Opacity, but not fill-, stroke-, stop- or flood-opacity, which colour a paint.
    for (std::size_t at = text.find("opacity"); at != std::string_view::npos; at = text.find("opacity", at + 1)) {
        if (at == 0 || text[at - 1] != '-') {
            return true;
        }
    }
    return false;
}

// Every miter limit the text states, as an attribute or a property, is a
// number of at least 1.
bool miter_limits_in_range(std::string_view text) {
    constexpr std::string_view name = "miterlimit";
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        std::size_t value = at + name.size();
        while (value < text.size() &&
               (text[value] == ' ' || text[value] == '\t' || text[value] == '\n' || text[value] == '\r' ||
                text[value] == '=' || text[value] == ':' || text[value] == '"' || text[value] == '\'')) {
            ++value;
        }
        double limit = 0;
        const char* first = text.data() + value;
        const auto [end, error] = std::from_chars(first, text.data() + text.size(), limit);
        if (error != std::errc{} || end == first || !(limit >= 1)) {
            return false;
        }
    }
    return true;
}

// Every band's handle decodes the drawing's pictures again: split, a drawing
// would hold them once per thread, as many times as the machine has cores.
bool embeds_pictures(std::string_view text) {
    return text.find("<image") != std::string_view::npos || text.find(":image") != std::string_view::npos ||
           text.find("feImage") != std::string_view::npos;
}

}  // namespace

bool may_split(std::string_view text) {
    return !draws_offscreen(text) && text.find("pattern") == std::string_view::npos && !embeds_pictures(text) &&
           miter_limits_in_range(text);
}

Status draw(const Drawing& drawing, Pixmap& pixmap, Threads threads) {
    const std::uint64_t rows = drawing.ink.bottom - drawing.ink.top;
    const std::uint64_t total = work(drawing.ink, pixmap.width());
    const std::uint64_t least = least_work_per_handle(drawing.text);
    if (threads == Threads::One || !drawing.may_split || total < 2 * least) {
        return draw_rows(drawing.handle, drawing, pixmap, 0, pixmap.height());
    }
    // As many threads as the work pays a handle for; more bands than threads, so
    // that a thread that comes late or draws slowly holds up little.
    const auto seats = static_cast<std::size_t>(std::min<std::uint64_t>(total / least, workers::capacity()));
    const auto bands =
        static_cast<std::size_t>(std::min<std::uint64_t>({rows, total / BAND_WORK, seats * BANDS_PER_SEAT}));
    // The ink's rows shared out evenly; the outer bands reach the pixmap's edges,
    // in case something draws past the measure.
    auto edge = [&](std::size_t band) {
        if (band == 0) return std::uint32_t{0};
        if (band == bands) return pixmap.height();
        return static_cast<std::uint32_t>(drawing.ink.top + rows * band / bands);
    };
    std::vector<HandlePtr> handles(seats);
    std::vector<Status> drawn(bands);
    workers::run_all(bands, seats, [&](std::size_t band, std::size_t seat) {
        drawn[band] = guarded([&]() -> Status {
            if (seat != 0 && !handles[seat]) {
                TRY_ASSIGN(handles[seat], open_handle(drawing.text));
            }
            RsvgHandle* handle = seat == 0 ? drawing.handle : handles[seat].get();
            return draw_rows(handle, drawing, pixmap, edge(band), edge(band + 1));
        });
    });
    for (const Status& status : drawn) {
        TRY(status);
    }
    return {};
}

PixelBox to_pixels(const geometry::Rect& box, const RsvgRectangle& viewport, double canvas_width, std::uint32_t width,
                   std::uint32_t height) {
    const double s = viewport.width / canvas_width;
    auto clamp = [](double value, std::uint32_t limit) {
        return static_cast<std::uint32_t>(std::clamp(value, 0.0, static_cast<double>(limit)));
    };
    return PixelBox{
        clamp(std::floor(viewport.x + box.left() * s), width), clamp(std::floor(viewport.y + box.top() * s), height),
        clamp(std::ceil(viewport.x + box.right() * s), width), clamp(std::ceil(viewport.y + box.bottom() * s), height)};
}

PixelBox whole(const Pixmap& pixmap) { return PixelBox{0, 0, pixmap.width(), pixmap.height()}; }

}  // namespace morvelant::core::svg
