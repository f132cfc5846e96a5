// The registry layer over the real registry. RegQueryValueExW, not RegGetValueW: the data
// comes back exactly as stored (REG_EXPAND_SZ unexpanded, strings without a terminating
// NUL as they are), and only the byte count the call returns is read.

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "registry/backend.h"
#include "util/windows_text.h"

namespace morvelant::windows::registry {

// Owns the handle; the predefined root keys are never closed.
struct RegistryKey::Impl {
    HKEY handle = nullptr;

    explicit Impl(HKEY h) : handle(h) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        const auto value = static_cast<std::uint64_t>(reinterpret_cast<std::intptr_t>(handle));
        if (handle != nullptr && !backend::is_predefined_handle(value)) RegCloseKey(handle);
    }
};

RegistryKey RegistryKey::current_user() { return RegistryKey(std::make_unique<Impl>(HKEY_CURRENT_USER)); }

RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;
RegistryKey::~RegistryKey() = default;

namespace {

HKEY handle_of(const RegistryKey& key) { return key.impl().handle; }

RegistryKey own(HKEY handle) { return RegistryKey(std::make_unique<RegistryKey::Impl>(handle)); }

// Names reach the backend checked: valid UTF-8 without NUL characters.
std::wstring wide(std::string_view text) { return text::to_wide(text); }

}  // namespace

namespace backend {

std::string message_for(std::uint32_t code) { return text::system_message(code); }

RegResult<RegistryKey> open(const RegistryKey& parent, std::string_view path, std::uint32_t options, KeyAccess access) {
    HKEY handle = nullptr;
    const LSTATUS status =
        RegOpenKeyExW(handle_of(parent), wide(path).c_str(), options, static_cast<REGSAM>(access), &handle);
    if (status != ERROR_SUCCESS) return Err{os_error(static_cast<std::uint32_t>(status))};
    return own(handle);
}

RegResult<CreatedKey> create(const RegistryKey& parent, std::string_view path, std::uint32_t options,
                             KeyAccess access) {
    HKEY handle = nullptr;
    DWORD disposition = 0;
    const LSTATUS status = RegCreateKeyExW(handle_of(parent), wide(path).c_str(), 0, nullptr, options,
                                           static_cast<REGSAM>(access), nullptr, &handle, &disposition);
    if (status != ERROR_SUCCESS) return Err{os_error(static_cast<std::uint32_t>(status))};
    return CreatedKey{own(handle),
                      disposition == REG_CREATED_NEW_KEY ? Disposition::CreatedNewKey : Disposition::OpenedExistingKey};
}

RawQuery query(const RegistryKey& key, std::string_view name, std::span<std::uint8_t> buffer) {
    DWORD type = REG_NONE;
    // A buffer past what a DWORD counts is offered as its first 4 GiB less one byte.
    DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 0xFFFFFFFEu));
    const LSTATUS status = RegQueryValueExW(handle_of(key), wide(name).c_str(), nullptr, &type, buffer.data(), &size);
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) {
        return RawQuery{static_cast<std::uint32_t>(status), ValueType::None, 0, {}};
    }
    // On success `size` is what was written, never more than the buffer; on
    // ERROR_MORE_DATA it is what the value needs.
    return RawQuery{static_cast<std::uint32_t>(status), static_cast<ValueType>(type), size, {}};
}

RegResult<void> set(const RegistryKey& key, std::string_view name, const RegistryValue& value) {
    if (value.bytes.size() > 0xFFFFFFFFu) return Err{os_error(WinError::InvalidParameter)};
    // Some data pointer even for no data.
    static const BYTE nothing = 0;
    const BYTE* data = value.bytes.empty() ? &nothing : value.bytes.data();
    const LSTATUS status = RegSetValueExW(handle_of(key), wide(name).c_str(), 0, static_cast<DWORD>(value.type), data,
                                          static_cast<DWORD>(value.bytes.size()));
    if (status != ERROR_SUCCESS) return Err{os_error(static_cast<std::uint32_t>(status))};
    return {};
}

RegResult<void> remove(const RegistryKey& key, std::string_view name) {
    const LSTATUS status = RegDeleteValueW(handle_of(key), wide(name).c_str());
    if (status != ERROR_SUCCESS) return Err{os_error(static_cast<std::uint32_t>(status))};
    return {};
}

}  // namespace backend

}  // namespace morvelant::windows::registry
