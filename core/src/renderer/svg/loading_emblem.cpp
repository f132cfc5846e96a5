#include "renderer/svg/loading_emblem.h"

#include <cmath>
#include <cstdint>
#include <string_view>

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

}  // namespace morvelant::core::renderer::svg
