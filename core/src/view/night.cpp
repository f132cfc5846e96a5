/*
 * Reads the night dimming options from the settings and works out the brightness for an hour.
 * Reading starts from the default values and replaces only what is present and usable, so the
 * result is complete even with empty settings. The brightness for an hour then depends on nothing
 * but that result and the hour passed in.
 */
#include "view/night.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "log/log.h"
#include "util/text.h"

namespace morvelant::core::view {

namespace {

constexpr std::string_view NIGHT_TARGET = "morvelant_core::night";

// A number, or an hour format standing for 12 or 24 ("auto" is no number).
std::optional<std::int32_t> whole_number(const settings::Settings& settings, std::string_view name) {
    // A plain number wins; the hour format is asked for only without one.
    if (auto n = settings.get_number(name)) return n;
    if (auto f = settings.get_time_format(name)) {
        if (*f == settings::TimeFormat::Hours12) return 12;
        if (*f == settings::TimeFormat::Hours24) return 24;
    }
    return std::nullopt;
}

std::uint32_t hour_or(const settings::Settings& settings, std::string_view name, std::uint32_t fallback) {
    const auto n = whole_number(settings, name);
    // Compared as unsigned, so a negative hour is out of range too.
    if (n && static_cast<std::uint32_t>(*n) < 24) return static_cast<std::uint32_t>(*n);
    return fallback;
}

NightMode read_mode(const settings::Settings& settings) {
    const auto word = settings.get_choice("nightmode");
    // A missing mode is the ordinary case and is not logged, unlike an unknown word.
    if (!word) return NightMode::Off;
    if (*word == "on") return NightMode::On;
    if (*word == "schedule") return NightMode::Schedule;
    if (*word == "off") return NightMode::Off;
    log::warn(NIGHT_TARGET, "Night mode {} is unknown, the clock does not dim", text::debug_quoted(*word));
    return NightMode::Off;
}

}  // namespace

NightSettings read_night_settings(const settings::Settings& settings) {
    NightSettings night;
    night.mode = read_mode(settings);
    // The field still holds its default here and serves as its own fallback.
    night.start_hour = hour_or(settings, "nightstart", night.start_hour);
    night.end_hour = hour_or(settings, "nightend", night.end_hour);
    if (auto percent = whole_number(settings, "nightbrightness")) {
        // The option is a percentage: 30 gives 0.3, while 150 is held to 1 and -20 to 0.
        night.brightness = std::clamp(static_cast<float>(*percent) / 100.0f, 0.0f, 1.0f);
    }
    return night;
}

bool is_night_hour(std::uint32_t start, std::uint32_t end, std::uint32_t hour) {
    // With equal hours, such as 8 and 8, no hour is both at least 8 and below 8.
    if (start <= end) return start <= hour && hour < end;
    // For 21 to 7, hour 23 passes the first test and hour 3 the second, while hour 12 passes
    // neither.
    return hour >= start || hour < end;
}

float night_target(const NightSettings& night, std::uint32_t hour) {
    switch (night.mode) {
    case NightMode::Off: return 1.0f;
    // The hours of the schedule play no part in this mode.
    case NightMode::On: return night.brightness;
    case NightMode::Schedule: return is_night_hour(night.start_hour, night.end_hour, hour) ? night.brightness : 1.0f;
    }
    return 1.0f;
}

}  // namespace morvelant::core::view
