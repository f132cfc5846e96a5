#include "svg/xml/data_url.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include <zlib.h>

#include "util/numbers.h"
#include "util/text.h"

namespace morvelant::core::svg {

namespace {

void percent_decode(std::string_view in, std::string& out, std::size_t limit) {
    for (std::size_t i = 0; i < in.size() && out.size() < limit; ++i) {
        if (in[i] == '%' && i + 2 < in.size() && numbers::hex_digit_value(in[i + 1]) >= 0 &&
            numbers::hex_digit_value(in[i + 2]) >= 0) {
            out.push_back(
                static_cast<char>(numbers::hex_digit_value(in[i + 1]) * 16 + numbers::hex_digit_value(in[i + 2])));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

void base64_decode(std::string_view in, std::string& out, std::size_t limit) {
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : in) {
        if (c == '=' || out.size() >= limit) {
            break;
        }
        const int v = base64_value(c);
        if (v < 0) {
            continue;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
}

}  // namespace

bool is_data_url(std::string_view url) {
    url = text::trim(url);
    return url.size() >= 5 && text::ascii_lower(url.substr(0, 5)) == "data:";
}

std::string decode_data_url(std::string_view url, std::size_t limit) {
    url = text::trim(url);
    url = url.substr(0, url.find('#'));
    const std::size_t comma = url.find(',');
    std::string out;
    if (comma == std::string_view::npos || comma < 5) {
        return out;
    }
    const std::string header = text::ascii_lower(url.substr(5, comma - 5));
    const std::string_view payload = url.substr(comma + 1);
    if (text::trim(header).ends_with(";base64")) {
        // Base64 takes 4 characters for 3 bytes; room is left for line breaks.
        const std::size_t wanted = limit > std::numeric_limits<std::size_t>::max() / 4
                                       ? std::numeric_limits<std::size_t>::max()
                                       : limit * 2 + 64;
        std::string unescaped;
        percent_decode(payload, unescaped, wanted);
        base64_decode(unescaped, out, limit);
    } else {
        percent_decode(payload, out, limit);
    }
    return out;
}

std::optional<std::string> gunzip(std::string_view bytes, std::size_t limit, bool& over) {
    over = false;
    if (!bytes.starts_with("\x1f\x8b")) {
        return std::nullopt;
    }
    z_stream stream{};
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
    return status == Z_STREAM_END ? std::optional<std::string>(std::move(out)) : std::nullopt;
}

bool is_raster_image(std::string_view head) {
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
