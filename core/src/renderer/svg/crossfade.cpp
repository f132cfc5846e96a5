// The old style fading out over the new one: drawn whole into a picture of the
// window's size each frame and laid over the new style with a falling opacity.

#include "log/log.h"
#include "renderer/svg/element/fade_timing.h"
#include "renderer/svg/state.h"

namespace morvelant::core::renderer::svg {

bool crossfade_over(std::chrono::nanoseconds elapsed, Duration duration) {
    return element::fade_finished(elapsed, duration);
}

float crossfade_opacity_after(std::chrono::nanoseconds elapsed, Duration duration) {
    // The digit fade's progress is the new picture's share: clamped to 0..1 and
    // worked out in seconds, so a fade of 2^64 - 1 ms does not overflow.
    return 1.0f - element::fade_progress(elapsed, duration);
}

void start_crossfade(SvgClockRenderer::State& state, LayerTextures old_layers, element::ElementRenderers old_elements,
                     Duration fade) {
    const gpu::Device& device = *state.gpu.device;
    const gpu::SurfaceConfiguration& config = state.surface_config;
    if (!state.crossfade_pipeline) {
        auto pipeline = pipelines::create_crossfade_pipeline(device, config.format);
        if (!pipeline.ok()) {
            log::warn(RENDERER_LOG_TARGET, "The old style cannot fade out: {}", pipeline.error());
            return;
        }
        state.crossfade_pipeline = std::move(pipeline).value();
    }
    auto frame = pipelines::create_crossfade_frame(device, state.crossfade_pipeline->layout, config.width, config.height,
                                             config.format);
    if (!frame.ok()) {
        log::warn(RENDERER_LOG_TARGET, "The old style cannot fade out: {}", frame.error());
        return;
    }
    state.crossfade =
        Crossfade{std::move(old_layers), std::move(old_elements), std::move(frame).value(), state.now(), fade};
    log::debug(RENDERER_LOG_TARGET, "The old style fades out in {}", metadata::debug_text(fade));
}

void draw_crossfade(SvgClockRenderer::State& state, gpu::CommandEncoder& encoder, const gpu::TextureView& view,
                    const ClockTime& time, Instant now) {
    Crossfade& fade = *state.crossfade;
    draw_layers_and_elements(encoder, fade.frame.old_frame_view, *state.gpu.pipelines, state.clear_color,
                             fade.layer_textures, fade.element_renderers, time);
    pipelines::draw_crossfade(encoder, *state.gpu.queue, view, *state.crossfade_pipeline, fade.frame,
                        crossfade_opacity_after(now - fade.started, fade.duration));
}

}  // namespace morvelant::core::renderer::svg
