#include "renderer/svg/loading_indicator.h"

#include "log/log.h"
#include "renderer/pipelines/texture.h"
#include "renderer/svg/loading_emblem.h"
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

std::optional<Emblem> emblem_for(const GpuShares& gpu, PixelSize window, Instant started, Instant now) {
    if (window.width == 0 || window.height == 0) return std::nullopt;
    const std::string text = loading_frame_text(ring_angle(now - started));
    // A window past the GPU's largest texture gets the emblem from a smaller
    // one, drawn at the size it would have had.
    const PixelSize box = pipelines::texture_capped(window, gpu.device->limits().max_texture_dimension_2d);
    auto pixmap = core::svg::rasterize_fit(text, box.width, box.height);
    if (!pixmap.ok() || pixmap->is_blank()) return std::nullopt;
    PixelSize drawn{pixmap->width(), pixmap->height()};
    if (!(box == window)) {
        const auto fitted = core::svg::fit_size(static_cast<float>(drawn.width), static_cast<float>(drawn.height),
                                                window.width, window.height);
        drawn = {fitted.width, fitted.height};
    }
    const gpu::Argb32View image{pixmap->width(), pixmap->height(), pixmap->bytes()};
    auto texture = pipelines::create_texture_bind_group(*gpu.device, *gpu.queue, image, "Loading Indicator");
    if (!texture.ok()) return std::nullopt;
    return Emblem{std::move(texture).value(), drawn};
}

}  // namespace

bool loading_frame_due(std::optional<Instant> last_frame, Instant now) {
    return !last_frame || now - *last_frame >= FRAME_INTERVAL;
}

LoadingIndicator::LoadingIndicator(GpuShares gpu, gpu::SurfaceConfiguration surface_config,
                                   std::function<Instant()> now)
    : gpu_(std::move(gpu)), surface_config_(surface_config), now_(std::move(now)), started_(now_()) {}

void LoadingIndicator::draw() {
    const Instant now = now_();
    if (!loading_frame_due(last_frame_, now)) return;
    const GpuShares& gpu = gpu_;
    const PixelSize window{surface_config_.width, surface_config_.height};
    auto frame = gpu.surface->get_current_texture();
    if (!frame.ok()) {
        // Configured again and counted as a frame: the loop then waits its 16 ms
        // instead of spinning against the worker.
        gpu.surface->configure(*gpu.device, surface_config_);
        last_frame_ = now;
        return;
    }
    const std::optional<Emblem> emblem = emblem_for(gpu, window, started_, now);
    if (emblem) {
        pipelines::write_quad(*gpu.queue, *gpu.pipelines, emblem->drawn.width, emblem->drawn.height,
                        window.width, window.height);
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
    last_frame_ = now_();
}

}  // namespace morvelant::core::renderer::svg
