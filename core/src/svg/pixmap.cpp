#include "svg/pixmap.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace morvelant::core::svg {

Result<Pixmap> make_pixmap(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0 || width > MAX_PIXMAP_SIDE || height > MAX_PIXMAP_SIDE) {
        return Err{fmt::format("a pixmap of {} by {} pixels cannot be made", width, height)};
    }
    Pixmap pixmap;
    pixmap.width = static_cast<std::uint32_t>(width);
    pixmap.height = static_cast<std::uint32_t>(height);
    try {
        pixmap.bytes.assign(width * height * 4, 0);
    } catch (const std::bad_alloc&) {
        return Err{fmt::format("a pixmap of {} by {} pixels cannot be allocated", width, height)};
    } catch (const std::length_error&) {
        return Err{fmt::format("a pixmap of {} by {} pixels cannot be allocated", width, height)};
    }
    return pixmap;
}

FittedSize fit_size(float width, float height, std::uint32_t box_width, std::uint32_t box_height) {
    FittedSize fitted;
    const float scale = std::min(static_cast<float>(box_width) / width, static_cast<float>(box_height) / height);
    if (!(scale > 0) || !std::isfinite(scale)) {
        return fitted;
    }
    fitted.scale = scale;
    // Truncated like the drawn size; never 0 and never past the box.
    auto side = [](float length, std::uint32_t box) {
        const float truncated = std::trunc(length);
        if (!(truncated >= 1)) {
            return std::uint32_t{1};
        }
        if (truncated >= static_cast<float>(box)) {
            return std::max<std::uint32_t>(box, 1);
        }
        return static_cast<std::uint32_t>(truncated);
    };
    fitted.width = side(width * scale, box_width);
    fitted.height = side(height * scale, box_height);
    return fitted;
}

std::optional<PixelBox> ink_box(const Pixmap& pixmap, std::uint8_t threshold) {
    // One pass over the alpha channel.
    PixelBox box{pixmap.width, pixmap.height, 0, 0};
    const std::uint8_t* bytes = pixmap.bytes.data();
    for (std::uint32_t y = 0; y < pixmap.height; ++y) {
        const std::uint8_t* row = bytes + static_cast<std::size_t>(y) * pixmap.width * 4;
        for (std::uint32_t x = 0; x < pixmap.width; ++x) {
            if (row[x * 4 + 3] >= threshold) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x + 1);
                box.top = std::min(box.top, y);
                box.bottom = y + 1;
            }
        }
    }
    if (box.right == 0) {
        return std::nullopt;
    }
    return box;
}

}  // namespace morvelant::core::svg
