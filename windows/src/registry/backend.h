#pragma once
// What a registry backend (registry_posix.cpp, registry_win32.cpp) provides to the
// shared layer in registry.cpp, and the shared pieces the backends use. Names and
// paths reach a backend already checked: valid UTF-8 without NUL characters.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "registry/registry.h"

namespace morvelant::windows::registry::backend {

RegResult<RegistryKey> open(const RegistryKey& parent, std::string_view path, std::uint32_t options, KeyAccess access);
RegResult<CreatedKey> create(const RegistryKey& parent, std::string_view path, std::uint32_t options, KeyAccess access);

// One query into `buffer`, like RegQueryValueExW: `code` 0 with the type and the
// byte count written, MoreData with the size needed, or another error.
struct RawQuery {
    std::uint32_t code = 0;
    ValueType type = ValueType::None;
    std::size_t size = 0;
    // Set by a backend that knows more than the code says.
    std::string detail;
};
RawQuery query(const RegistryKey& key, std::string_view name, std::span<std::uint8_t> buffer);

RegResult<void> set(const RegistryKey& key, std::string_view name, const RegistryValue& value);
RegResult<void> remove(const RegistryKey& key, std::string_view name);

std::string message_for(std::uint32_t code);

// Shared by the backends --------------------------------------------------------

// Queries with a first buffer of 2048 bytes; on MoreData grows the buffer to the
// size reported and asks again. A value that is still growing after a few tries
// gives MoreData rather than a loop.
RegResult<RegistryValue> query_growing(const std::function<RawQuery(std::span<std::uint8_t>)>& query_once);

// The predefined root keys (HKEY_CLASSES_ROOT ...) have handle values from
// 0x80000000 up, sign-extended to pointer width; they are never closed.
bool is_predefined_handle(std::uint64_t handle);

}  // namespace morvelant::windows::registry::backend
