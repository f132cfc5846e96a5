// One frame of the clock: take what the background jobs finished, check the
// style, start the jobs that are wanted, move the parts, draw and present. No
// step waits for a worker.

#include <algorithm>

#include "log/log.h"
#include "renderer/svg/state.h"

namespace morvelant::core::renderer::svg {

namespace {

using State = SvgClockRenderer::State;

void keep_look(std::string_view why) { log::warn(RENDERER_LOG_TARGET, "The clock keeps its look: {}", why); }

// Takes a finished new style. Gives whether a new-style job is still pending.
bool take_new_style(State& s) {
    // No receiver means no job is running, which leaves render_frame free to check the style.
    if (!s.new_style_receiver) return false;
    auto polled = s.new_style_receiver->try_receive();
    if (std::holds_alternative<jobs::Pending>(polled)) return true;
    // The job has ended in one way or another. Dropping the receiver first means that each return
    // below leaves none behind, and a later frame can start a new job.
    s.new_style_receiver.reset();
    auto* message = std::get_if<NewStyleMessage>(&polled);
    if (!message) return false;  // the job ended without a result
    if (!message->ok()) {
        keep_look(message->error());
        return false;
    }
    NewStyle style = std::move(*message).value();
    // The new elements go to the GPU before any state is replaced, so an error here leaves the old
    // face complete.
    if (auto uploaded = element::upload_element_renderers(style.element_renderers, s.upload_context());
        !uploaded.ok()) {
        keep_look(uploaded.error());
        return false;
    }
    // The old layers and elements are held in locals because a crossfade may take them over;
    // otherwise they are released when this function returns.
    LayerTextures old_layers = std::exchange(s.layer_textures, upload_layers(s.gpu, style.layer_pixmaps));
    element::ElementRenderers old_elements = std::exchange(s.element_renderers, std::move(style.element_renderers));
    warn_if_layers_capped(style.drawn_size, s.max_texture_side());
    // s.drawn_size is still the old size here, so this test must come before the assignment below.
    // A fade runs only between equal sizes: going from 800x800 to 600x600 switches at once.
    if (style.fade && style.drawn_size == s.drawn_size) {
        start_crossfade(s, std::move(old_layers), std::move(old_elements), *style.fade);
    }
    s.svg_text = std::move(style.svg_text);
    s.layer_texts = std::move(style.layer_texts);
    s.elements = std::move(style.elements);
    s.drawn_size = style.drawn_size;
    s.size_fraction = style.size_fraction;
    // Its layers are full size already.
    s.full_size_receiver.reset();
    // Together with the dropped receiver this keeps a full size job of the former style from
    // replacing the new layers.
    s.full_size_wanted = false;
    // The shared quad depends on the drawn size, so it is written again once s.drawn_size holds
    // the new one.
    pipelines::write_quad(*s.gpu.queue, *s.gpu.pipelines, s.drawn_size.width, s.drawn_size.height, s.surface_config.width,
                    s.surface_config.height);
    log::info(RENDERER_LOG_TARGET, "New style drawn in {}", timing::format_duration(s.now() - s.job_started));
    return false;
}

void check_style(State& s, const ClockTime& time) {
    auto refreshed = refresh_state(s.style_state, time);
    if (!refreshed.ok()) {
        keep_look(refreshed.error());
        return;
    }
    auto* update = std::get_if<StyleUpdate>(&*refreshed);
    // Without an update the style is unchanged, the usual outcome of a frame.
    if (!update) return;
    log::info(RENDERER_LOG_TARGET, "The style of the clock changed, drawing it again");
    // The texts and elements are moved into the job and the sizes copied, so the worker does not
    // have to reach into State while frames go on.
    StyleJob job{std::move(update->svg_text), std::move(update->layer_texts), std::move(update->elements),
                 s.surface_size(),            update->size_fraction,          s.max_texture_side(),
                 s.environment.now};
    // The lambda is mutable so that the job can be moved out of it, which makes it good for a
    // single run.
    auto receiver = start_job<NewStyleMessage>(
        *s.environment.jobs, [job = std::move(job), fade = update->fade]() mutable {
            return new_style_job(std::move(job), fade);
        });
    if (!receiver.ok()) {
        // The values are recorded already: the same style is not asked for again.
        keep_look(receiver.error());
        return;
    }
    s.new_style_receiver = std::move(receiver).value();
    s.job_started = s.now();
}

void start_full_size_job(State& s) {
    // Cleared before the start is tried, so that a failure is logged once and not repeated on each
    // frame.
    s.full_size_wanted = false;
    const PixelSize area = area_size(s.surface_size(), s.size_fraction);
    log::debug(RENDERER_LOG_TARGET, "Rendering full size background {}x{}...", area.width, area.height);
    // The layer texts are copied, because State keeps its own and may replace them while the job
    // runs.
    auto receiver = start_job<JobMessage>(*s.environment.jobs,
                                          [texts = s.layer_texts, area, max_side = s.max_texture_side()] {
                                              return full_size_background_job(texts, area, max_side);
                                          });
    if (!receiver.ok()) {
        log::warn(RENDERER_LOG_TARGET, "Full size background failed: {}", receiver.error());
        return;
    }
    s.full_size_receiver = std::move(receiver).value();
    s.job_started = s.now();
}

void take_full_size_layers(State& s) {
    if (!s.full_size_receiver) return;
    auto polled = s.full_size_receiver->try_receive();
    if (std::holds_alternative<jobs::Pending>(polled)) return;
    // A finished job is dropped whatever it gave; if it ended without a result, the present layers
    // stay.
    s.full_size_receiver.reset();
    auto* message = std::get_if<JobMessage>(&polled);
    if (!message) return;
    if (auto* background = std::get_if<BackgroundLayers>(message)) {
        // Only the layers are replaced. The elements, sizes and quad remain those of the style
        // already shown.
        s.layer_textures = upload_layers(s.gpu, background->layer_pixmaps);
        warn_if_layers_capped(s.drawn_size, s.max_texture_side());
        log::info(RENDERER_LOG_TARGET, "Full size background ready {} after the preview",
                  timing::format_duration(s.now() - s.job_started));
    } else if (auto* failed = std::get_if<JobFailed>(message)) {
        log::warn(RENDERER_LOG_TARGET, "Full size background failed: {}", failed->message);
    }
}

}  // namespace

// Layer i lies under element i and over everything drawn for the indices before it, so the order
// of both lists is the stacking order. With empty lists the pass only clears the view.
void draw_layers_and_elements(gpu::CommandEncoder& encoder, const gpu::TextureView& view,
                              const pipelines::Pipelines& pipelines, gpu::Color clear_color, const LayerTextures& layers,
                              const element::ElementRenderers& elements, const ClockTime& time) {
    auto pass = encoder.begin_render_pass("SvgClock Render Pass", {view, gpu::LoadOp::Clear, clear_color});
    pass.set_vertex_buffer(0, pipelines.vertex_buffer);
    pass.set_index_buffer(pipelines.index_buffer, gpu::IndexFormat::Uint16);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // An element may have bound a vertex buffer of its own.
        pass.set_vertex_buffer(0, pipelines.vertex_buffer);
        // A missing layer is skipped without skipping its element.
        if (i < layers.size() && layers[i]) {
            pass.set_pipeline(pipelines.static_pipeline);
            pass.set_bind_group(0, layers[i]->bind_group);
            pass.draw_indexed(6);
        }
        element::ElementRenderer& element = *elements[i];
        // Chosen for each element, because the layer or the previous element may have left the
        // other pipeline set.
        pass.set_pipeline(element.uses_dynamic_pipeline() ? pipelines.dynamic_pipeline : pipelines.static_pipeline);
        element.draw(pass, time);
    }
    pass.end();
}

