// Drawing the loading indicator while the first style is prepared: one frame at
// most every 16 ms, rasterised on the main thread and drawn as one quad.

#include "log/log.h"
#include "renderer/svg/loading.h"
#include "renderer/svg/state.h"
#include "svg/raster.h"

namespace morvelant::core::renderer::svg {

namespace {

constexpr gpu::Color LOADING_BACKGROUND{0.008, 0.008, 0.01, 1.0};

// The emblem for the frame, fitted into the window; none for a window with a
// side of 0 (the frame is then cleared only).
struct Emblem {
    pipelines::GpuTexture texture;
    PixelSize drawn;  // its size in the window
};

std::optional<Emblem> emblem_for(const LoadingIndicator& indicator, Instant now) {
    const PixelSize window = indicator.surface_size;
    if (window.width == 0 || window.height == 0) return std::nullopt;
    const std::string text = loading_frame_text(ring_angle(now - indicator.started));
    // A window past the GPU's largest texture gets the emblem from a smaller
    // one, drawn at the size it would have had.
    const PixelSize box = pipelines::texture_capped(window, indicator.gpu.device->limits().max_texture_dimension_2d);
    auto pixmap = core::svg::rasterize_fit(text, box.width, box.height);
    if (!pixmap.ok() || pixmap->is_blank()) return std::nullopt;
    PixelSize drawn{pixmap->width(), pixmap->height()};
    if (!(box == window)) {
        const auto fitted = core::svg::fit_size(static_cast<float>(drawn.width), static_cast<float>(drawn.height),
                                                window.width, window.height);
        drawn = {fitted.width, fitted.height};
    }
    const gpu::Argb32View image{pixmap->width(), pixmap->height(), pixmap->bytes()};
    auto texture =
        pipelines::create_texture_bind_group(*indicator.gpu.device, *indicator.gpu.queue, image, "Loading Indicator");
    if (!texture.ok()) return std::nullopt;
    return Emblem{std::move(texture).value(), drawn};
}

}  // namespace

bool loading_frame_due(std::optional<Instant> last_frame, Instant now) {
    return !last_frame || now - *last_frame >= FRAME_INTERVAL;
}

void draw_loading_indicator(LoadingIndicator& indicator) {
    const Instant now = indicator.now();
    if (!loading_frame_due(indicator.last_frame, now)) return;
    const GpuShares& gpu = indicator.gpu;
    auto frame = gpu.surface->get_current_texture();
    if (!frame.ok()) {
        // Configured again and counted as a frame: the loop then waits its 16 ms
        // instead of spinning against the worker.
        gpu.surface->configure(*gpu.device, indicator.surface_config);
        indicator.last_frame = now;
        return;
    }
    const std::optional<Emblem> emblem = emblem_for(indicator, now);
    if (emblem) {
        pipelines::write_quad(*gpu.queue, *gpu.pipelines, emblem->drawn.width, emblem->drawn.height,
                        indicator.surface_size.width, indicator.surface_size.height);
    }
    auto encoder = gpu.device->create_command_encoder("Loading Encoder");
    {
        auto pass = encoder.begin_render_pass("Loading Render Pass",
                                              {frame->create_view(), gpu::LoadOp::Clear, LOADING_BACKGROUND});
        if (emblem) {
            pass.set_vertex_buffer(0, gpu.pipelines->vertex_buffer);
            pass.set_index_buffer(gpu.pipelines->index_buffer, gpu::IndexFormat::Uint16);
            pass.set_pipeline(gpu.pipelines->static_pipeline);
            pass.set_bind_group(0, emblem->texture.bind_group);
            pass.draw_indexed(6);
        }
        pass.end();
    }
    gpu.surface->present();
    log::debug(LOADING_LOG_TARGET, "Loading indicator frame presented");
    indicator.last_frame = indicator.now();
}

}  // namespace morvelant::core::renderer::svg
