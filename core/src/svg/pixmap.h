#pragma once
// The pixmaps the SVG library draws into: their size when a drawing is fitted
// into a box, their making, and the ink scan that finds the pixels drawn on.

#include <cstdint>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "util/result.h"

namespace morvelant::core::svg {

// One pixel read back: colour premultiplied by alpha.
struct Pixel {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

// A picture as cairo draws it: one native-endian 32-bit word per pixel, alpha in
// the top byte, then red, green, blue, colour premultiplied by alpha (bytes B, G,
// R, A on a little-endian machine: GL_BGRA with GL_UNSIGNED_INT_8_8_8_8_REV);
// rows from the top, packed (4 * width bytes per row). Nobody swaps bytes.
//
// A blank pixmap has a size but no memory: it is known to be fully transparent,
// so nothing needs drawing, uploading or compositing for it. A drawn pixmap's
// memory is fresh zero pages from the system, so pages that no drawing touches
// cost nothing.
class Pixmap {
public:
    // 0 by 0 and blank.
    Pixmap() = default;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    bool is_blank() const { return words_ == nullptr; }

    // For uploads: 4 * width * height bytes, empty when blank.
    std::span<const std::uint8_t> bytes() const;
    // For drawing and reading whole rows: width * height words, empty when blank.
    // A pixmap another process drew is read-only.
    std::span<std::uint32_t> words();
    std::span<const std::uint32_t> words() const;
    // Transparent outside the pixmap and everywhere on a blank one.
    Pixel pixel(std::uint32_t x, std::uint32_t y) const;

private:
    friend Result<Pixmap> make_pixmap(std::uint64_t width, std::uint64_t height);
    friend Result<Pixmap> make_blank_pixmap(std::uint64_t width, std::uint64_t height);
    friend struct PixmapSharing;
    struct Unmap {
        std::size_t bytes;
        int file;  // the memory file of a shared pixmap (else -1), closed with it
        void operator()(std::uint32_t* words) const;
    };
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    bool read_only_ = false;
    std::unique_ptr<std::uint32_t[], Unmap> words_;
};

// cairo's image surfaces hold at most this many pixels per side.
inline constexpr std::uint32_t MAX_PIXMAP_SIDE = 32767;
// No one pixmap may take more: twice a full 7680 by 4320 frame. A face names
// sizes far past any screen (a group of 30000 by 30000 units, say) in a few
// bytes, and what it draws there is touched page by page.
inline constexpr std::uint64_t MAX_PIXMAP_BYTES = std::uint64_t{256} << 20;

// A transparent pixmap with memory to draw on. Error: a side is 0 or past
// MAX_PIXMAP_SIDE, its bytes are past MAX_PIXMAP_BYTES, or there is no memory.
Result<Pixmap> make_pixmap(std::uint64_t width, std::uint64_t height);
// A blank pixmap, under the same limits so that its size could be drawn on.
Result<Pixmap> make_blank_pixmap(std::uint64_t width, std::uint64_t height);

// A drawing of the given size fitted into a box: the scale and the pixel size,
// each side truncated, then kept within 1 and the box side (a box side of 0
// counts as 1).
struct FittedSize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    float scale = 0;
};
FittedSize fit_size(float width, float height, std::uint32_t box_width, std::uint32_t box_height);

// Pixel columns [left, right) and rows [top, bottom).
struct PixelBox {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t right = 0;
    std::uint32_t bottom = 0;
};
// Has memory put under the box's pixels now, in as few calls as its rows allow,
// rather than page by page as a drawing first reads and then writes them.
void populate(Pixmap& pixmap, const PixelBox& box);

// The box of the pixels whose alpha is at least `threshold`; none when no pixel's is.
std::optional<PixelBox> ink_box(const Pixmap& pixmap, std::uint8_t threshold);

}  // namespace morvelant::core::svg
