/*
 * Decodes, repairs, trims and quotes UTF-8 text. One decoder judges what counts as a valid
 * character; validation, repair, trimming and quoting rely on it, and each chooses its own answer
 * to a failure. Trimming and cutting return views into the caller's text without copying, so that
 * text must outlive the result.
 */
#include "util/text.h"

#include <fmt/format.h>

namespace morvelant::text {

bool is_white_space(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

std::optional<Decoded> decode_utf8(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) return Decoded{b0, 1};
    std::size_t len;
    char32_t c;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        c = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        c = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        c = b0 & 0x07;
        min = 0x10000;
    } else {
        return std::nullopt;
    }
    // Subtracting is fine here because pos is already known to be inside the text, whereas pos +
    // len could wrap.
    if (s.size() - pos < len) return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC runs through 2, 82 and 20AC hex.
        c = (c << 6) | (b & 0x3F);
    }
    // `min` rejects overlong forms: C0 AF would decode to 2F, below the 80 hex that two bytes must
    // reach. The upper bound is needed because four bytes can carry values up to 1FFFFF.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return Decoded{c, len};
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto d = decode_utf8(s, i);
        if (!d) return false;
        i += d->length;
    }
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string to_valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (auto d = decode_utf8(s, i)) {
            out.append(s.substr(i, d->length));
            i += d->length;
        } else {
            append_utf8(out, 0xFFFD);
            // Advances one byte, not a whole sequence, so a truncated E2 82 becomes two U+FFFD,
            // and a valid character right after a bad byte is kept.
            ++i;
        }
    }
    return out;
}

std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto d = decode_utf8(s, i);
        if (!d || !is_white_space(d->ch)) break;
        i += d->length;
    }
    return s.substr(i);
}

std::string_view cut_at_character(std::string_view s, std::size_t longest) {
    if (s.size() <= longest) return s;
    // s[size] is the first byte left out, so a continuation byte there means the cut splits a
    // character. For 61 C3 A9 cut to 2, A9 moves the cut back to C3 and only 61 remains.
    std::size_t size = longest;
    while (size > 0 && (static_cast<unsigned char>(s[size]) & 0xC0) == 0x80) --size;
    return s.substr(0, size);
}

std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        // Step back to the start of the last character (at most 4 bytes).
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        auto d = decode_utf8(s, start);
        // The decoded character must end exactly at `end`. With 20 followed by a stray 80, the
        // space covers one byte of the two, so the trim stops.
        if (!d || start + d->length != end || !is_white_space(d->ch)) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        auto d = decode_utf8(s, i);
        if (!d) {
            // Not UTF-8: show the byte rather than pass it through.
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
            ++i;
            continue;
        }
        const char32_t c = d->ch;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case 0: out += "\\0"; break;
        default:
            if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
            } else {
                out.append(s.substr(i, d->length));
            }
        }
        i += d->length;
    }
    out += '"';
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Bytes of multi-byte characters are all 80 hex or above, so they never match and valid
        // UTF-8 stays valid.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace morvelant::text
