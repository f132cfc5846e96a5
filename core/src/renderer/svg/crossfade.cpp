/*
 * Keeps a replaced style alive while it fades out over the new one. The optional fade_ is the
 * whole state: start fills it with the old textures, element renderers and an off-screen frame,
 * and expire, cancel or a frame that cannot be remade in draw empties it. The renderer expires
 * first, then updates the moving parts, then draws. The pipeline outlives each fade.
 */
#include "renderer/svg/crossfade.h"

#include "log/log.h"
#include "renderer/svg/element/fade_timing.h"

namespace morvelant::core::renderer::svg {

bool crossfade_over(std::chrono::nanoseconds elapsed, Duration duration) {
    return element::fade_finished(elapsed, duration);
}

float crossfade_opacity_after(std::chrono::nanoseconds elapsed, Duration duration) {
    // The digit fade's progress is the new picture's share: clamped to 0..1 and
    // worked out in seconds, so a fade of 2^64 - 1 ms does not overflow.
    return 1.0f - element::fade_progress(elapsed, duration);
}

void Crossfade::start(const Surroundings& surroundings, LayerTextures old_layers,
                      element::ElementRenderers old_elements, Duration fade) {
    const gpu::Device& device = *surroundings.gpu.device;
    const gpu::SurfaceConfiguration& config = surroundings.surface_config;
    // On failure pipeline_ stays empty, so the next start tries again; the old style, owned by the
    // parameters, is released on return.
    if (!pipeline_) {
        auto pipeline = pipelines::create_crossfade_pipeline(device, config.format);
        if (!pipeline.ok()) {
            log::warn(RENDERER_LOG_TARGET, "The old style cannot fade out: {}", pipeline.error());
            return;
        }
        pipeline_ = std::move(pipeline).value();
    }
    auto frame =
        pipelines::create_crossfade_frame(device, pipeline_->layout, config.width, config.height, config.format);
    if (!frame.ok()) {
        log::warn(RENDERER_LOG_TARGET, "The old style cannot fade out: {}", frame.error());
        return;
    }
    // The clock is read after the GPU set-up, so time spent there does not shorten the fade.
    fade_ = Fade{std::move(old_layers), std::move(old_elements), std::move(frame).value(), surroundings.now(), fade};
    log::debug(RENDERER_LOG_TARGET, "The old style fades out in {}", metadata::debug_text(fade));
}

void Crossfade::expire(Instant now) {
    if (fade_ && crossfade_over(now - fade_->started, fade_->duration)) fade_.reset();
}

void Crossfade::update(const gpu::Queue& queue, const ClockTime& time) {
    if (!fade_) return;
    for (auto& element : fade_->element_renderers) element->update(queue, time);
}

void Crossfade::draw(const Surroundings& surroundings, gpu::CommandEncoder& encoder, const gpu::TextureView& view,
                     const ClockTime& time, Instant now) {
    if (!fade_ || !pipeline_) return;
    // The new frame has the size of the view, so it is remade only when that size changes again.
    if (fade_->frame.old_frame_view.size() != view.size()) {
        auto frame = pipelines::create_crossfade_frame(*surroundings.gpu.device, pipeline_->layout, view.size().width,
                                                       view.size().height, surroundings.surface_config.format);
        if (!frame.ok()) {
            log::warn(RENDERER_LOG_TARGET, "The old style cannot fade out: {}", frame.error());
            // The new style is already drawn in the view, so it simply shows alone from here on.
            fade_.reset();
            return;
        }
        fade_->frame = std::move(frame).value();
    }
    draw_layers_and_elements(encoder, fade_->frame.old_frame_view, *surroundings.gpu.pipelines,
                             surroundings.clear_color, fade_->layer_textures, fade_->element_renderers, time);
    // Opacity applies to the finished picture, so overlapping old layers do not show through each
    // other; a progress of 0.25 gives 0.75.
    pipelines::draw_crossfade(encoder, *surroundings.gpu.queue, view, *pipeline_, fade_->frame,
                              crossfade_opacity_after(now - fade_->started, fade_->duration));
}

}  // namespace morvelant::core::renderer::svg
