#pragma once
// How the element renderers turn 32-bit floats into whole pixels and indices:
// rounded or truncated, always saturated, NaN giving 0.

#include <cstdint>

namespace morvelant::core::renderer::svg::element {

// Rounding to the nearest integer, halves away from zero, then converted with
// saturation (NaN gives 0).
std::uint32_t round_to_u32(float v);
std::int32_t round_to_i32(float v);
// Truncated toward zero and saturated (negative and NaN give 0).
std::uint32_t truncate_to_u32(float v);

// The frame or glyph a formula's value picks among `count`: truncated toward zero
// and saturated, then at most the last; 0 when there are none.
std::uint32_t pick_index(float value, std::uint32_t count);

}  // namespace morvelant::core::renderer::svg::element
