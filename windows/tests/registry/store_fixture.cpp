/*
 * Helpers that let tests plant and inspect registry values under a face's key below the current
 * user, without going through a store. Writing creates the key when needed, while reading and the
 * existence check only open it.
 */
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace morvelant::windows::registry::test {

std::string face_key_path(std::string_view face) { return "Software\\Morvelant\\" + std::string(face); }

// A failed ASSERT leaves only this helper; the calling test continues with the failure recorded.
void write_raw(std::string_view face, std::string_view name, ValueType type, std::vector<std::uint8_t> bytes) {
    auto key = create_key(RegistryKey::current_user(), face_key_path(face), OPTION_NON_VOLATILE, KeyAccess::AllAccess);
    ASSERT_TRUE(key.ok()) << to_text(key.error());
    auto written = set_value(key->key, name, RegistryValue{type, std::move(bytes)});
    ASSERT_TRUE(written.ok()) << to_text(written.error());
}

// Any failure to open or query gives nullopt, not just a missing value.
std::optional<RegistryValue> read_raw(std::string_view face, std::string_view name) {
    auto key = open_key(RegistryKey::current_user(), face_key_path(face), 0, KeyAccess::Read);
    if (!key) return std::nullopt;
    auto value = query_value(*key, name);
    if (!value) return std::nullopt;
    return std::move(*value);
}

bool key_exists(std::string_view face) {
    return open_key(RegistryKey::current_user(), face_key_path(face), 0, KeyAccess::Read).ok();
}

void set_environment(const char* name, const char* value) {
#ifdef _WIN32
    // Also the system's copy, which environment references in the registry would use.
    _putenv_s(name, value != nullptr ? value : "");
#else
    // Null removes the variable, while an empty string sets it to empty.
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
#endif
}

// Low byte first, so 0x4E2D becomes 2D 4E. No terminator is added; callers write \0 themselves.
std::vector<std::uint8_t> u16(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

}  // namespace morvelant::windows::registry::test
