#pragma once
// Small pixel helpers for the rasteriser's tests.

#include <array>
#include <cstdint>
#include <cstdlib>

#include "svg/raster.h"

namespace morvelant::core::svg::pixels {

using Rgba = std::array<int, 4>;

inline Rgba pixel(const Pixmap& pixmap, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &pixmap.bytes[(static_cast<std::size_t>(y) * pixmap.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

inline int alpha(const Pixmap& pixmap, std::uint32_t x, std::uint32_t y) { return pixel(pixmap, x, y)[3]; }

// Pixels with any alpha at all.
inline std::size_t inked_pixels(const Pixmap& pixmap) {
    std::size_t count = 0;
    for (std::size_t i = 3; i < pixmap.bytes.size(); i += 4) {
        count += pixmap.bytes[i] != 0;
    }
    return count;
}

// The largest difference of any channel of any pixel; -1 when the sizes differ.
inline int max_difference(const Pixmap& a, const Pixmap& b) {
    if (a.width != b.width || a.height != b.height || a.bytes.size() != b.bytes.size()) {
        return -1;
    }
    int most = 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i) {
        most = std::max(most, std::abs(int(a.bytes[i]) - int(b.bytes[i])));
    }
    return most;
}

}  // namespace morvelant::core::svg::pixels
