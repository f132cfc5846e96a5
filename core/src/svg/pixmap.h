#pragma once
// The pixmaps the SVG library draws into: their size when a drawing is fitted
// into a box, their making, and the ink scan that finds the pixels drawn on.

#include <cstdint>
#include <optional>
#include <vector>

#include "util/result.h"

namespace morvelant::core::svg {

// Rows from the top, four bytes per pixel (red, green, blue, alpha), colour
// premultiplied by alpha; width * height * 4 bytes, each side at least 1.
struct Pixmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
};

// cairo's image surfaces hold at most this many pixels per side.
inline constexpr std::uint32_t MAX_PIXMAP_SIDE = 32767;

// A transparent pixmap. Error: a side is 0 or past MAX_PIXMAP_SIDE, or there is
// no memory for it.
Result<Pixmap> make_pixmap(std::uint64_t width, std::uint64_t height);

// A drawing of the given size fitted into a box: the scale and the pixel size,
// each side truncated, then kept within 1 and the box side (a box side of 0
// counts as 1).
struct FittedSize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    float scale = 0;
};
FittedSize fit_size(float width, float height, std::uint32_t box_width, std::uint32_t box_height);

// Pixel columns [left, right) and rows [top, bottom).
struct PixelBox {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t right = 0;
    std::uint32_t bottom = 0;
};
// The box of the pixels whose alpha is at least `threshold`; none when no pixel's is.
std::optional<PixelBox> ink_box(const Pixmap& pixmap, std::uint8_t threshold);

}  // namespace morvelant::core::svg
