#pragma once
// Upper and lower case of a UTF-8 text for the formula language's text functions, by the
// system's Unicode case mapping: ICU's full mapping of the root locale on Linux ("ß"
// becomes "SS", a final sigma "ς"), the Win32 linguistic mapping on Windows, which maps
// one character to one ("ß" stays, every sigma becomes "σ").

#include <string>
#include <string_view>

namespace morvelant::core::metadata::formula {

// Invalid UTF-8 becomes U+FFFD.
std::string to_upper_case(std::string_view text);
std::string to_lower_case(std::string_view text);

}  // namespace morvelant::core::metadata::formula
