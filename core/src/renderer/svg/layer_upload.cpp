/*
 * Uploads layers in resumable steps, so one large style does not hold up a frame. Each step()
 * carries on from next_, next_row_ and writing_, which together mark the layer and row reached,
 * and appends one slot per pixmap, empty for a blank or refused one. The caller repeats step()
 * until it gives true and only then calls take().
 */
#include "renderer/svg/layer_upload.h"

#include <algorithm>

#include "log/log.h"

namespace morvelant::core::renderer::svg {

std::uint64_t pixmap_bytes(const LayerPixmaps& pixmaps) {
    std::uint64_t bytes = 0;
    for (const auto& pixmap : pixmaps) {
        if (pixmap && !pixmap->is_blank()) bytes += pixmap->bytes().size();
    }
    return bytes;
}

LayerUpload::LayerUpload(LayerPixmaps pixmaps) : pixmaps_(std::move(pixmaps)) { textures_.reserve(pixmaps_.size()); }

bool LayerUpload::step(const GpuShares& gpu, std::chrono::steady_clock::duration slice) {
    const auto start = std::chrono::steady_clock::now();
    // A continue in this loop jumps to the clock test, so skipped layers also count against the
    // slice.
    do {
        if (done()) return true;
        std::optional<core::svg::Pixmap>& pixmap = pixmaps_[next_];
        if (!pixmap || pixmap->is_blank()) {
            textures_.emplace_back();
            pixmap.reset();
            ++next_;
            continue;
        }
        const gpu::Argb32View image{pixmap->width(), pixmap->height(), pixmap->bytes()};
        // Still set when an earlier step stopped partway through this layer; its rows then go on
        // from next_row_.
        if (!writing_) {
            auto texture = pipelines::create_empty_texture_bind_group(*gpu.device, {image.width, image.height}, "Layer");
            if (!texture.ok()) {
                log::warn(RENDERER_LOG_TARGET, "A still layer cannot be drawn: {}", texture.error());
                textures_.emplace_back();
                pixmap.reset();
                ++next_;
                continue;
            }
            writing_ = std::move(texture).value();
            next_row_ = 0;
        }
        const std::uint64_t row_bytes = std::uint64_t{image.width} * 4;
        // A layer 1000 pixels wide has rows of 4000 bytes, so a band is 1048576 / 4000 = 262 rows,
        // and 600 rows go as 262, 262 and 76. The lower bound of 1 keeps a row larger than a band
        // moving.
        const auto band = static_cast<std::uint32_t>(
            std::clamp<std::uint64_t>(UPLOAD_BAND_BYTES / std::max<std::uint64_t>(row_bytes, 1), 1, image.height));
        const std::uint32_t rows = std::min(band, image.height - next_row_);
        gpu.queue->write_texture_rows(*writing_->texture, image, next_row_, rows);
        next_row_ += rows;
        if (next_row_ == image.height) {
            textures_.emplace_back(std::move(writing_));
            // A moved-from optional still counts as set; without the reset the next layer would
            // skip making its own texture.
            writing_.reset();
            pixmap.reset();
            ++next_;
        }
    } while (std::chrono::steady_clock::now() - start < slice);
    return done();
}

}  // namespace morvelant::core::renderer::svg
