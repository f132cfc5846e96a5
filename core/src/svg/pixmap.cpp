/*
 * Creates, shares and measures the pixel buffers that drawings land in. A pixmap is either blank,
 * with a size but no memory, or owns a page mapping that its deleter releases. Sizes are checked
 * in make_blank_pixmap, which the other makers go through before they map memory.
 * PixmapSharing::make picks private pages or a shareable memory file, following a process-wide
 * switch when called through make_pixmap, while adopt maps a file received from another process
 * read-only. The remaining functions fit a drawing's size into a box, back a region with memory
 * ahead of drawing, and find the inked area.
 */
#include "svg/pixmap.h"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <atomic>
#include <cmath>

#include "svg/pages.h"
#include "svg/pixmap_sharing.h"

namespace morvelant::core::svg {

namespace {
std::atomic<bool> shared_pixmaps{false};
std::atomic<PixmapSharing::MayShare> may_share{nullptr};
}  // namespace

// Unmapping needs the length, so the deleter carries it along with the descriptor, where -1 means
// there is none. unique_ptr skips the deleter for null words, so a blank pixmap releases nothing.
void Pixmap::Unmap::operator()(std::uint32_t* words) const {
    pages::unmap(words, bytes);
    if (file >= 0) {
        close(file);
    }
}

std::span<const std::uint8_t> Pixmap::bytes() const {
    const auto all = words();
    return {reinterpret_cast<const std::uint8_t*>(all.data()), all.size_bytes()};
}

std::span<std::uint32_t> Pixmap::words() {
    // Another process's pixels are mapped read-only: nothing here draws on them.
    assert(!read_only_);
    // A blank pixmap gives an empty span although its width and height are not zero, so callers
    // must check before indexing by size.
    if (!words_) {
        return {};
    }
    return {words_.get(), std::size_t{width_} * height_};
}

std::span<const std::uint32_t> Pixmap::words() const {
    if (!words_) {
        return {};
    }
    return {words_.get(), std::size_t{width_} * height_};
}

Pixel Pixmap::pixel(std::uint32_t x, std::uint32_t y) const {
    if (!words_ || x >= width_ || y >= height_) {
        return {};
    }
    // The word 0x80402010 splits into red 0x40, green 0x20, blue 0x10 and alpha 0x80. The colours
    // stay premultiplied, as cairo stores them.
    const std::uint32_t argb = words_[std::size_t{y} * width_ + x];
    return {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
            static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)};
}

Result<Pixmap> make_blank_pixmap(std::uint64_t width, std::uint64_t height) {
    // The sides are tested first, so the product is only worked out for sides within the limit,
    // and the casts below rely on that limit.
    if (width == 0 || height == 0 || width > MAX_PIXMAP_SIDE || height > MAX_PIXMAP_SIDE ||
        width * height * 4 > MAX_PIXMAP_BYTES) {
        return Err{fmt::format("a pixmap of {} by {} pixels cannot be made", width, height)};
    }
    Pixmap pixmap;
    pixmap.width_ = static_cast<std::uint32_t>(width);
    pixmap.height_ = static_cast<std::uint32_t>(height);
    return pixmap;
}

Result<Pixmap> PixmapSharing::make(std::uint64_t width, std::uint64_t height, bool shared) {
    TRY_ASSIGN(Pixmap pixmap, make_blank_pixmap(width, height));
    const std::size_t bytes = width * height * 4;
    // The hook is asked only about shared pixmaps, and without a hook they are not limited. Asking
    // before anything is mapped means a refusal leaves nothing to undo.
    if (const MayShare allowed = may_share.load(std::memory_order_relaxed); shared && allowed && !allowed(bytes)) {
        return Err{fmt::format("a pixmap of {} by {} pixels cannot be made now", width, height)};
    }
    Pixmap::Unmap unmap{bytes, -1};
    // The shared mapping writes its descriptor into `unmap`, so the deleter must be copied into
    // the pointer after this call, not before.
    void* words = shared ? pages::map_shared_zeroed(bytes, &unmap.file) : pages::map_zeroed(bytes);
    pixmap.words_ = std::unique_ptr<std::uint32_t[], Pixmap::Unmap>(static_cast<std::uint32_t*>(words), unmap);
    if (!pixmap.words_) {
        return Err{fmt::format("a pixmap of {} by {} pixels cannot be allocated", width, height)};
    }
    return pixmap;
}

Result<Pixmap> make_pixmap(std::uint64_t width, std::uint64_t height) {
    return PixmapSharing::make(width, height, shared_pixmaps.load(std::memory_order_relaxed));
}

Result<Pixmap> PixmapSharing::make_private(std::uint64_t width, std::uint64_t height) {
    return make(width, height, false);
}

// Affects only pixmaps made through make_pixmap afterwards; existing ones keep the memory they
// have, and make_private goes on giving private pages.
void PixmapSharing::share_from_now(MayShare allowed) {
    may_share.store(allowed, std::memory_order_relaxed);
    shared_pixmaps.store(true, std::memory_order_relaxed);
}

// The descriptor still belongs to the pixmap and is closed with it. Blank, private and adopted
// pixmaps give -1.
int PixmapSharing::file_of(const Pixmap& pixmap) { return pixmap.words_ ? pixmap.words_.get_deleter().file : -1; }

