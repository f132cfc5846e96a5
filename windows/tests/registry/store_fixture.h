#pragma once
// The settings store's cases run against any registry backend. Each backend's
// test build gives a fixture: a key of its own per test and a way to take write
// access away. Values of any type and any bytes are written through the layer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry.h"

namespace morvelant::windows::registry::test {

class StoreFixture {
public:
    virtual ~StoreFixture() = default;
    // The face whose key, Software\Morvelant\<face>, the test owns; it does not
    // exist when the test starts.
    virtual std::string face_name() const = 0;
    // Runs `step` while the face's key exists but cannot be written, and gives
    // what it returned; nothing when the backend cannot arrange that here.
    virtual std::optional<std::uint32_t> without_write_access(const std::function<std::uint32_t()>& step) = 0;
};

// Defined once per backend (store_fixture_posix.cpp, store_fixture_win32.cpp).
std::unique_ptr<StoreFixture> make_store_fixture();

std::string face_key_path(std::string_view face);
// Writes raw data into the face's key, creating it.
void write_raw(std::string_view face, std::string_view name, ValueType type, std::vector<std::uint8_t> bytes);
std::optional<RegistryValue> read_raw(std::string_view face, std::string_view name);
bool key_exists(std::string_view face);

// Sets or (value nullptr) removes a variable of this process's environment.
void set_environment(const char* name, const char* value);

// UTF-16LE bytes of a literal, NULs included as written.
std::vector<std::uint8_t> u16(std::u16string_view text);

}  // namespace morvelant::windows::registry::test
