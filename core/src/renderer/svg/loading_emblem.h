#pragma once
// The loading indicator's frames: the emblem with its two rings turned for the
// time since the indicator started. Drawing the frames is the renderer's part.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "renderer/assets/assets.h"

namespace morvelant::core::renderer::svg {

// The middle ring's angle in degrees (the outer ring turns by its negative): at
// rest for the first 0.3 s, then one eased full turn every 2.2 s.
float ring_angle(std::chrono::nanoseconds elapsed);

// The emblem's SVG text with every "{MIDDLE}" replaced by the angle and every
// "{OUTER}" by its negative, each in the shortest plain form of a 32-bit float.
std::string loading_frame_text(float angle, std::string_view emblem = assets::LOADING_SVG);

// The emblem fitted into a box, as far as its rings reach: a square about its
// centre, drawn at the scale of the whole emblem fitted there. The rest of the
// whole is clear, so a frame shows the same pixels for a fraction of the cost
// of drawing the whole. The square's side has the whole's parity, so centring
// either in a window puts the emblem on the same pixels.
struct EmblemCrop {
    std::uint32_t whole = 0;   // the side of the whole emblem fitted into the box
    std::uint32_t side = 0;    // the side of the square, at most `whole`
    std::uint32_t offset = 0;  // the square's left and top within the whole
    std::string emblem;        // the emblem's text drawing only the square, at `side` pixels
};

// For a box with no area the crop has sides of 0.
EmblemCrop emblem_crop(std::uint32_t box_width, std::uint32_t box_height,
                       std::string_view emblem = assets::LOADING_SVG);

}  // namespace morvelant::core::renderer::svg
