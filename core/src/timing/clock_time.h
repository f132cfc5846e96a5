#pragma once
// The time of day a frame shows: what the view reads from the system clock, the
// formulas evaluate and the renderers draw. A plain value, no clock behind it.

#include <cstdint>

namespace morvelant::core::timing {

struct ClockTime {
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;
    std::uint32_t millisecond = 0;
    friend bool operator==(const ClockTime&, const ClockTime&) = default;
};

}  // namespace morvelant::core::timing
