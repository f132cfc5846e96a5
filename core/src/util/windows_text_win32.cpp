/*
 * Converts text between UTF-8 and UTF-16 and turns Win32 error codes into UTF-8 messages. Both
 * conversions work piece by piece: one call measures the output, the string grows by that much,
 * and a second call fills the new part. The message lookup passes its result through the same
 * conversion.
 */
#include "util/windows_text.h"

#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace morvelant::text {

std::wstring to_wide(std::string_view text) {
    if (text.empty()) return {};
    // Longer texts go in pieces small enough for the call's int sizes, cut at a
    // character's first byte.
    std::wstring out;
    while (!text.empty()) {
        std::size_t take = std::min<std::size_t>(text.size(), INT_MAX / 2);
        while (take < text.size() && take > 0 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80) --take;
        // With no output buffer the call only returns the size needed. Flags of 0 let invalid
        // bytes be replaced; MB_ERR_INVALID_CHARS would make the call fail on them.
        const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(take), nullptr, 0);
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(n));
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(take), out.data() + at, n);
        text.remove_prefix(take);
    }
    return out;
}

std::string from_wide(std::wstring_view text) {
    std::string out;
    while (!text.empty()) {
        // One UTF-16 unit becomes at most three UTF-8 bytes, so the byte count of a quarter of
        // INT_MAX units still fits in an int.
        std::size_t take = std::min<std::size_t>(text.size(), INT_MAX / 4);
        // Never split a surrogate pair.
        if (take < text.size() && text[take] >= 0xDC00 && text[take] <= 0xDFFF) --take;
        const int n =
            WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(take), nullptr, 0, nullptr, nullptr);
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(n));
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(take), out.data() + at, n, nullptr, nullptr);
        text.remove_prefix(take);
    }
    return out;
}

std::string system_message(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer to its own buffer, hence the cast of the
    // pointer's address. IGNORE_INSERTS leaves sequences such as %1 as text, since no arguments
    // are passed for them.
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // The system allocated the buffer, so LocalFree must release it. Taking ownership before the
    // check covers each return, and a null pointer is not passed to the deleter.
    const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(buffer, &LocalFree);
    if (n == 0 || buffer == nullptr) return fmt::format("Unknown error {}.", code);
    std::wstring_view message(buffer, n);
    // The message "Access is denied." followed by a carriage return and a line feed keeps only its
    // words and full stop.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
        message.remove_suffix(1);
    }
    return from_wide(message);
}

}  // namespace morvelant::text
