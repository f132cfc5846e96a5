#pragma once
// Where the badge goes: its height tied to the window's smaller side, centred in
// the margin the face leaves below itself.

#include <cstdint>

#include "window/clock_window.h"

namespace morvelant::core::renderer::svg::element {

using window::PixelSize;

// Where the badge goes on a surface whose face area is `area_height` high, for a
// wordmark of image_width by image_height pixels: left and top edges in window
// pixels and the size of its picture (a width of 0 made 1).
struct BadgeGeometry {
    float x = 0;
    float y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
BadgeGeometry badge_geometry(PixelSize surface, std::uint32_t area_height, std::uint32_t image_width,
                             std::uint32_t image_height);

}  // namespace morvelant::core::renderer::svg::element
