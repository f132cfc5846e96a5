#pragma once
// The loading indicator's frames: the emblem with its two rings turned for the
// time since the indicator started. Drawing the frames is the renderer's part.

#include <chrono>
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

}  // namespace morvelant::core::renderer::svg
