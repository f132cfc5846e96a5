// The one place that knows how the rasteriser's pixmaps reach the GPU layer.

#include <atomic>

#include "log/log.h"
#include "renderer/svg/element/internal.h"
#include "svg/pixmap.h"

namespace morvelant::core::renderer::svg::element {

using core::svg::Pixmap;

// Callers must look at both levels of the result: an error means the GPU layer failed, while a
// success may still hold no texture. The renderers keep that empty optional and test it before
// binding anything.
Result<std::optional<pipelines::GpuTexture>> upload_pixmap(const UploadContext& context, const Pixmap& pixmap,
                                                           std::string label) {
    if (pixmap.is_blank()) return std::optional<pipelines::GpuTexture>();
    const gpu::Argb32View view{pixmap.width(), pixmap.height(), pixmap.bytes()};
    TRY_ASSIGN(pipelines::GpuTexture texture,
               pipelines::create_texture_bind_group(context.device, context.queue, view, std::move(label)));
    return std::optional<pipelines::GpuTexture>(std::move(texture));
}

PixelSize in_place_box(const PrepareContext& context) {
    // texture_capped gives back an equal size when nothing had to be cut, so a difference means
    // the cap applied. The drawn size decides the warning, while the area size decides the box
    // returned below.
    if (!(pipelines::texture_capped(context.drawn_size, context.max_texture_side) == context.drawn_size)) {
        warn_texture_capped(context.drawn_size, context.max_texture_side);
    }
    // The fitted drawing comes out the same in the cut box as in the area.
    return pipelines::texture_capped(context.area_size, context.max_texture_side);
}

void warn_texture_capped(PixelSize wanted, std::uint32_t max_side) {
    // One flag serves all callers, so only the first oversized picture is named in the log. The
    // exchange lets a single caller through even when several threads arrive together.
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) {
        log::warn(LOG_TARGET,
                  "The GPU takes textures of at most {} pixels a side: pictures of {}x{} are drawn from smaller "
                  "textures, scaled up",
                  max_side, wanted.width, wanted.height);
    }
}

void warn_picture_capped(PixelSize wanted) {
    // This flag is separate from the one in warn_texture_capped, so each of the two warnings can
    // appear once.
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) {
        // The shift turns bytes into MiB: 1048576 bytes would print as 1.
        log::warn(LOG_TARGET,
                  "Pictures of {}x{} are past the {} a side or the {} MiB that one picture may take: they are drawn "
                  "from smaller textures, scaled up",
                  wanted.width, wanted.height, core::svg::MAX_PIXMAP_SIDE, core::svg::MAX_PIXMAP_BYTES >> 20);
    }
}

}  // namespace morvelant::core::renderer::svg::element
