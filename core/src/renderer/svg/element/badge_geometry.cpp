/*
 * Works out the badge's size and place from the surface, area and image sizes: height first, then
 * the width that keeps the image's aspect, then edges rounded to whole pixels.
 */
#include "renderer/svg/element/badge_geometry.h"

#include <algorithm>
#include <cmath>

#include "renderer/svg/element/rounding.h"

namespace morvelant::core::renderer::svg::element {

BadgeGeometry badge_geometry(PixelSize surface, std::uint32_t area_height, std::uint32_t image_width,
                             std::uint32_t image_height) {
    const float w_side = static_cast<float>(surface.width);
    const float h_side = static_cast<float>(surface.height);
    BadgeGeometry g;
    g.height = std::max(round_to_u32(std::min(w_side, h_side) * 0.019f), 1u);
    const std::uint32_t w =
        round_to_u32(static_cast<float>(image_width) * static_cast<float>(g.height) / static_cast<float>(image_height));
    g.x = std::round((w_side - static_cast<float>(w)) * 0.5f);
    // The margin below the face's area; the badge's middle sits in its middle.
    const float margin = static_cast<float>(surface.height >= area_height ? surface.height - area_height : 0u);
    // Half the margin lies below a centred face: a surface 800 high with an area of 700 leaves 50
    // there, and a badge 15 high gets 767.5, rounded to 768.
    g.y = std::round(h_side - margin * 0.5f * 0.5f - 0.5f * static_cast<float>(g.height));
    g.width = w == 0 ? 1 : w;
    return g;
}

}  // namespace morvelant::core::renderer::svg::element
