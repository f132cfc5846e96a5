/*
 * Range checks come before the casts here, because converting a NaN or an out-of-range float to an
 * integer is undefined in C++.
 */
#include "renderer/svg/element/rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvelant::core::renderer::svg::element {

namespace {

constexpr float TWO_TO_32 = 4294967296.0f;
constexpr float TWO_TO_31 = 2147483648.0f;

}  // namespace

std::uint32_t round_to_u32(float v) { return truncate_to_u32(std::round(v)); }

std::int32_t round_to_i32(float v) {
    const float r = std::round(v);
    if (std::isnan(r)) return 0;
    // A float cannot hold 2147483647 exactly, so the test uses 2^31, the first value out of range.
    if (r >= TWO_TO_31) return std::numeric_limits<std::int32_t>::max();
    if (r < -TWO_TO_31) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

std::uint32_t truncate_to_u32(float v) {
    if (!(v > 0.0f)) return 0;  // NaN as well
    if (v >= TWO_TO_32) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

std::uint32_t pick_index(float value, std::uint32_t count) {
    if (count == 0) return 0;
    // Of 5 frames, 7.9 picks 4; the check above keeps count - 1 from wrapping.
    return std::min(truncate_to_u32(value), count - 1);
}

}  // namespace morvelant::core::renderer::svg::element