// The next frame is timed from the start of the last one. No value means that neither a fade nor a
// moving part needs a frame.
std::optional<Instant> next_deadline(Instant last_frame, bool crossfading, const element::ElementRenderers& elements) {
    const bool animating = std::any_of(elements.begin(), elements.end(),
                                       [](const auto& element) { return element->is_animating(); });
    if (crossfading || animating) return last_frame + FRAME_INTERVAL;
    return std::nullopt;
}

void SvgClockRenderer::render_frame(const ClockTime& time) {
    State& s = *state_;
    // An ended fade is dropped first, so that the style can be checked again in this same frame.
    if (s.crossfade && crossfade_over(s.now() - s.crossfade->started, s.crossfade->duration)) {
        s.crossfade.reset();
    }
    const bool style_pending = take_new_style(s);
    // One change at a time: while a new style is being made or faded in, the check waits for a
    // later frame. This also keeps a running fade from being replaced by another.
    if (!style_pending && !s.crossfade) check_style(s, time);
    // Placed after take_new_style, which may have cleared the wish because the new layers are
    // already full size.
    if (s.full_size_wanted) start_full_size_job(s);
    take_full_size_layers(s);

    // Recorded before the texture is asked for, so that the deadline moves on even when this frame
    // is given up.
    s.last_frame = s.now();
    auto frame = s.gpu.surface->get_current_texture();
    if (!frame.ok()) {
        // The surface is configured again with the present settings and the frame skipped; the
        // elements have not been updated, and the next call tries afresh.
        s.gpu.surface->configure(*s.gpu.device, s.surface_config);
        return;
    }
    // Updates come before drawing, since they pick the frames and write the vertices and uniforms
    // that draw relies on.
    for (auto& element : s.element_renderers) element->update(*s.gpu.queue, time);
    if (s.crossfade) {
        // The outgoing elements are updated with the same time, so their hands keep moving during
        // the fade.
        for (auto& element : s.crossfade->element_renderers) element->update(*s.gpu.queue, time);
    }

    const gpu::TextureView view = frame->create_view();
    auto encoder = s.gpu.device->create_command_encoder("SvgClock Render Encoder");
    if (s.surface_config.width == 0 || s.surface_config.height == 0) {
        // A window configured without area has no place for the face: cleared only.
        draw_layers_and_elements(encoder, view, *s.gpu.pipelines, s.clear_color, {}, {}, time);
    } else {
        draw_layers_and_elements(encoder, view, *s.gpu.pipelines, s.clear_color, s.layer_textures,
                                 s.element_renderers, time);
        if (s.crossfade && s.crossfade_pipeline) draw_crossfade(s, encoder, view, time, s.now());
    }
    // Recorded after the face and the crossfade, so that the dimming lies over both and over a
    // cleared view too.
    if (s.dim_pipeline) pipelines::draw_dim(*s.dim_pipeline, encoder, view, s.brightness);
    s.gpu.surface->present();
}

std::optional<Instant> SvgClockRenderer::next_frame_deadline() const {
    return next_deadline(state_->last_frame, state_->crossfade.has_value(), state_->element_renderers);
}

}  // namespace morvelant::core::renderer::svg
