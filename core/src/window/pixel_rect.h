#pragma once
// The little arithmetic of window rectangles that frames redrawn in part need:
// the box around two rectangles, and a rectangle cut to the window.

#include <algorithm>
#include <cstdint>

#include "window/clock_window.h"

namespace morvelant::core::window {

// The smallest rectangle holding both; an empty one adds nothing.
inline PixelRect united(const PixelRect& a, const PixelRect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const std::int64_t left = std::min(a.x, b.x);
    const std::int64_t top = std::min(a.y, b.y);
    return {left, top, std::max(a.right(), b.right()) - left, std::max(a.bottom(), b.bottom()) - top};
}

// The part of `rect` inside a window of `size`; empty when none is.
inline PixelRect clipped(const PixelRect& rect, PixelSize size) {
    const std::int64_t left = std::max<std::int64_t>(rect.x, 0);
    const std::int64_t top = std::max<std::int64_t>(rect.y, 0);
    const std::int64_t right = std::min<std::int64_t>(rect.right(), size.width);
    const std::int64_t bottom = std::min<std::int64_t>(rect.bottom(), size.height);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

}  // namespace morvelant::core::window
