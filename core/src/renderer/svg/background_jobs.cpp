#include "renderer/svg/background_jobs.h"

#include <fmt/format.h>

#include <algorithm>

#include "log/log.h"
#include "renderer/svg/element/geometry.h"
#include "svg/raster.h"

namespace morvelant::core::renderer::svg {

namespace {

constexpr std::string_view RENDERER_TARGET = "morvelant_core::renderer::svg::renderer";

class DetachedThreads final : public JobRunner {
public:
    Status start(std::function<void()> job) override { return jobs::start_detached(std::move(job)); }
};

Result<LayerPixmaps> rasterize(const core::svg::LayerTexts& layers, PixelSize box, std::uint32_t max_texture_side) {
    const PixelSize limited = texture_limited(box, max_texture_side);
    return core::svg::rasterize_layers(layers, limited.width, limited.height);
}

}  // namespace

Result<PixelSize> fitted_drawn_size(const core::svg::LayerTexts& layer_texts, PixelSize area) {
    auto drawn = core::svg::drawn_size(layer_texts, area.width, area.height);
    if (!drawn.ok()) {
        if (layer_texts.empty() || !layer_texts.front()) return Err{std::move(drawn).error()};
        // The same words the element renderers use for a text the library rejects.
        return Err{fmt::format("Failed to parse SVG: {}", drawn.error())};
    }
    return PixelSize{drawn->width, drawn->height};
}

PixelSize area_size(PixelSize surface, float size_fraction) {
    const auto side = [&](std::uint32_t v) {
        return std::max(element::round_to_u32(static_cast<float>(v) * size_fraction), std::uint32_t{1});
    };
    return {side(surface.width), side(surface.height)};
}

PixelSize preview_size(PixelSize area) {
    return {std::max(area.width / 3, std::uint32_t{1}), std::max(area.height / 3, std::uint32_t{1})};
}

PixelSize texture_limited(PixelSize box, std::uint32_t max_side) {
    const std::uint32_t side = std::max(max_side, std::uint32_t{1});
    return {std::min(box.width, side), std::min(box.height, side)};
}

JobMessage prepare_job(StyleJob job) {
    const PixelSize area = area_size(job.surface_size, job.size_fraction);
    auto drawn = fitted_drawn_size(job.layer_texts, area);
    if (!drawn.ok()) return JobFailed{std::move(drawn).error()};
    log::debug(RENDERER_TARGET, "Rendering preview background...");
    auto pixmaps = rasterize(job.layer_texts, preview_size(area), job.max_texture_side);
    if (!pixmaps.ok()) return JobFailed{std::move(pixmaps).error()};
    log::debug(RENDERER_TARGET, "Creating element renderers...");
    auto renderers = element::create_element_renderers(job.svg_text, std::move(job.elements), job.surface_size, area,
                                                       *drawn, job.max_texture_side, std::move(job.now));
    if (!renderers.ok()) return JobFailed{std::move(renderers).error()};
    return PreparedStyle{std::move(pixmaps).value(), std::move(renderers).value(), *drawn};
}

NewStyleMessage new_style_job(StyleJob job, std::optional<Duration> fade) {
    const PixelSize area = area_size(job.surface_size, job.size_fraction);
    TRY_ASSIGN(const PixelSize drawn, fitted_drawn_size(job.layer_texts, area));
    TRY_ASSIGN(LayerPixmaps pixmaps, rasterize(job.layer_texts, area, job.max_texture_side));
    TRY_ASSIGN(element::ElementRenderers renderers,
               element::create_element_renderers(job.svg_text, std::move(job.elements), job.surface_size, area, drawn,
                                                 job.max_texture_side, std::move(job.now)));
    return NewStyle{std::move(job.svg_text), std::move(job.layer_texts), std::move(pixmaps), std::move(renderers),
                    fade,  drawn,          job.size_fraction};
}

JobMessage full_size_background_job(const core::svg::LayerTexts& layer_texts, PixelSize box,
                                    std::uint32_t max_texture_side) {
    auto pixmaps = rasterize(layer_texts, box, max_texture_side);
    if (!pixmaps.ok()) return JobFailed{std::move(pixmaps).error()};
    return BackgroundLayers{std::move(pixmaps).value()};
}

std::shared_ptr<JobRunner> detached_threads() { return std::make_shared<DetachedThreads>(); }

}  // namespace morvelant::core::renderer::svg
