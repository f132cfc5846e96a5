/*
 * Draws the turning emblem on a plain background, at a limited frame rate. draw() returns early
 * until a frame is due, takes the surface's texture, has prepare_emblem() bring the kept texture
 * to the current angle, then draws it as a quad and presents. kept_ carries the cropped emblem and
 * its texture from frame to frame and is rebuilt when the window size differs.
 */
#include "renderer/svg/loading_indicator.h"

#include <cmath>

#include "log/log.h"
#include "svg/in_process.h"

namespace morvelant::core::renderer::svg {

namespace {

constexpr gpu::Color LOADING_BACKGROUND{0.008, 0.008, 0.01, 1.0};

}  // namespace

bool loading_frame_due(std::optional<Instant> last_frame, Instant now) {
    return !last_frame || now - *last_frame >= FRAME_INTERVAL;
}

// started_ calls now_, which works because now_ is declared before it in the class.
LoadingIndicator::LoadingIndicator(GpuShares gpu, gpu::SurfaceConfiguration surface_config,
                                   std::function<Instant()> now)
    : gpu_(std::move(gpu)), surface_config_(surface_config), now_(std::move(now)), started_(now_()) {}

bool LoadingIndicator::prepare_emblem(PixelSize window, float angle) {
    if (window.width == 0 || window.height == 0) return false;
    if (!kept_ || !(kept_->window == window)) {
        // A window past the GPU's largest texture gets the emblem from a smaller
        // one, drawn at the size it would have had.
        const PixelSize box = pipelines::texture_capped(window, gpu_.device->limits().max_texture_dimension_2d);
        EmblemCrop crop = emblem_crop(box.width, box.height);
        PixelSize drawn{crop.side, crop.side};
        if (!(box == window)) {
            const auto whole = core::svg::fit_size(static_cast<float>(crop.whole), static_cast<float>(crop.whole),
                                                   window.width, window.height);
            // If the emblem is 8000 pixels wide in the box and would be 10000 in the window, the
            // stretch is 1.25, and a crop of 2538 is drawn at 3173.
            const double stretch = static_cast<double>(whole.width) / crop.whole;
            const auto side = static_cast<std::uint32_t>(std::lround(crop.side * stretch));
            drawn = {side, side};
        }
        // The empty texture makes the code below create one of the new crop's size.
        kept_ = Kept{window, std::move(crop), drawn, std::nullopt};
    }
    // Exact equality is enough, as the resting angle is exactly 0. The texture is tested too,
    // because a fresh Kept also starts at angle 0 with nothing drawn.
    if (kept_->texture && kept_->angle == angle) return true;
    const EmblemCrop& crop = kept_->crop;
    auto pixmap =
        core::svg::in_process::rasterize_fit(loading_frame_text(angle, crop.emblem), crop.side, crop.side, core::svg::Threads::One);
    // The kept angle stays as it was, so a later frame at this angle tries again.
    if (!pixmap.ok() || pixmap->is_blank()) return false;
    const gpu::Argb32View image{pixmap->width(), pixmap->height(), pixmap->bytes()};
    if (kept_->texture) {  // of this size: made for this window
        gpu_.queue->write_texture(*kept_->texture->texture, image);
    } else {
        auto texture = pipelines::create_texture_bind_group(*gpu_.device, *gpu_.queue, image, "Loading Indicator");
        if (!texture.ok()) return false;
        kept_->texture = std::move(texture).value();
    }
    kept_->angle = angle;
    return true;
}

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
    // Without an emblem the frame is still cleared and presented, showing just the background.
    const bool emblem = prepare_emblem(window, ring_angle(now - started_));
    if (emblem) {
        // Uses the drawn size, not the crop's, so a texture made for a capped box is scaled up to
        // the window.
        pipelines::write_quad(*gpu.queue, *gpu.pipelines, kept_->drawn.width, kept_->drawn.height, window.width,
                              window.height);
    }
    auto encoder = gpu.device->create_command_encoder("Loading Encoder");
    {
        auto pass = encoder.begin_render_pass("Loading Render Pass",
                                              {frame->create_view(), gpu::LoadOp::Clear, LOADING_BACKGROUND});
        if (emblem) {
            pass.set_vertex_buffer(0, gpu.pipelines->vertex_buffer);
            pass.set_index_buffer(gpu.pipelines->index_buffer, gpu::IndexFormat::Uint16);
            pass.set_pipeline(gpu.pipelines->static_pipeline);
            pass.set_bind_group(0, kept_->texture->bind_group);
            pass.draw_indexed(6);
        }
        pass.end();
    }
    gpu.surface->present();
    log::debug(LOADING_LOG_TARGET, "Loading indicator frame presented");
    // Read again after presenting, so the interval runs from the end of the work: a frame begun at
    // 0 ms that takes 10 ms makes the next one due at 26 ms.
    last_frame_ = now_();
}

}  // namespace morvelant::core::renderer::svg
