#pragma once
// Still layers handed to the GPU a band of rows at a time, over as many frames
// as it takes: on a software driver a style of many full-size layers takes
// seconds to upload, and the clock keeps drawing its frames meanwhile.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "renderer/svg/layer_set.h"

namespace morvelant::core::renderer::svg {

// Uploads of at most this many bytes go in one frame, into the textures of the
// layers they replace: a driver may clear a new texture page by page.
inline constexpr std::uint64_t UPLOAD_AT_ONCE_BYTES = std::uint64_t{32} << 20;
// A band: a millisecond or two on a software driver, so that a frame keeps
// close to its slice.
inline constexpr std::uint64_t UPLOAD_BAND_BYTES = std::uint64_t{1} << 20;

std::uint64_t pixmap_bytes(const LayerPixmaps& pixmaps);

// New textures, as upload_layers makes them, written in bands. Each pixmap is
// let go once its texture is written.
class LayerUpload {
public:
    explicit LayerUpload(LayerPixmaps pixmaps);

    // Writes bands until `slice` has passed, at least one. Gives whether every
    // layer is up.
    bool step(const GpuShares& gpu, std::chrono::steady_clock::duration slice);
    bool done() const { return next_ == pixmaps_.size(); }
    // The textures, once done.
    LayerTextures take() { return std::move(textures_); }

private:
    LayerPixmaps pixmaps_;
    LayerTextures textures_;
    std::size_t next_ = 0;         // the layer being written
    std::uint32_t next_row_ = 0;   // its first row not yet written
    std::optional<pipelines::GpuTexture> writing_;
};

}  // namespace morvelant::core::renderer::svg
