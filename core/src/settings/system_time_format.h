#pragma once
// The hour format of the user's locale.

#include <string_view>

#include "settings/option.h"

namespace morvelant::core::settings::system {

// Hours12 or Hours24, never Auto; logs the answer.
TimeFormat system_time_format();

// Linux: a strftime pattern (nl_langinfo(T_FMT)) is 12-hour when it holds %I, %l,
// %p, %P or %r. "%%" is a literal percent sign and starts no conversion.
TimeFormat classify_strftime_pattern(std::string_view pattern);
// Windows: a LOCALE_STIMEFORMAT pattern is 12-hour when it holds a lower-case t.
TimeFormat classify_windows_pattern(std::u16string_view pattern);

// The log record of the answer, shared by the systems' queries.
void log_system_time_format(TimeFormat answer);

}  // namespace morvelant::core::settings::system
