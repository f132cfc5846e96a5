/*
 * Works out how many pixels a picture decodes to by reading its header fields, without decoding
 * anything. The leading signature picks one reader per format, and each reader checks the length
 * before it touches fixed offsets. Formats that can be animated are walked block by block to count
 * frames, and the area is multiplied by that count.
 */
#include "svg/xml/picture.h"

#include <algorithm>
#include <cstdlib>

namespace morvelant::core::svg {

namespace {

// The cast stops bytes from 0x80 up from turning negative where char is signed. Nothing here
// checks bounds: callers must have done so.
std::uint32_t byte_at(std::string_view b, std::size_t at) { return static_cast<unsigned char>(b[at]); }
std::uint32_t be16(std::string_view b, std::size_t at) { return byte_at(b, at) << 8 | byte_at(b, at + 1); }
std::uint32_t le16(std::string_view b, std::size_t at) { return byte_at(b, at) | byte_at(b, at + 1) << 8; }
std::uint32_t le24(std::string_view b, std::size_t at) { return le16(b, at) | byte_at(b, at + 2) << 16; }
std::uint32_t be32(std::string_view b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// The 64-bit parameters widen the sides before the product, so two full 32-bit sides still fit.
std::uint64_t area(std::uint64_t width, std::uint64_t height) { return width * height; }

std::optional<std::uint64_t> png(std::string_view b) {
    if (b.size() < 24 || b.substr(12, 4) != "IHDR") {
        return std::nullopt;
    }
    return area(be32(b, 16), be32(b, 20));
}

std::optional<std::uint64_t> jpeg(std::string_view b) {
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (byte_at(b, at) != 0xff) {
            return std::nullopt;
        }
        const std::uint32_t marker = byte_at(b, at + 1);
        if (marker == 0xff) {
            ++at;  // fill byte
            continue;
        }
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += 2;  // no length
            continue;
        }
        // 0xc4, 0xc8 and 0xcc lie inside the range but do not start a frame, so their contents
        // must not be read as a size.
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (at + 9 > b.size()) {
                return std::nullopt;
            }
            // Height is stored before width, after the marker, the length and one precision byte.
            return area(be16(b, at + 7), be16(b, at + 5));
        }
        // The stored length counts its own two bytes but not the marker's, hence the 2 added; the
        // step is never zero, so the loop ends.
        at += 2 + be16(b, at + 2);
    }
    return std::nullopt;
}

// Every frame is made at the logical screen's size.
std::optional<std::uint64_t> gif(std::string_view b) {
    if (b.size() < 13) {
        return std::nullopt;
    }
    const std::uint64_t screen = area(le16(b, 6), le16(b, 8));
    std::size_t at = 13;
    if (byte_at(b, 10) & 0x80) {
        // A colour table holds 3 bytes for each of 2^(n+1) colours: n = 7 gives 768 bytes, n = 0
        // gives 6.
        at += 3u << ((byte_at(b, 10) & 7) + 1);
    }
    // Each sub-block is a length byte and that many data bytes, and a zero length ends the run.
    // `at` may end up past the data, so the outer loop tests it again.
    auto skip_sub_blocks = [&] {
        while (at < b.size() && byte_at(b, at) != 0) {
            at += 1 + byte_at(b, at);
        }
        ++at;
    };
    std::uint64_t frames = 0;
    while (at < b.size()) {
        const std::uint32_t block = byte_at(b, at);
        if (block == 0x21) {
            at += 2;
            skip_sub_blocks();
        } else if (block == 0x2c) {
            if (at + 10 > b.size()) {
                break;
            }
            ++frames;
            const std::uint32_t flags = byte_at(b, at + 9);
            at += 10;
            if (flags & 0x80) {
                at += 3u << ((flags & 7) + 1);
            }
            at += 1;  // the LZW code size
            skip_sub_blocks();
        } else {
            break;  // the trailer, or bytes no decoder reads on
        }
    }
    // A file with no complete frame still counts one screen; 100 by 50 with 3 frames gives 15,000.
    return screen * std::max<std::uint64_t>(frames, 1);
}

std::optional<std::uint64_t> webp(std::string_view b) {
    if (b.size() < 30 || b.substr(8, 4) != "WEBP") {
        return std::nullopt;
    }
    const std::string_view chunk = b.substr(12, 4);
    if (chunk == "VP8 ") {
        // The low 14 bits hold the side; the top two are a scaling hint and must be masked off.
        return area(le16(b, 26) & 0x3fff, le16(b, 28) & 0x3fff);
    }
    if (chunk == "VP8L") {
        const std::uint32_t bits = le32(b, 21);
        // Both sides are stored less one in 14 bits each: 99 and 49 mean 100 by 50.
        return area((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
    }
    if (chunk != "VP8X") {
        return std::nullopt;
    }
    const std::uint64_t canvas = area(std::uint64_t{le24(b, 24)} + 1, std::uint64_t{le24(b, 27)} + 1);
    std::uint64_t frames = 0;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        if (b.substr(at, 4) == "ANMF") {
            ++frames;
        }
        const std::uint64_t size = le32(b, at + 4);
        // Chunks are padded to an even length, so a size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return canvas * std::max<std::uint64_t>(frames, 1);
}

std::optional<std::uint64_t> bmp(std::string_view b) {
    if (b.size() < 26) {
        return std::nullopt;
    }
    // The height is signed, negative when rows run top to bottom; llabs works in 64 bits, so even
    // the lowest 32-bit value has an absolute value.
    const auto height = static_cast<std::int32_t>(le32(b, 22));
    return area(le32(b, 18), static_cast<std::uint64_t>(std::llabs(height)));
}

}  // namespace

std::optional<std::uint64_t> picture_pixels(std::string_view bytes) {
    if (bytes.starts_with(std::string_view("\x89PNG", 4))) return png(bytes);
    if (bytes.starts_with("\xff\xd8")) return jpeg(bytes);
    if (bytes.starts_with("GIF8")) return gif(bytes);
    if (bytes.starts_with("RIFF")) return webp(bytes);
    if (bytes.starts_with("BM")) return bmp(bytes);
    return std::nullopt;
}

}  // namespace morvelant::core::svg
