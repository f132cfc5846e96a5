// The backend-independent part of the registry layer: argument checks, the
// growing query, and the conversions of raw values.

#include "registry/registry.h"

#include <fmt/format.h>

#include <algorithm>

#include "registry/backend.h"
#include "registry/utf16.h"
#include "util/text.h"

namespace morvelant::windows::registry {
namespace {

// A name travels as NUL-terminated UTF-16: it must be valid UTF-8 and hold no NUL.
RegResult<void> check_name(std::string_view name) {
    // Checked before the search for NUL, so a name with both faults reports 1113
    // (NoUnicodeTranslation) and not 87 (InvalidParameter).
    if (!text::is_valid_utf8(name)) return Err{os_error(WinError::NoUnicodeTranslation)};
    // A NUL inside the name would end it early on the way to the system: "ab", NUL, "cd" would
    // reach it as "ab", which is another key or value.
    if (name.find('\0') != std::string_view::npos) return Err{os_error(WinError::InvalidParameter)};
    return {};
}

}  // namespace

// Asks the backend for the message at once, so the error carries its own text and can be shown
// later without another lookup.
OsError os_error(std::uint32_t code, std::string detail) {
    return OsError{code, system_message(code), std::move(detail)};
}

OsError os_error(WinError code, std::string detail) {
    return os_error(static_cast<std::uint32_t>(code), std::move(detail));
}

std::string to_text(const OsError& error) {
    std::string out = fmt::format("{} (os error {})", error.message, error.code);
    if (!error.detail.empty()) fmt::format_to(std::back_inserter(out), ": {}", error.detail);
    return out;
}

std::string system_message(std::uint32_t code) { return backend::message_for(code); }

RegResult<RegistryKey> open_key(const RegistryKey& parent, std::string_view path, std::uint32_t options,
                                KeyAccess access) {
    TRY(check_name(path));
    return backend::open(parent, path, options, access);
}

RegResult<CreatedKey> create_key(const RegistryKey& parent, std::string_view path, std::uint32_t options,
                                 KeyAccess access) {
    TRY(check_name(path));
    return backend::create(parent, path, options, access);
}

RegResult<RegistryValue> query_value(const RegistryKey& key, std::string_view name) {
    TRY(check_name(name));
    // The callback may run up to four times, each time with a larger buffer. It must therefore
    // read the value afresh on each call and keep nothing from the last one.
    return backend::query_growing([&](std::span<std::uint8_t> buffer) { return backend::query(key, name, buffer); });
}

RegResult<void> set_value(const RegistryKey& key, std::string_view name, const RegistryValue& value) {
    TRY(check_name(name));
    return backend::set(key, name, value);
}

RegResult<void> set_string_value(const RegistryKey& key, std::string_view name, std::string_view text) {
    // Goes through set_value, which checks the name, so only the conversion to raw data happens
    // here.
    return set_value(key, name, text_to_value(text));
}

RegResult<void> set_dword_value(const RegistryKey& key, std::string_view name, std::uint32_t number) {
    return set_value(key, name, dword_to_value(number));
}

RegResult<void> delete_value(const RegistryKey& key, std::string_view name) {
    TRY(check_name(name));
    return backend::remove(key, name);
}

RegResult<std::string> value_to_text(const RegistryValue& value) {
    if (value.type != ValueType::Sz && value.type != ValueType::ExpandSz && value.type != ValueType::MultiSz) {
        return Err{os_error(WinError::BadFileType)};
    }
    // Trailing NULs go before the inner ones are replaced, otherwise the terminators would turn
    // into empty lines. The MultiSz units a, NUL, b, NUL, NUL first become a, NUL, b and then "a",
    // line feed, "b". Data stored without a terminator is accepted too.
    std::string text = utf16le_to_utf8(value.bytes);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (value.type == ValueType::MultiSz) std::replace(text.begin(), text.end(), '\0', '\n');
    return text;
}

RegResult<std::uint32_t> value_to_dword(const RegistryValue& value) {
    if (value.type != ValueType::Dword && value.type != ValueType::DwordBigEndian) {
        return Err{os_error(WinError::BadFileType)};
    }
    // This must come before the indexing below, which reads b[0] to b[3] without a check of its
    // own.
    if (value.bytes.size() != 4) return Err{os_error(WinError::InvalidData)};
    const auto& b = value.bytes;
    if (value.type == ValueType::Dword) {
        // Each byte is widened before its shift, because a plain byte would be promoted to signed
        // int and 0x80 shifted by 24 does not fit there. The bytes 78 56 34 12 give 0x12345678.
        return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
               static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    }
    // The first byte is the highest here, so 12 34 56 78 gives 0x12345678.
    return static_cast<std::uint32_t>(b[3]) | static_cast<std::uint32_t>(b[2]) << 8 |
           static_cast<std::uint32_t>(b[1]) << 16 | static_cast<std::uint32_t>(b[0]) << 24;
}

RegistryValue text_to_value(std::string_view text) {
    // The two zero bytes pushed below are one UTF-16 NUL unit. "A" is stored as 41 00 00 00, and
    // an empty text as 00 00, not as no data.
    RegistryValue value{ValueType::Sz, utf8_to_utf16le(text)};
    value.bytes.push_back(0);
    value.bytes.push_back(0);
    return value;
}

RegistryValue dword_to_value(std::uint32_t number) {
    // Each cast keeps the low 8 bits of the shifted number, so 0x12345678 is stored as 78 56 34
    // 12, the order value_to_dword reads back.
    return RegistryValue{ValueType::Dword,
                         {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                          static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
}

namespace backend {

// Repeats the query until the value fits. A value of 3000 bytes fails with MoreData against the
// first 2048, the buffer becomes 3000 bytes, and the second call succeeds unless the value has
// grown in between.
RegResult<RegistryValue> query_growing(const std::function<RawQuery(std::span<std::uint8_t>)>& query_once) {
    // The first try and three more: enough for a value that changed once or twice
    // between the calls, and an end for one that never stops growing.
    constexpr int ATTEMPTS = 4;
    std::vector<std::uint8_t> buffer(2048);
    RawQuery result;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        result = query_once(buffer);
        // Checked apart from the code: a success that reports more bytes than the buffer holds is
        // handled like MoreData, so the resize below only ever shortens the buffer.
        const bool fits = result.size <= buffer.size();
        if (result.code == 0 && fits) {
            buffer.resize(result.size);
            // Types are compared as numbers because the system may hold any 32-bit value here. 11
            // (Qword) passes and 12 is refused, though its bytes were read.
            if (static_cast<std::uint32_t>(result.type) > static_cast<std::uint32_t>(ValueType::Qword)) {
                return Err{os_error(WinError::BadFileType)};
            }
            return RegistryValue{result.type, std::move(buffer)};
        }
        // Only MoreData is worth another try. Any other failure ends the loop with the backend's
        // own code and detail.
        if (result.code != 0 && result.code != static_cast<std::uint32_t>(WinError::MoreData)) {
            return Err{os_error(result.code, std::move(result.detail))};
        }
        // Grow to the size reported; a report that is no larger than the buffer
        // (a faulty one) doubles it instead.
        buffer.assign(result.size > buffer.size() ? result.size : buffer.size() * 2, 0);
    }
    return Err{os_error(WinError::MoreData, "the value kept growing while it was read")};
}

// The predefined roots are 32-bit numbers with the top bit set, sign-extended to 64 bits:
// 0x80000001 becomes 0xFFFFFFFF80000001, which is above this bound.
bool is_predefined_handle(std::uint64_t handle) { return handle >= 0xFFFFFFFF80000000ull; }

}  // namespace backend

}  // namespace morvelant::windows::registry