// Takes over `file` and closes it on success and failure alike, which is why the size error is
// handled by hand here rather than with TRY_ASSIGN.
Result<Pixmap> PixmapSharing::adopt(int file, std::uint32_t width, std::uint32_t height) {
    auto made = make_blank_pixmap(width, height);
    if (!made) {
        close(file);
        return made;
    }
    Pixmap pixmap = std::move(*made);
    const std::size_t bytes = std::size_t{width} * height * 4;
    void* words = nullptr;
    // The file must match the stated size exactly: 100 by 50 pixels needs 20000 bytes. The text
    // returned on failure completes the error sentence below.
    const char* wrong = pages::map_sealed_file(file, bytes, &words);
    // The mapping keeps the memory; the descriptor is not needed past it.
    close(file);
    if (wrong != nullptr) {
        return Err{fmt::format("a pixmap of {} by {} pixels whose memory file {}", width, height, wrong)};
    }
    // The descriptor is already closed, so the deleter gets -1; closing that number again could
    // hit an unrelated file that has since reused it.
    pixmap.words_ = std::unique_ptr<std::uint32_t[], Pixmap::Unmap>(static_cast<std::uint32_t*>(words),
                                                                     Pixmap::Unmap{bytes, -1});
    pixmap.read_only_ = true;
    return pixmap;
}

FittedSize fit_size(float width, float height, std::uint32_t box_width, std::uint32_t box_height) {
    FittedSize fitted;
    // The smaller ratio wins, so both sides fit: 400 by 100 in a box of 200 by 200 scales by 0.5
    // to 200 by 50.
    const float scale = std::min(static_cast<float>(box_width) / width, static_cast<float>(box_height) / height);
    // Written as a negation so that a NaN scale, as from 0 / 0, is caught as well as zero and
    // negative ones.
    if (!(scale > 0) || !std::isfinite(scale)) {
        return fitted;
    }
    fitted.scale = scale;
    // Truncated like the drawn size; never 0 and never past the box.
    auto side = [](float length, std::uint32_t box) {
        const float truncated = std::trunc(length);
        if (!(truncated >= 1)) {
            return std::uint32_t{1};
        }
        // Float rounding can carry the product up to the box's side or past it, so it is capped
        // before the cast.
        if (truncated >= static_cast<float>(box)) {
            return std::max<std::uint32_t>(box, 1);
        }
        return static_cast<std::uint32_t>(truncated);
    };
    fitted.width = side(width * scale, box_width);
    fitted.height = side(height * scale, box_height);
    return fitted;
}

void populate(Pixmap& pixmap, const PixelBox& box) {
    const std::uint32_t right = std::min(box.right, pixmap.width());
    const std::uint32_t bottom = std::min(box.bottom, pixmap.height());
    if (pixmap.is_blank() || box.left >= right || box.top >= bottom) {
        return;
    }
    // Rows whose pieces lie at most a page apart are backed as one range: the
    // page between them costs less than another call.
    constexpr std::size_t GAP = 4096;
    auto* bytes = reinterpret_cast<std::uint8_t*>(pixmap.words().data());
    const std::size_t stride = std::size_t{pixmap.width()} * 4;
    std::size_t start = std::size_t{box.top} * stride + std::size_t{box.left} * 4;
    std::size_t end = start;
    for (std::uint32_t y = box.top; y < bottom; ++y) {
        const std::size_t row_start = y * stride + std::size_t{box.left} * 4;
        // On a pixmap 1000 pixels wide, a box 100 wide leaves 3600 bytes between rows and becomes
        // one range; at 2000 wide the gap is 7600 and each row is backed by itself. The last range
        // is left for the call after the loop.
        if (row_start > end + GAP) {
            pages::populate(bytes + start, end - start);
            start = row_start;
        }
        end = y * stride + std::size_t{right} * 4;
    }
    pages::populate(bytes + start, end - start);
}

std::optional<PixelBox> ink_box(const Pixmap& pixmap, std::uint8_t threshold) {
    // One pass over the alpha channel, a row at a time.
    const std::uint32_t least = std::uint32_t{threshold} << 24;
    const auto words = pixmap.words();
    // Starts inside out, so the first inked row sets every edge. Right and bottom are exclusive: a
    // single inked pixel at (3, 2) gives 3, 2, 4, 3. A right edge still at 0 therefore means no
    // ink.
    PixelBox box{pixmap.width(), pixmap.height(), 0, 0};
    for (std::uint32_t y = 0; y < pixmap.height() && !words.empty(); ++y) {
        const std::uint32_t* row = words.data() + std::size_t{y} * pixmap.width();
        std::uint32_t first = pixmap.width();
        std::uint32_t last = 0;
        for (std::uint32_t x = 0; x < pixmap.width(); ++x) {
            // Alpha is compared in place in the top byte. A threshold of 0 accepts every pixel,
            // transparent ones included.
            if ((row[x] & 0xFF000000u) >= least) {
                first = std::min(first, x);
                last = x + 1;
            }
        }
        if (last != 0) {
            box.left = std::min(box.left, first);
            box.right = std::max(box.right, last);
            box.top = std::min(box.top, y);
            box.bottom = y + 1;
        }
    }
    if (box.right == 0) {
        return std::nullopt;
    }
    return box;
}

}  // namespace morvelant::core::svg
