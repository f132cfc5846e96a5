/*
 * Reads the user's default time pattern from Windows, classifies it and logs the answer, which
 * stays at 24 hours when the query fails.
 */
#include <windows.h>

#include <string>

#include "settings/system_time_format.h"

namespace morvelant::core::settings::system {

TimeFormat system_time_format() {
    TimeFormat answer = TimeFormat::Hours24;
    wchar_t buffer[80];
    const int n = GetLocaleInfoEx(nullptr, LOCALE_STIMEFORMAT, buffer, 80);
    if (n > 0) {
        // n counts the terminating null too.
        std::u16string pattern(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(n - 1));
        answer = classify_windows_pattern(pattern);
    }
    log_system_time_format(answer);
    return answer;
}

}  // namespace morvelant::core::settings::system
