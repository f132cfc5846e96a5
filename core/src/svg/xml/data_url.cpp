/*
 * Turns hrefs, data URLs and gzip streams from a drawing into bytes and references the rest of the
 * program can measure. Both data_url_bytes and element_reference normalise with library_url and
 * classify with is_data_url, so a URL split by line breaks is judged in the same form in which it
 * is decoded. Decoders append to a caller's string and stop at a byte limit, which lets a caller
 * sniff only the head of a payload. Nothing here keeps state between calls, and malformed input
 * yields an empty result instead of an error.
 */
#include "svg/xml/data_url.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cstdint>
#include <limits>

#include <zlib.h>

#include "util/numbers.h"
#include "util/text.h"

namespace morvelant::core::svg {

namespace {

// The byte at `i`, a percent escape there decoded; `i` is left on the escape's
// last character.
char percent_decoded(std::string_view in, std::size_t& i) {
    // An escape needs two hex digits after the "%"; a cut or malformed one such as "%4" at the end
    // stays literal text. "%41" gives 4 * 16 + 1 = 65, "A".
    if (in[i] == '%' && i + 2 < in.size() && numbers::hex_digit_value(in[i + 1]) >= 0 &&
        numbers::hex_digit_value(in[i + 2]) >= 0) {
        const char c =
            static_cast<char>(numbers::hex_digit_value(in[i + 1]) * 16 + numbers::hex_digit_value(in[i + 2]));
        i += 2;
        return c;
    }
    return in[i];
}

void percent_decode(std::string_view in, std::string& out, std::size_t limit) {
    for (std::size_t i = 0; i < in.size() && out.size() < limit; ++i) {
        out.push_back(percent_decoded(in, i));
    }
}

// Takes the standard and the URL-safe alphabet alike, even mixed in one payload; -1 marks a
// character that carries no bits.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// Percent escapes and base64 decoded in one pass: the library reads past any
// white space, so only the bytes made count towards `limit`.
void base64_decode(std::string_view in, std::string& out, std::size_t limit) {
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < in.size() && out.size() < limit; ++i) {
        const char c = percent_decoded(in, i);
        // Tested after percent decoding, so "%3D" ends the data just as "=" does.
        if (c == '=') {
            break;
        }
        const int v = base64_value(c);
        // Every character outside the alphabet is skipped, not only white space.
        if (v < 0) {
            continue;
        }
        // Bits already written out are never cleared: they shift off the top of the unsigned word,
        // and the 0xff mask below hides the rest.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        // At most one byte is due per character, as `count` is 6 or less before each addition.
        // "TW" is 19 and 22: 12 bits holding 1238, and 1238 >> 4 = 77 gives "M" with 4 bits left.
        // Bits left at the end of the input are dropped.
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
}

// Character and entity references in a pseudo-attribute, resolved as the
// library's reader of processing instructions resolves them.
std::string resolved_references(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::size_t semicolon = value[i] == '&' ? value.find(';', i) : std::string_view::npos;
        if (semicolon == std::string_view::npos) {
            out.push_back(value[i]);
            continue;
        }
        const std::string_view name = value.substr(i + 1, semicolon - i - 1);
        constexpr std::array<std::pair<std::string_view, char>, 5> NAMED = {
            {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}}};
        const auto named = std::find_if(NAMED.begin(), NAMED.end(), [&](const auto& e) { return e.first == name; });
        char32_t code = 0;
        bool read = false;
        if (named != NAMED.end()) {
            code = static_cast<unsigned char>(named->second);
            read = true;
        } else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            // At least one digit must follow the prefix, so "&#x;" is not a reference.
            read = name.size() > (hex ? 2u : 1u);
            for (const char c : name.substr(hex ? 2 : 1)) {
                const int digit = hex ? numbers::hex_digit_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
                // The range test runs before each further digit and `read` never turns true again,
                // so a long number that wraps around 32 bits cannot come back as a valid code.
                read = read && digit >= 0 && code <= 0x10ffff;
                code = code * (hex ? 16 : 10) + static_cast<char32_t>(std::max(digit, 0));
            }
        }
        // An unknown or malformed reference keeps its "&", and the scan goes on with the next
        // character, so a later reference is still found.
        if (!read || code > 0x10ffff) {
            out.push_back(value[i]);
            continue;
        }
        text::append_utf8(out, code);
        i = semicolon;
    }
    return out;
}

}  // namespace

std::vector<std::string> stylesheet_hrefs(std::string_view data) {
    constexpr std::string_view name = "href";
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t eq = data.find('=', at);
        if (eq == std::string_view::npos) {
            break;
        }
        const std::string_view key = text::trim(data.substr(at, eq - at));
        std::size_t open = eq + 1;
        while (open < data.size() && text::is_white_space(static_cast<unsigned char>(data[open]))) ++open;
        const bool quoted = open < data.size() && (data[open] == '"' || data[open] == '\'');
        // Without a closing quote, or a delimiter after a bare value, the value runs to the end of
        // the data.
        const std::size_t close = quoted ? data.find(data[open], open + 1) : data.find_first_of(" \t\n\r>", open);
        const std::size_t value_start = quoted ? open + 1 : open;
        const std::size_t end = close == std::string_view::npos ? data.size() : close;
        // The key is all the text since the previous value, so "href" must be the whole of it or
        // follow white space: "x href" counts, "xhref" does not.
        if (key.ends_with(name) &&
            (key.size() == name.size() || text::is_white_space(key[key.size() - name.size() - 1]))) {
            out.push_back(resolved_references(data.substr(value_start, end - value_start)));
        }
        at = end + 1;
    }
    return out;
}

