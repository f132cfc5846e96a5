#pragma once
// Windows only: the program's UTF-8 texts to and from the UTF-16 of the Win32 calls, and
// the system's message for a Win32 error code.

#include <cstdint>
#include <string>
#include <string_view>

namespace morvelant::text {

// Invalid UTF-8 becomes U+FFFD.
std::wstring to_wide(std::string_view text);
// An unpaired surrogate becomes U+FFFD.
std::string from_wide(std::wstring_view text);

// FormatMessageW's text for a Win32 error code, without the line break it ends with;
// "Unknown error {code}." when the system has none.
std::string system_message(std::uint32_t code);

}  // namespace morvelant::text
