/*
 * Holds what the platform queries share: two classifiers, one for each pattern language, and the
 * log record of their answer. Both fall back to 24 hours when no 12-hour mark turns up, so "%H:%M"
 * and an empty pattern give the same answer.
 */
#include "settings/system_time_format.h"

#include "log/log.h"

namespace morvelant::core::settings::system {

TimeFormat classify_strftime_pattern(std::string_view pattern) {
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        const char c = pattern[i + 1];
        if (c == 'I' || c == 'l' || c == 'p' || c == 'P' || c == 'r') return TimeFormat::Hours12;
        ++i;  // skip the conversion character, "%%" included
    }
    return TimeFormat::Hours24;
}

TimeFormat classify_windows_pattern(std::u16string_view pattern) {
    return pattern.find(u't') != std::u16string_view::npos ? TimeFormat::Hours12 : TimeFormat::Hours24;
}

void log_system_time_format(TimeFormat answer) {
    log::info("morvelant_core::settings::system", "System time format: {} hours",
              answer == TimeFormat::Hours12 ? "12" : "24");
}

}  // namespace morvelant::core::settings::system
