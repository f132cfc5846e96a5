#pragma once
// Small pixel helpers for the rasteriser's tests, reading through the pixmap's
// accessors: red, green, blue, alpha, premultiplied.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "svg/drawing/raster.h"

namespace morvelant::core::svg::pixels {

using Rgba = std::array<int, 4>;

inline Rgba pixel(const Pixmap& pixmap, std::uint32_t x, std::uint32_t y) {
    const Pixel p = pixmap.pixel(x, y);
    return {p.r, p.g, p.b, p.a};
}

inline int alpha(const Pixmap& pixmap, std::uint32_t x, std::uint32_t y) { return pixel(pixmap, x, y)[3]; }

// Pixels with any alpha at all.
inline std::size_t inked_pixels(const Pixmap& pixmap) {
    std::size_t count = 0;
    for (std::uint32_t y = 0; y < pixmap.height(); ++y) {
        for (std::uint32_t x = 0; x < pixmap.width(); ++x) {
            count += pixmap.pixel(x, y).a != 0;
        }
    }
    return count;
}

// The largest difference of any channel of any pixel; -1 when the sizes differ.
// A blank pixmap reads as transparent.
inline int max_difference(const Pixmap& a, const Pixmap& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return -1;
    }
    int most = 0;
    for (std::uint32_t y = 0; y < a.height(); ++y) {
        for (std::uint32_t x = 0; x < a.width(); ++x) {
            const Pixel p = a.pixel(x, y);
            const Pixel q = b.pixel(x, y);
            most = std::max({most, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
        }
    }
    return most;
}

}  // namespace morvelant::core::svg::pixels
