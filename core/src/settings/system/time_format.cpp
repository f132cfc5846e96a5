/*
 * Finds out whether the user's locale writes times in 12 or 24 hours. system_time_format fetches
 * the locale's time pattern from the platform, hands it to the classifier for that pattern
 * language, then logs and returns the answer. Hours24 stands whenever no pattern can be had.
 */
#include "settings/system/time_format.h"

#include "log/log.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <clocale>
#include <langinfo.h>
#endif

namespace morvelant::core::settings::system {

TimeFormat classify_strftime_pattern(std::string_view pattern) {
    // Comparing i + 1 keeps an empty pattern and a lone "%" at the end out of the loop body.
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

TimeFormat system_time_format() {
    TimeFormat answer = TimeFormat::Hours24;
#ifdef _WIN32
    wchar_t buffer[80];
    const int n = GetLocaleInfoEx(nullptr, LOCALE_STIMEFORMAT, buffer, 80);
    if (n > 0) {
        // The count n includes the terminating null, which must not enter the pattern.
        std::u16string pattern(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(n - 1));
        answer = classify_windows_pattern(pattern);
    }
#else
    // LC_TIME only, so number formatting elsewhere keeps the "C" locale.
    std::setlocale(LC_TIME, "");
    // Without the setlocale call above, this would answer for the "C" locale.
    const char* pattern = nl_langinfo(T_FMT);
    if (pattern) answer = classify_strftime_pattern(pattern);
#endif
    log::info("morvelant_core::settings::system", "System time format: {} hours",
              answer == TimeFormat::Hours12 ? "12" : "24");
    return answer;
}

}  // namespace morvelant::core::settings::system
