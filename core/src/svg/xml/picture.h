#pragma once
// The pixels a picture in a data URL becomes when the SVG library decodes it,
// read from its header before the library allocates them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "svg/xml/document.h"

namespace morvelant::core::svg {

// Bytes of a picture's start enough to find its size: a JPEG's frame header
// may follow large metadata segments.
inline constexpr std::size_t PICTURE_HEAD_BYTES = std::size_t{1} << 18;

// The pixels of a PNG, JPEG, GIF (every frame at the screen's size), WebP
// (every frame at the canvas's size) or BMP from its first bytes (the whole
// file for GIF and WebP, whose frames are counted); nothing when the bytes are
// none of these or their header cannot be read.
std::optional<std::uint64_t> picture_pixels(std::string_view bytes);

// Pixels in one of the absolute CSS units (px, in, cm, mm, pt, pc, in any
// case) at a resolution; nothing for another unit.
std::optional<double> pixels_per_unit(std::string_view unit, double dpi);

// A declaration of a style sheet, its name in ASCII lower case.
struct SheetDeclaration {
    std::string name;
    std::string value;
};

struct PictureSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// The size of a drawing the picture loader draws (an SVG in <image> or
// <feImage>): its root's width and height as the library computes them (the
// attributes, or its style attribute's or a style sheet's declarations, of
// which the largest counts; `sheets` holds the width, height and font-size
// declarations of the drawing's style sheets), else its viewBox's size. Nothing when no width, height or viewBox
// gives it: the loader then takes the size of what the drawing draws.
std::optional<PictureSize> drawing_picture_size(const Node& root, const std::vector<SheetDeclaration>& sheets);

}  // namespace morvelant::core::svg
