#pragma once
// UTF-16LE registry data to and from the program's UTF-8 texts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvelant::windows::registry {

// Invalid UTF-8 becomes U+FFFD. No terminating NUL is added.
std::vector<std::uint8_t> utf8_to_utf16le(std::string_view text);
// Little-endian units; an odd last byte is ignored and every unpaired surrogate
// becomes U+FFFD.
std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes);
// Nothing for an odd byte count or an unpaired surrogate, so that the text can
// be turned back into the same bytes.
std::optional<std::string> utf16le_to_utf8_exact(std::span<const std::uint8_t> bytes);

}  // namespace morvelant::windows::registry
