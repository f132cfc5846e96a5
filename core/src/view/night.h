#pragma once
// Night dimming: how the clock dims at night (never, always, or on a daily
// schedule), read once from the settings, and the brightness each hour asks for.

#include <cstdint>

#include "settings/settings.h"

namespace morvelant::core::view {

enum class NightMode { Off, Schedule, On };

struct NightSettings {
    std::uint32_t start_hour = 21;  // 0 to 23: the night begins
    std::uint32_t end_hour = 7;     // 0 to 23: no longer night
    float brightness = 0.3f;        // 0 to 1, during the night
    NightMode mode = NightMode::Off;
    friend bool operator==(const NightSettings&, const NightSettings&) = default;
};

// Options nightmode, nightstart, nightend and nightbrightness; anything missing,
// of another kind or out of range keeps its default. Only an unknown mode word
// is logged.
NightSettings read_night_settings(const settings::Settings& settings);

// From `start` up to, not including, `end`, across midnight when start > end;
// equal hours are never night.
bool is_night_hour(std::uint32_t start, std::uint32_t end, std::uint32_t hour);

// The brightness the clock fades to at that hour of the shown time.
float night_target(const NightSettings& night, std::uint32_t hour);

}  // namespace morvelant::core::view
