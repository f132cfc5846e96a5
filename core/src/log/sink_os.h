#pragma once
// What each system's sink file gives the logger besides the sinks of log.h.

#include <string_view>

namespace morvelant::log {

// One record straight to the error stream, for records written before any
// sink is installed.
void write_error_stream(std::string_view line);

}  // namespace morvelant::log
