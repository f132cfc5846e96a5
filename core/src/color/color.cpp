/*
 * Converts sRGB bytes to Oklch and back, blends colours and writes them as hex text. Both
 * directions pass through linear light, and the way back lowers chroma until the colour fits sRGB,
 * keeping hue and the clamped lightness. Blending works on the sRGB bytes directly, without Oklch.
 */
#include "color/color.h"

#include <algorithm>
#include <cmath>

namespace morvelant::color {

namespace {

// Rounds halves away from zero and keeps the result within a byte; NaN gives 0.
std::uint8_t to_byte(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    // The bounds are tested before the cast, because converting a double outside the byte's range
    // is undefined.
    if (r <= 0) return 0;
    if (r >= 255) return 255;
    return static_cast<std::uint8_t>(r);
}

double to_linear(std::uint8_t channel) {
    const double x = channel / 255.0;
    // Dark channels take the straight part of the curve: 10 / 255 = 0.039 is divided, 11 / 255 =
    // 0.043 goes through the power.
    if (x <= 0.04045) return x / 12.92;
    return std::pow((x + 0.055) / 1.055, 2.4);
}

std::uint8_t from_linear(double x) {
    // Comparisons keep a NaN as it is; to_byte turns it into 0.
    if (x < 0) x = 0;
    if (x > 1) x = 1;
    const double encoded = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    return to_byte(encoded * 255);
}

struct Linear {
    double r, g, b;
};

// Takes the hue as cosine and sine so that the chroma search computes them once; the cubes undo
// the cube roots of rgb_to_oklch.
Linear linear_at(double l, double k, double cos_h, double sin_h) {
    const double a = k * cos_h;
    const double b = k * sin_h;
    const double l_ = l + 0.3963377774 * a + 0.2158037573 * b;
    const double m_ = l - 0.1055613458 * a - 0.0638541728 * b;
    const double s_ = l - 0.0894841775 * a - 1.2914855480 * b;
    const double lc = l_ * l_ * l_;
    const double mc = m_ * m_ * m_;
    const double sc = s_ * s_ * s_;
    return {4.0767416621 * lc - 3.3077115913 * mc + 0.2309699292 * sc,
            -1.2684380046 * lc + 2.6097574011 * mc - 0.3413193965 * sc,
            -0.0041960863 * lc - 0.7034186147 * mc + 1.7076147010 * sc};
}

bool in_gamut(const Linear& c) {
    // The small margin absorbs rounding, so a colour on the edge, such as white, is not sent to
    // the search; from_linear clamps what is left over.
    auto inside = [](double v) { return v >= -0.000001 && v <= 1.000001; };  // false for NaN
    return inside(c.r) && inside(c.g) && inside(c.b);
}

}  // namespace

Oklch rgb_to_oklch(Rgb c) {
    const double r = to_linear(c.r);
    const double g = to_linear(c.g);
    const double b = to_linear(c.b);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    const double lightness = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    const double a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    const double bb = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
    return {lightness, std::hypot(a, bb), std::atan2(bb, a)};
}

Rgb oklch_to_rgb(Oklch c) {
    double l = c.l;
    if (l < 0) l = 0;
    if (l > 1) l = 1;
    // NaN is tested apart because std::max(NaN, 0.0) would return the NaN.
    const double chroma = std::isnan(c.c) ? 0.0 : std::max(c.c, 0.0);
    const double cos_h = std::cos(c.h);
    const double sin_h = std::sin(c.h);

    Linear colour = linear_at(l, chroma, cos_h, sin_h);
    if (!in_gamut(colour)) {
        double low = 0;
        double high = chroma;
        // Bisection: low stays a chroma that fits and high one that does not. It starts from 0, a
        // grey, and 24 halvings narrow a chroma of 0.4 to about 0.00000002. With a NaN lightness
        // or hue nothing fits and the result is black.
        for (int i = 0; i < 24; ++i) {
            const double mid = (high + low) * 0.5;
            if (in_gamut(linear_at(l, mid, cos_h, sin_h)))
                low = mid;
            else
                high = mid;
        }
        colour = linear_at(l, low, cos_h, sin_h);
    }
    return {from_linear(colour.r), from_linear(colour.g), from_linear(colour.b)};
}

Rgb blend_color(ColorFunction function, const Rgb* colors, double share) {
    double t = share;  // a NaN share stays NaN
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    auto channel = [&](std::uint8_t a, std::uint8_t other) {
        double target = 0;
        switch (function) {
        case ColorFunction::Mix: target = other; break;
        case ColorFunction::Darken: target = 0; break;
        case ColorFunction::Lighten: target = 255; break;
        }
        const double from = a;
        // Darken with a share of 0.25 takes 200 to (0 - 200) * 0.25 + 200 = 150.
        return to_byte((target - from) * t + from);
    };
    const Rgb first = colors[0];
    // The second colour is read for Mix alone, so the other functions may pass a single one.
    const Rgb second = function == ColorFunction::Mix ? colors[1] : Rgb{};
    return {channel(first.r, second.r), channel(first.g, second.g), channel(first.b, second.b)};
}

std::string format_hex_color(Rgb c) {
    constexpr char DIGITS[] = "0123456789abcdef";
    std::string out = "#";
    for (const std::uint8_t channel : {c.r, c.g, c.b}) {
        out += DIGITS[channel >> 4];
        out += DIGITS[channel & 15];
    }
    return out;
}

}  // namespace morvelant::color
