// A resize in two speeds: on the main thread the surface, a preview of the still
// layers at a third of the new size and every moving part at the new size; the
// full-size layers are left to the job the next frame starts.

#include "log/log.h"
#include "renderer/svg/clock_parts.h"
#include "renderer/svg/clock_renderer.h"
#include "renderer/svg/frame_rules.h"
#include "svg/drawing/limits.h"
#include "svg/drawing/raster.h"

namespace morvelant::core::renderer::svg {

void SvgClockRenderer::resize(std::uint32_t width, std::uint32_t height) {
    ClockParts& p = *parts_;
    Surroundings& s = p.surroundings;
    switch (resize_step(width, height, s.surface_config)) {
    case ResizeStep::Ignore: return;
    case ResizeStep::Unchanged:
        log::debug(RENDERER_LOG_TARGET, "Resize to unchanged size {}x{} - skipped", width, height);
        return;
    case ResizeStep::Apply: break;
    }
    log::info(RENDERER_LOG_TARGET, "Resizing to {}x{}", width, height);
    // The resize's drawings are one job: they share one CPU time.
    const core::svg::ScopedDrawingLimits job(core::svg::DrawingLimits{});
    timing::PhaseTimer timer = timing::PhaseTimer::start("Resize", s.environment.now);
    // A style prepared for the old size never shows; the next check asks for the
    // current values again, without a fade.
    if (p.new_style.pending() || p.arriving) {
        p.new_style.cancel();
        p.arriving.reset();
        p.style_state.last.reset();
    }
    p.full_size_upload.reset();
    p.crossfade.cancel();
    p.dimmer.retry();
    p.kept.invalidate();
    s.surface_config.width = width;
    s.surface_config.height = height;
    s.gpu.surface->configure(*s.gpu.device, s.surface_config);

    const StyleSource& style = p.layers.source();
    const PixelSize surface{width, height};
    const PixelSize area = area_size(surface, style.size_fraction);
    const PixelSize preview = pipelines::texture_capped(preview_size(area), s.max_texture_side());
    auto pixmaps = core::svg::rasterize_layers(style.layer_texts, preview.width, preview.height);
    if (pixmaps.ok()) {
        p.layers.set_textures(upload_layers(s.gpu, *pixmaps));
    } else {
        log::warn(RENDERER_LOG_TARGET, "The still layers keep their old size: {}", pixmaps.error());
    }
    if (auto drawn = fitted_drawn_size(style.layer_texts, area); drawn.ok()) p.layers.set_drawn_size(*drawn);
    p.full_size.want();
    timer.phase("background preview");

    if (auto pipelines = pipelines::create_pipelines(*s.gpu.device, s.surface_config.format); pipelines.ok()) {
        s.gpu.pipelines = std::move(pipelines).value();
    } else {
        log::warn(RENDERER_LOG_TARGET, "The render pipelines stay as they were: {}", pipelines.error());
    }
    const PixelSize drawn = p.layers.drawn_size();
    pipelines::write_quad(*s.gpu.queue, *s.gpu.pipelines, drawn.width, drawn.height, width, height);

    auto tree = core::svg::parse_svg(style.svg_text);
    if (!tree.ok()) {
        log::warn(RENDERER_LOG_TARGET, "Failed to parse SVG on resize: {}", tree.error());
        return;
    }
    // The moving parts at the new size must fit the budget before they are made.
    auto fits = check_style_budget(*tree, style.svg_text, style.layer_texts, style.elements, surface, area, drawn,
                                   s.max_texture_side());
    if (!fits.ok()) {
        log::warn(RENDERER_LOG_TARGET, "Failed to re-prepare renderer on resize: {}", fits.error());
        return;
    }
    p.style_pictures = core::svg::PictureHold(*fits);
    element::GlyphSetCache glyph_sets;
    const element::PrepareContext context{style.svg_text, *tree, glyph_sets,           surface,
                                          area,           drawn, s.max_texture_side(), !s.environment.reference_frames};
    for (const auto& renderer : p.layers.elements()) {
        // Uploaded after every prepare, so a failed one ends as its prepare left it.
        const Status prepared = renderer->prepare(context);
        const Status uploaded = renderer->upload(s.upload_context());
        if (!prepared.ok()) {
            log::warn(RENDERER_LOG_TARGET, "Failed to re-prepare renderer on resize: {}", prepared.error());
        } else if (!uploaded.ok()) {
            log::warn(RENDERER_LOG_TARGET, "Failed to re-prepare renderer on resize: {}", uploaded.error());
        }
    }
    timer.phase("element renderers");
    timer.total();
}

}  // namespace morvelant::core::renderer::svg
