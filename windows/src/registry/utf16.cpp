/*
 * Converts between UTF-8 text and UTF-16LE bytes, one code point at a time. Both decoders share
 * one loop and differ only in whether a fault ends it or becomes U+FFFD. Lengths come from the
 * input alone, so a NUL unit does not end a conversion.
 */
#include "registry/utf16.h"

#include "util/text.h"

namespace morvelant::windows::registry {
namespace {

void push_unit(std::vector<std::uint8_t>& out, std::uint16_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

// Decodes units until the end; `exact` stops at the first fault.
std::optional<std::string> decode(std::span<const std::uint8_t> bytes, bool exact) {
    if (exact && bytes.size() % 2 != 0) return std::nullopt;
    const std::size_t units = bytes.size() / 2;
    auto unit_at = [&](std::size_t i) { return static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint16_t u = unit_at(i);
        char32_t c = u;
        // A high half counts only with a low half right after it: D83D DE00 gives 0x10000 + 0xF400
        // + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit_at(i + 1) >= 0xDC00 && unit_at(i + 1) <= 0xDFFF) {
            c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit_at(i + 1) - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (exact) return std::nullopt;
            c = 0xFFFD;
        }
        text::append_utf8(out, c);
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> utf8_to_utf16le(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 2);
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = 0xFFFD;
        std::size_t length = 1;
        // An undecodable byte is skipped alone, so the loop moves on.
        if (auto d = text::decode_utf8(text, pos)) {
            c = d->ch;
            length = d->length;
        }
        pos += length;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction: D83D, then DE00.
            push_unit(out, static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            push_unit(out, static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            push_unit(out, static_cast<std::uint16_t>(c));
        }
    }
    return out;
}

// Without `exact`, decode has no path that returns nothing, so the dereference holds.
std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes) { return *decode(bytes, false); }

std::optional<std::string> utf16le_to_utf8_exact(std::span<const std::uint8_t> bytes) { return decode(bytes, true); }

}  // namespace morvelant::windows::registry
