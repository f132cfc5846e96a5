#pragma once
// Bitmap images for the engine's own pictures (the badge's wordmark): PNG
// decoding and scaling with cairo, into the same pixmaps the SVG library draws.

#include <cstdint>
#include <span>

#include "svg/pixmap.h"
#include "util/result.h"

namespace morvelant::core::svg {

// The PNG image in `bytes` at its own size. Error: the decoder's description.
Result<Pixmap> decode_png(std::span<const std::uint8_t> bytes);

// `source` scaled to fill a transparent pixmap of width by height pixels with
// cairo's best filter. Error: a pixmap of that size cannot be made.
Result<Pixmap> scale_pixmap(const Pixmap& source, std::uint32_t width, std::uint32_t height);

}  // namespace morvelant::core::svg
