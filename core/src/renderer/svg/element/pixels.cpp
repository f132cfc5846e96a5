// The one place that knows how the rasteriser's pixmaps reach the GPU layer.

#include <atomic>
#include <cstring>

#include "log/log.h"
#include "renderer/svg/element/internal.h"

namespace morvelant::core::renderer::svg::element {

using core::svg::Pixmap;

// The rasteriser hands out bytes R, G, B, A; the GPU layer takes cairo's ARGB32
// words (bytes B, G, R, A here).
Pixmap ready_for_upload(Pixmap pixmap) {
    std::uint8_t* bytes = pixmap.bytes.data();
    for (std::size_t i = 0; i + 3 < pixmap.bytes.size(); i += 4) {
        std::swap(bytes[i], bytes[i + 2]);
    }
    return pixmap;
}

Result<std::optional<gpu::GpuTexture>> upload_pixmap(const UploadContext& context, const Pixmap& pixmap,
                                                     std::string label) {
    const gpu::Argb32View view{pixmap.width, pixmap.height, pixmap.bytes};
    TRY_ASSIGN(gpu::GpuTexture texture,
               gpu::create_texture_bind_group(context.device, context.queue, view, std::move(label)));
    return std::optional<gpu::GpuTexture>(std::move(texture));
}

PixelSize in_place_box(const PrepareContext& context) {
    const PixelSize box = texture_box(context.area_size, context.drawn_size, context.max_texture_side);
    if (!(box == context.area_size)) {
        warn_texture_capped(context.drawn_size, context.max_texture_side);
    }
    return box;
}

void warn_texture_capped(PixelSize wanted, std::uint32_t max_side) {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) {
        log::warn(LOG_TARGET,
                  "The GPU takes textures of at most {} pixels a side: pictures of {}x{} are drawn from smaller "
                  "textures, scaled up",
                  max_side, wanted.width, wanted.height);
    }
}

}  // namespace morvelant::core::renderer::svg::element
