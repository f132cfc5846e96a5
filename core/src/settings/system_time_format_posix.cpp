#include <clocale>

#include <langinfo.h>

#include "settings/system_time_format.h"

namespace morvelant::core::settings::system {

TimeFormat system_time_format() {
    // LC_TIME only, so number formatting elsewhere keeps the "C" locale.
    std::setlocale(LC_TIME, "");
    const char* pattern = nl_langinfo(T_FMT);
    const TimeFormat answer = pattern ? classify_strftime_pattern(pattern) : TimeFormat::Hours24;
    log_system_time_format(answer);
    return answer;
}

}  // namespace morvelant::core::settings::system
