#pragma once
// Colour maths shared by the formula language (mix, darken, lighten) and the
// recolouring of drawings: 8-bit sRGB colours, OKLCH and the conversions between
// them. Results do not depend on the machine.

#include <cstdint>
#include <string>

namespace morvelant::color {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Oklch {
    double l = 0;
    double c = 0;
    double h = 0;  // radians, -pi to pi
};

enum class ColorFunction { Mix, Darken, Lighten };

Oklch rgb_to_oklch(Rgb c);
// Brings colours outside sRGB back inside.
Rgb oklch_to_rgb(Oklch c);
// Mix takes two colours, the others one; `share` is kept within 0 and 1.
Rgb blend_color(ColorFunction function, const Rgb* colors, double share);

// "#rrggbb" in lower case.
std::string format_hex_color(Rgb c);

}  // namespace morvelant::color
