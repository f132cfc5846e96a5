#pragma once
// The pixels a picture in a data URL becomes when the SVG library decodes it,
// read from its header before the library allocates them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace morvelant::core::svg {

// Bytes of a picture's start enough to find its size: a JPEG's frame header
// may follow large metadata segments.
inline constexpr std::size_t PICTURE_HEAD_BYTES = std::size_t{1} << 18;

// The pixels of a PNG, JPEG, GIF (every frame at the screen's size), WebP
// (every frame at the canvas's size) or BMP from its first bytes (the whole
// file for GIF and WebP, whose frames are counted); nothing when the bytes are
// none of these or their header cannot be read.
std::optional<std::uint64_t> picture_pixels(std::string_view bytes);

}  // namespace morvelant::core::svg
