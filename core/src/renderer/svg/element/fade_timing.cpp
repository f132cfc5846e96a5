/*
 * Turns the time since a fade began and the fade's declared length into a mixing share, and into a
 * yes or no on whether it has ended. Both functions work from their arguments alone. Zero lengths
 * and negative times are settled before any division or cast to unsigned.
 */
#include "renderer/svg/element/fade_timing.h"

#include <algorithm>
#include <cstdint>

namespace morvelant::core::renderer::svg::element {

namespace {

float seconds_of(std::uint64_t seconds, std::uint32_t nanos) {
    return static_cast<float>(seconds) + static_cast<float>(nanos) / 1e9f;
}

}  // namespace

float fade_progress(std::chrono::nanoseconds elapsed, Duration fade) {
    if (fade.is_zero()) return 1.0f;
    if (elapsed.count() <= 0) return 0.0f;
    // Split so that the remainder stays below 1e9 and fits 32 bits: 2.5 s becomes 2 and 500000000,
    // which is 0.25 of a 10 s fade.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const float done =
        seconds_of(static_cast<std::uint64_t>(whole.count()), static_cast<std::uint32_t>((elapsed - whole).count()));
    const float progress = done / seconds_of(fade.seconds(), fade.subsec_nanos());
    return std::clamp(progress, 0.0f, 1.0f);
}

bool fade_finished(std::chrono::nanoseconds elapsed, Duration fade) {
    // Compared as seconds and nanoseconds: 2^64 - 1 ms is far beyond any signed
    // 64-bit nanosecond count.
    if (elapsed.count() < 0) return false;
    // Reaching the exact length counts as finished.
    return Duration::from_nanos(static_cast<std::uint64_t>(elapsed.count())) >= fade;
}

}  // namespace morvelant::core::renderer::svg::element