std::string library_url(std::string_view written) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, and the
    // trim would eat UTF-8 text.
    const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!written.empty() && is_c0_or_space(written.front())) written.remove_prefix(1);
    while (!written.empty() && is_c0_or_space(written.back())) written.remove_suffix(1);
    std::string out;
    out.reserve(written.size());
    for (const char c : written) {
        if (c != '\t' && c != '\n' && c != '\r') {
            out.push_back(c);
        }
    }
    return out;
}

bool is_data_url(std::string_view url) {
    // The scheme ends at the first colon: "data:" in any case, after the trim.
    std::size_t letters = 0;
    for (const char c : url) {
        // Mirrors library_url without building a string: controls and spaces are passed over only
        // before the first letter, so "da\nta:" matches and "da ta:" does not.
        if (c == '\t' || c == '\n' || c == '\r' || (letters == 0 && static_cast<unsigned char>(c) <= 0x20)) {
            continue;
        }
        if (letters == 4) {
            return c == ':';
        }
        if ((c | 0x20) != "data"[letters]) {
            return false;
        }
        ++letters;
    }
    return false;
}

std::optional<std::string> data_url_bytes(std::string_view written, std::size_t limit) {
    if (!is_data_url(written)) {
        return std::nullopt;
    }
    const std::string url = library_url(written);
    const std::size_t comma = url.find(',');
    // The "#" is looked for in the whole URL, payload included; an escaped "%23" does not count.
    if (comma == std::string::npos || url.find('#') != std::string::npos) {
        return std::nullopt;
    }
    // "base64" ends the header, after a ";" and any spaces.
    std::string_view header = std::string_view(url).substr(5, comma - 5);
    while (!header.empty() && header.back() == ' ') header.remove_suffix(1);
    bool base64 = false;
    if (header.size() >= 6 && text::ascii_lower(header.substr(header.size() - 6)) == "base64") {
        header.remove_suffix(6);
        while (!header.empty() && header.back() == ' ') header.remove_suffix(1);
        // Without the ";" the word is part of the media type: "data:base64,QQ" is read as
        // percent-encoded text and gives "QQ".
        base64 = header.ends_with(';');
    }
    const std::string_view payload = std::string_view(url).substr(comma + 1);
    std::string out;
    if (base64) {
        base64_decode(payload, out, limit);
    } else {
        percent_decode(payload, out, limit);
    }
    return out;
}

ElementReference element_reference(std::string_view href) {
    // The id returned for an internal reference is a view into `href`, so it is valid only as long
    // as the caller's text.
    const std::size_t hash = href.rfind('#');
    if (hash == std::string_view::npos || hash + 1 == href.size()) {
        return {};
    }
    if (hash == 0) {
        return ElementReference{ElementReference::Kind::Internal, href.substr(1), {}};
    }
    std::string url = library_url(href.substr(0, hash));
    if (!is_data_url(url) || url.find('#') != std::string::npos) {
        return {};
    }
    return ElementReference{ElementReference::Kind::Document, {}, std::move(url)};
}

std::optional<std::string> gunzip(std::string_view bytes, std::size_t limit, bool& over) {
    over = false;
    if (!bytes.starts_with("\x1f\x8b")) {
        return std::nullopt;
    }
    z_stream stream{};
    // Adding 16 to the window bits makes zlib accept a gzip wrapper only and check its trailer.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size(), std::numeric_limits<uInt>::max()));
    std::string out;
    char chunk[1 << 14];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t made = sizeof chunk - stream.avail_out;
        // Checked before appending, so `out` never grows past the limit; output of exactly `limit`
        // bytes is accepted.
        if (out.size() + made > limit) {
            over = true;
            break;
        }
        out.append(chunk, made);
        if (status == Z_BUF_ERROR && stream.avail_in == 0) {
            break;  // the stream ends early
        }
    }
    inflateEnd(&stream);
    if (over) {
        return std::nullopt;
    }
    // Only a stream that reached its end counts: a truncated or corrupt one gives nothing, even if
    // some bytes were inflated. Bytes after the first gzip member are ignored.
    return status == Z_STREAM_END ? std::optional<std::string>(std::move(out)) : std::nullopt;
}

bool is_raster_image(std::string_view head) {
    // Signatures containing a zero byte need their length spelled out, as a view made from a plain
    // literal stops at the first zero: "II*\0" would shrink to three bytes, and the icon signature
    // would be empty and match everything.
    constexpr std::array<std::string_view, 8> MAGIC = {std::string_view("\x89PNG", 4),
                                                       "\xff\xd8\xff",
                                                       "GIF8",
                                                       "BM",
                                                       std::string_view("II*\0", 4),
                                                       std::string_view("MM\0*", 4),
                                                       std::string_view("\0\0\1\0", 4),
                                                       "RIFF"};
    return std::any_of(MAGIC.begin(), MAGIC.end(), [&](std::string_view m) { return head.starts_with(m); });
}

}  // namespace morvelant::core::svg
