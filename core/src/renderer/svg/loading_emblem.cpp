#include "renderer/svg/loading_emblem.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "svg/pixmap.h"
#include "util/numbers.h"

namespace morvelant::core::renderer::svg {

namespace {

// The ease-in-out curve through (0, 0), (0.55, 0), (0.45, 1), (1, 1); all in
// 32-bit floats so every frame of every build turns the same.
float curve_x(float w) {
    const float v = 1.0f - w;
    return 3.0f * v * v * w * 0.55f + 3.0f * v * w * w * 0.45f + w * w * w;
}

float curve_y(float w) { return 3.0f * (1.0f - w) * w * w + w * w * w; }

// The emblem's canvas, and how far from its centre the rings' ink reaches
// (the outer ring's radius, 202, and a margin for the edge's smoothing).
constexpr float CANVAS = 1300.0f;
constexpr float REACH = 206.0f;
constexpr std::string_view CANVAS_VIEW_BOX = "viewBox=\"0 0 1300 1300\"";

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

}  // namespace

float ring_angle(std::chrono::nanoseconds elapsed) {
    using namespace std::chrono_literals;
    if (elapsed < 300ms) return 0.0f;
    const std::chrono::nanoseconds u = elapsed - 300ms;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(u);
    const auto nanos = (u - whole).count();
    const float x = static_cast<float>(whole.count()) + static_cast<float>(nanos) / 1'000'000'000.0f;
    const float p = std::fmod(x, 2.2f) / 2.2f;

    float lo = 0.0f;
    float hi = 1.0f;
    for (int step = 0; step < 30; ++step) {
        const float w = (lo + hi) / 2.0f;
        if (curve_x(w) < p) {
            lo = w;
        } else {
            hi = w;
        }
    }
    return 360.0f * curve_y((lo + hi) / 2.0f);
}

std::string loading_frame_text(float angle, std::string_view emblem) {
    std::string text(emblem);
    replace_all(text, "{MIDDLE}", numbers::format_float_plain(angle));
    replace_all(text, "{OUTER}", numbers::format_float_plain(-angle));
    return text;
}

EmblemCrop emblem_crop(std::uint32_t box_width, std::uint32_t box_height, std::string_view emblem) {
    EmblemCrop crop;
    if (box_width == 0 || box_height == 0) return crop;
    // Fitted the way the whole emblem is, so both have the same scale and size.
    const core::svg::FittedSize fitted = core::svg::fit_size(CANVAS, CANVAS, box_width, box_height);
    crop.whole = fitted.width;
    const double scale = fitted.scale;  // the library draws the whole at this scale
    auto side = static_cast<std::uint32_t>(std::ceil(2.0 * REACH * scale)) + 2;
    if ((crop.whole - side) % 2 != 0) ++side;
    crop.side = std::min(side, crop.whole);
    crop.offset = (crop.whole - crop.side) / 2;
    // The square in canvas units, drawn into exactly `side` pixels.
    const double origin = crop.offset / scale;
    const double extent = crop.side / scale;
    crop.emblem = std::string(emblem);
    replace_all(crop.emblem, CANVAS_VIEW_BOX,
                fmt::format("width=\"{0}\" height=\"{0}\" viewBox=\"{1:.9g} {1:.9g} {2:.9g} {2:.9g}\"", crop.side,
                            origin, extent));
    return crop;
}

}  // namespace morvelant::core::renderer::svg
