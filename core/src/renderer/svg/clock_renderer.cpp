// One frame of the clock: take what the background jobs finished, check the
// style, start the jobs that are wanted, move the parts, draw and present. No
// step waits for a worker. The brightness and what tests read are here too.

#include "renderer/svg/clock_renderer.h"

#include "log/log.h"
#include "renderer/svg/clock_parts.h"
#include "renderer/svg/frame_rules.h"
#include "svg/drawing/raster.h"

namespace morvelant::core::renderer::svg {

namespace {

using Parts = ClockParts;

void keep_look(std::string_view why) { log::warn(RENDERER_LOG_TARGET, "The clock keeps its look: {}", why); }

// Shows a new style whose layers are up as `textures`.
void show_style(Parts& p, NewStyle style, LayerTextures textures) {
    Surroundings& s = p.surroundings;
    const bool fades = style.fade && style.drawn_size == p.layers.drawn_size();
    auto [old_layers, old_elements] =
        p.layers.replace(StyleSource{std::move(style.svg_text), std::move(style.layer_texts), std::move(style.elements),
                                     style.size_fraction},
                         std::move(textures), std::move(style.element_renderers), style.drawn_size);
    p.style_pictures = std::move(style.pictures);
    warn_if_layers_capped(style.drawn_size, s.max_texture_side());
    p.dimmer.retry();
    p.kept.invalidate();
    if (fades) {
        p.crossfade.start(s, std::move(old_layers), std::move(old_elements), *style.fade);
    }
    // Its layers are full size already.
    p.full_size.drop();
    p.full_size_upload.reset();
    pipelines::write_quad(*s.gpu.queue, *s.gpu.pipelines, style.drawn_size.width, style.drawn_size.height,
                          s.surface_config.width, s.surface_config.height);
    log::info(RENDERER_LOG_TARGET, "New style drawn in {}", timing::format_duration(s.now() - p.new_style.started()));
}

// Goes on with the layers of an arriving style; shows it once they are up.
void go_on_arriving(Parts& p) {
    if (!p.arriving->upload.step(p.surroundings.gpu, p.surroundings.environment.upload_slice)) return;
    ArrivingStyle arrived = std::move(*p.arriving);
    p.arriving.reset();
    show_style(p, std::move(arrived.style), arrived.upload.take());
}

// Takes a finished new style. Gives whether a new style is still on its way.
bool take_new_style(Parts& p) {
    if (p.arriving) {
        go_on_arriving(p);
        return p.arriving.has_value();
    }
    if (!p.new_style.pending()) return false;
    auto polled = p.new_style.poll();
    if (std::holds_alternative<jobs::Pending>(polled)) return true;
    auto* message = std::get_if<NewStyleMessage>(&polled);
    if (!message) return false;  // the job ended without a result
    Surroundings& s = p.surroundings;
    if (!message->ok()) {
        // A drawing process ended from outside, or the service with it: the
        // face is not to blame, and the style may well be drawn now.
        if (core::svg::failed_outside_the_face(message->error()) && p.new_style.retry(s.environment.jobs, s.now())) {
            log::info(RENDERER_LOG_TARGET, "The new style is drawn again: {}", message->error());
            return true;
        }
        keep_look(message->error());
        return false;
    }
    NewStyle style = std::move(*message).value();
    if (auto uploaded = element::upload_element_renderers(style.element_renderers, s.upload_context());
        !uploaded.ok()) {
        keep_look(uploaded.error());
        return false;
    }
    if (pixmap_bytes(style.layer_pixmaps) > UPLOAD_AT_ONCE_BYTES) {
        // The old style stays on screen until every new layer is up.
        LayerUpload upload(std::move(style.layer_pixmaps));
        p.arriving.emplace(ArrivingStyle{std::move(style), std::move(upload)});
        go_on_arriving(p);
        return p.arriving.has_value();
    }
    const bool fades = style.fade && style.drawn_size == p.layers.drawn_size();
    // Replaced at once, the old style's layers are not drawn again: their
    // textures take the new ones.
    LayerTextures textures = upload_layers(s.gpu, style.layer_pixmaps, fades ? LayerTextures{} : p.layers.textures());
    show_style(p, std::move(style), std::move(textures));
    return false;
}

void check_style(Parts& p, const ClockTime& time) {
    auto refreshed = refresh_state(p.style_state, time);
    if (!refreshed.ok()) {
        keep_look(refreshed.error());
        return;
    }
    auto* update = std::get_if<StyleUpdate>(&*refreshed);
    if (!update) return;
    log::info(RENDERER_LOG_TARGET, "The style of the clock changed, drawing it again");
    const Surroundings& s = p.surroundings;
    StyleJob job{std::move(update->svg_text),
                 std::move(update->layer_texts),
                 std::move(update->elements),
                 s.surface_size(),
                 update->size_fraction,
                 s.max_texture_side(),
                 s.environment.now};
    job.crop_to_ink = !s.environment.reference_frames;
    job.replaced_bytes = p.style_pictures.bytes();
    if (auto started = p.new_style.start(s.environment.jobs, std::move(job), update->fade, s.now()); !started.ok()) {
        // The values are recorded already: the same style is not asked for again.
        keep_look(started.error());
    }
}

void start_full_size_job(Parts& p) {
    const Surroundings& s = p.surroundings;
    const PixelSize area = area_size(s.surface_size(), p.layers.source().size_fraction);
    log::debug(RENDERER_LOG_TARGET, "Rendering full size background {}x{}...", area.width, area.height);
    if (auto started =
            p.full_size.start(s.environment.jobs, p.layers.source().layer_texts, area, s.max_texture_side(), s.now());
        !started.ok()) {
        log::warn(RENDERER_LOG_TARGET, "Full size background failed: {}", started.error());
    }
}

void show_full_size_layers(Parts& p, LayerTextures textures) {
    const Surroundings& s = p.surroundings;
    p.layers.set_textures(std::move(textures));
    p.kept.invalidate();
    warn_if_layers_capped(p.layers.drawn_size(), s.max_texture_side());
    log::info(RENDERER_LOG_TARGET, "Full size background ready {} after the preview",
              timing::format_duration(s.now() - p.full_size.started()));
}

void take_full_size_layers(Parts& p) {
    const Surroundings& s = p.surroundings;
    if (p.full_size_upload) {
        if (p.full_size_upload->step(s.gpu, s.environment.upload_slice)) {
            show_full_size_layers(p, p.full_size_upload->take());
            p.full_size_upload.reset();
        }
        return;
    }
    if (!p.full_size.held()) return;
    auto polled = p.full_size.poll();
    if (std::holds_alternative<jobs::Pending>(polled)) return;
    auto* message = std::get_if<JobMessage>(&polled);
    if (!message) return;
    if (auto* background = std::get_if<BackgroundLayers>(message)) {
        if (pixmap_bytes(background->layer_pixmaps) > UPLOAD_AT_ONCE_BYTES) {
            // The preview stays on screen until every full-size layer is up.
            p.full_size_upload.emplace(std::move(background->layer_pixmaps));
            take_full_size_layers(p);
            return;
        }
        show_full_size_layers(p, upload_layers(s.gpu, background->layer_pixmaps));
    } else if (auto* failed = std::get_if<JobFailed>(message)) {
        if (core::svg::failed_outside_the_face(failed->message) && p.full_size.retry()) {
            log::info(RENDERER_LOG_TARGET, "The full size background is drawn again: {}", failed->message);
            return;
        }
        log::warn(RENDERER_LOG_TARGET, "Full size background failed: {}", failed->message);
    }
}

}  // namespace

SvgClockRenderer::SvgClockRenderer(std::unique_ptr<ClockParts> parts) : parts_(std::move(parts)) {}

SvgClockRenderer::~SvgClockRenderer() = default;

void SvgClockRenderer::render_frame(const ClockTime& time) {
    Parts& p = *parts_;
    Surroundings& s = p.surroundings;
    p.crossfade.expire(s.now());
    const bool style_pending = take_new_style(p);
    if (!style_pending && !p.crossfade.active()) check_style(p, time);
    if (p.full_size.wanted()) start_full_size_job(p);
    take_full_size_layers(p);

    p.last_frame = s.now();
    auto frame = s.gpu.surface->get_current_texture();
    if (!frame.ok()) {
        s.gpu.surface->configure(*s.gpu.device, s.surface_config);
        return;
    }
    p.layers.update(*s.gpu.queue, time);
    p.crossfade.update(*s.gpu.queue, time);

    const gpu::TextureView view = frame->create_view();
    auto encoder = s.gpu.device->create_command_encoder("SvgClock Render Encoder");
    if (s.surface_config.width == 0 || s.surface_config.height == 0) {
        // A window configured without area has no place for the face: cleared only.
        draw_layers_and_elements(encoder, view, *s.gpu.pipelines, s.clear_color, {}, {}, time);
        p.dimmer.draw(encoder, view);
        p.kept.invalidate();
        s.gpu.surface->present();
        return;
    }
    // The footprints are in the configured surface's pixels: a drawable of
    // another size is drawn whole.
    const bool whole = s.environment.reference_frames || p.crossfade.active() || p.kept.crossfade_shown ||
                       p.dimmer.brightness() != p.kept.brightness_shown || !(view.size() == s.surface_size());
    // A window that shows part of its back buffer never has it swapped: the back
    // buffer keeps the last frame and is the picture kept, with no copy to make.
    const bool in_back_buffer = s.gpu.surface->can_present_region();
    auto plan = p.kept.plan(*s.gpu.device, s.surface_config.format, view.size(), p.layers.footprints(), whole,
                            in_back_buffer ? KeptFrame::Keeper::BackBuffer : KeptFrame::Keeper::Texture);
    if (!plan.ok()) {
        // No picture to keep: every frame is drawn whole into the window.
        p.layers.draw(encoder, view, *s.gpu.pipelines, s.clear_color, time);
        p.crossfade.draw(s, encoder, view, time, s.now());
        p.dimmer.draw(encoder, view);
        s.gpu.surface->present();
        return;
    }
    p.kept.crossfade_shown = p.crossfade.active();
    p.kept.brightness_shown = p.dimmer.brightness();
    if (plan->region.empty()) {
        // Nothing moved: the window shows this frame already.
        if (in_back_buffer) s.gpu.surface->present_region(plan->region);
        return;
    }
    const gpu::TextureView& target = in_back_buffer ? view : plan->view;
    p.layers.draw(encoder, target, *s.gpu.pipelines, s.clear_color, time, plan->region);
    p.crossfade.draw(s, encoder, target, time, s.now());
    if (in_back_buffer) {
        p.dimmer.draw(encoder, view, plan->region);
        s.gpu.surface->present_region(plan->region);
        return;
    }
    // The whole back buffer is shown: all of the kept picture is copied to it.
    encoder.copy_texture_region(*plan->texture, view, PixelRect{0, 0, view.size().width, view.size().height});
    p.dimmer.draw(encoder, view);
    s.gpu.surface->present();
}

std::optional<Instant> SvgClockRenderer::next_frame_deadline() const {
    // What a job finished is drawn now, not at the next tick: the still parts
    // would show the last second's style for a whole second.
    // Layers on their way to the GPU go on at once.
    if (parts_->new_style.finished() || parts_->full_size.finished() || parts_->arriving ||
        parts_->full_size_upload) {
        return parts_->last_frame;
    }
    return next_deadline(parts_->last_frame, parts_->crossfade.active(), parts_->layers.elements());
}

void SvgClockRenderer::invalidate() { parts_->kept.invalidate(); }

void SvgClockRenderer::set_brightness(float level) {
    const Surroundings& s = parts_->surroundings;
    parts_->dimmer.set_brightness(level, *s.gpu.device, s.surface_config.format);
}

RendererSnapshot SvgClockRenderer::snapshot() const {
    const Parts& p = *parts_;
    RendererSnapshot out;
    out.surface_size = p.surroundings.surface_size();
    out.drawn_size = p.layers.drawn_size();
    out.size_fraction = p.layers.source().size_fraction;
    for (const auto& texture : p.layers.textures()) {
        out.layer_sizes.push_back(texture ? std::optional(texture->texture->size()) : std::nullopt);
    }
    out.element_count = p.layers.elements().size();
    out.full_size_wanted = p.full_size.wanted();
    out.full_size_job = p.full_size.held() || p.full_size_upload.has_value();
    out.full_size_job_running = p.full_size.running();
    out.new_style_job = p.new_style.pending() || p.arriving.has_value();
    out.style_evaluated = p.style_state.last.has_value();
    out.crossfading = p.crossfade.active();
    out.dimmer_ready = p.dimmer.ready();
    out.last_frame = p.last_frame;
    out.redrawn_whole = p.kept.last_whole();
    out.redrawn = p.kept.last_region();
    return out;
}

}  // namespace morvelant::core::renderer::svg
