#pragma once
// Logging set-up of the program from its environment: the level filter, the colour
// style and an optional log file in place of the error stream.

#include <functional>
#include <optional>
#include <string>

namespace morvelant::windows {

inline constexpr const char* LOG_FILTER_VARIABLE = "MORVELANT_LOG";
inline constexpr const char* LOG_STYLE_VARIABLE = "MORVELANT_LOG_STYLE";
inline constexpr const char* LOG_FILE_VARIABLE = "MORVELANT_LOG_FILE";

// Reads a variable of the environment; nothing when it is unset.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// Installs the process's logger. Tests pass their own environment.
void init_logging(const EnvironmentReader& environment);
void init_logging();

}  // namespace morvelant::windows
