#pragma once
// Inside the view module only: reading a face file through the operating
// system, without ever blocking on something that is not a regular file.

#include <cstdint>
#include <string>

#include "util/result.h"

namespace morvelant::core::view {

// The bytes of a regular file (or a link to one) of at most `limit` bytes.
// Error: the reason, without context.
Result<std::string> read_regular_file(const std::string& path, std::uint64_t limit);

}  // namespace morvelant::core::view
