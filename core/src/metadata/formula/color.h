#pragma once
// Colour maths of the formula language (mix, darken, lighten) and the OKLCH
// conversions that recolouring uses too. Results do not depend on the machine.

#include "settings/option.h"

namespace morvelant::core::metadata::formula {

struct Oklch {
    double l = 0;
    double c = 0;
    double h = 0;  // radians, -pi to pi
};

enum class ColorFunction { Mix, Darken, Lighten };

Oklch rgb_to_oklch(settings::Rgb c);
// Brings colours outside sRGB back inside.
settings::Rgb oklch_to_rgb(Oklch c);
settings::Rgb blend_color(ColorFunction function, const settings::Rgb* colors, double share);

}  // namespace morvelant::core::metadata::formula
