/*
 * Decodes PNG bytes into a pixmap and resizes existing pixmaps, with cairo doing the pixel work.
 * Each public function wraps its input in a cairo surface, checks that surface, and hands it to
 * paint_into, which makes the destination pixmap and paints the source over it. Surfaces laid over
 * a pixmap borrow its words without owning them, so the pixmap has to outlive the surface.
 * Failures reported by cairo come back as its own status text.
 */
#include "svg/image.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "svg/library.h"

namespace morvelant::core::svg {

namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

// A surface over a pixmap's words, which are cairo's ARGB32 already.
SurfacePtr surface_over(std::span<std::uint32_t> words, std::uint32_t width, std::uint32_t height) {
    // Rows are packed with no padding, width * 4 bytes each, which is how Pixmap indexes its words
    // too.
    return SurfacePtr(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(words.data()),
                                                          CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                          static_cast<int>(height), static_cast<int>(width) * 4));
}

// Paints `source` over a new pixmap of width by height, scaled by sx and sy.
Result<Pixmap> paint_into(cairo_surface_t* source, std::uint32_t width, std::uint32_t height, double sx, double sy) {
    TRY_ASSIGN(Pixmap pixmap, make_pixmap(width, height));
    SurfacePtr target = surface_over(pixmap.words(), width, height);
    if (cairo_surface_status(target.get()) != CAIRO_STATUS_SUCCESS) {
        return Err{std::string(cairo_status_to_string(cairo_surface_status(target.get())))};
    }
    {
        ContextPtr cr(cairo_create(target.get()));
        // The scale has to come before the source: cairo places a source by the transformation in
        // force when it is set.
        cairo_scale(cr.get(), sx, sy);
        cairo_set_source_surface(cr.get(), source, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_BEST);
        // The new pixmap is all zero, so painting OVER it leaves the source's pixels as they are.
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
        cairo_paint(cr.get());
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            return Err{std::string(cairo_status_to_string(cairo_status(cr.get())))};
        }
    }
    // The context is gone by now; finishing the surface ends cairo's use of the words before the
    // pixmap is handed to the caller.
    cairo_surface_finish(target.get());
    return pixmap;
}

struct ByteStream {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
    auto* stream = static_cast<ByteStream*>(closure);
    // `at` never passes the end, so the subtraction cannot wrap. With 10 bytes, 8 of them read, a
    // request for 4 finds 2 left and fails without copying or moving on.
    if (stream->bytes.size() - stream->at < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(data, stream->bytes.data() + stream->at, length);
    stream->at += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Result<Pixmap> decode_png(std::span<const std::uint8_t> bytes) {
    ByteStream stream{bytes};
    SurfacePtr image(cairo_image_surface_create_from_png_stream(read_bytes, &stream));
    if (const cairo_status_t status = cairo_surface_status(image.get()); status != CAIRO_STATUS_SUCCESS) {
        return Err{std::string(cairo_status_to_string(status))};
    }
    const int width = cairo_image_surface_get_width(image.get());
    const int height = cairo_image_surface_get_height(image.get());
    if (width <= 0 || height <= 0) {
        return Err{fmt::format("the image has no area ({} by {} pixels)", width, height)};
    }
    // Painted rather than copied: cairo gives opaque images as RGB24 and deep ones in
    // wider formats.
    return paint_into(image.get(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1.0, 1.0);
}

Result<Pixmap> scale_pixmap(const Pixmap& source, std::uint32_t width, std::uint32_t height) {
    if (source.width() == 0 || source.height() == 0) {
        return Err{std::string("the image to scale has no area")};
    }
    // A blank source has no words to wrap, and its scaled copy is blank too, so only the new size
    // is checked and no pixel memory is mapped.
    if (source.is_blank()) {
        return make_blank_pixmap(width, height);
    }
    // cairo only reads a source surface; the words stay as they are.
    const auto words = source.words();
    SurfacePtr image = surface_over(std::span(const_cast<std::uint32_t*>(words.data()), words.size()), source.width(),
                                    source.height());
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) {
        return Err{std::string(cairo_status_to_string(cairo_surface_status(image.get())))};
    }
    // The axes scale separately, so proportions may change: 200 by 100 into 50 by 50 gives factors
    // of 0.25 and 0.5.
    return paint_into(image.get(), width, height, static_cast<double>(width) / source.width(),
                      static_cast<double>(height) / source.height());
}

}  // namespace morvelant::core::svg
