/*
 * Runs the clock's slow drawing work as cancellable jobs: a first style with preview layers, a
 * replacement style at full size, and full-size layers alone. Each job finds the size the layers
 * are drawn at, checks the pixel budget, and only then rasterises; the two style jobs also build
 * element renderers for the moving parts. The public entry points wrap the inner functions so that
 * a failure after cancellation is reported as a cancellation. Results travel back as messages that
 * own their pixmaps, and a style's message also carries the hold on its embedded pictures.
 */
#include "renderer/svg/background_jobs.h"

#include <fmt/format.h>

#include <algorithm>

#include "log/log.h"
#include "metadata/moving_parts.h"
#include "renderer/svg/element/rounding.h"
#include "svg/drawing/limits.h"
#include "svg/drawing/raster.h"
#include "util/waiting.h"

namespace morvelant::core::renderer::svg {

namespace {

constexpr std::string_view RENDERER_TARGET = "morvelant_core::renderer::svg::renderer";
// What a job's drawings cost, logged beside the drawing processes' own words.
constexpr std::string_view DRAWING_TARGET = "morvelant_core::svg::drawing";

// A layer without text is never rasterised, so it adds nothing to the budget.
std::uint64_t present_layers(const core::svg::LayerTexts& layer_texts) {
    return static_cast<std::uint64_t>(
        std::count_if(layer_texts.begin(), layer_texts.end(), [](const auto& text) { return text.has_value(); }));
}

// Estimates a style's pixels without rasterising its layers. Layers and full-size moving parts are
// counted as pictures of the drawn size, while glyphs and embedded pictures are counted by their
// own pixels. The replaced style's bytes are left for the caller to fill in.
metadata::StylePixels style_pixels(const core::svg::RenderTree& tree, std::string_view svg_text,
                                   const core::svg::LayerTexts& layer_texts, const std::vector<ClockElement>& elements,
                                   PixelSize surface, PixelSize area, PixelSize drawn, std::uint32_t max_texture_side) {
    const auto parts = element::part_pictures(tree, svg_text, elements, surface, area, drawn, max_texture_side,
                                              metadata::STYLE_PIXEL_BUDGET / 4);
    // The library decodes the embedded pictures into two copies while it draws.
    return {drawn.width, drawn.height, present_layers(layer_texts) + parts.full_size,
            parts.glyph_pixels + 2 * tree.picture_pixels()};
}

// The hold stays beside the tree while the renderers are made, then moves into the job's result,
// so the pictures remain counted after the job has returned.
struct WithinBudget {
    core::svg::RenderTree tree;
    core::svg::PictureHold pictures;
};

// The style's text parsed for its moving parts, once its pictures at full size
// are known to fit the budget: nothing is rasterised for a style that does not.
Result<WithinBudget> parse_within_budget(const StyleJob& job, PixelSize area, PixelSize drawn) {
    auto tree = core::svg::parse_svg(job.svg_text);
    if (!tree.ok()) return Err{fmt::format("Failed to parse SVG: {}", tree.error())};
    metadata::StylePixels need =
        style_pixels(*tree, job.svg_text, job.layer_texts, job.elements, job.surface_size, area, drawn,
                     job.max_texture_side);
    // Measured before replaced_bytes is set, so the figure is this style's own. It may be absent:
    // the dereference below depends on check_style_pixels refusing such a style first.
    const std::optional<std::uint64_t> bytes = metadata::style_pixel_bytes(need);
    // The first style of a clock restyled as time passes is counted twice: as
    // itself, and as the style the next one replaces.
    need.replaced_bytes = job.restyled_over_time ? bytes.value_or(0) : job.replaced_bytes;
    TRY(metadata::check_style_pixels(need));
    // Held from now: the drawing processes share what the pictures leave.
    return WithinBudget{std::move(tree).value(), core::svg::PictureHold(*bytes)};
}

// What each job's drawings run under: one CPU time for all of them, and a
// drawing under way given up once the job is abandoned.
struct JobScope {
    // The flag is captured by value, so the check does not refer to the caller's object. The job
    // name is only viewed and must outlive the scope; the callers pass literals.
    JobScope(const jobs::CancelFlag& cancel, std::string_view job)
        : limits(core::svg::DrawingLimits{}), stop([cancel] { return cancel.cancelled(); }), what(job) {}
    // The body runs before the members are destroyed, so the limits can still tell the time spent.
    // As each job declares its scope first, failed and cancelled jobs are logged too, unless they
    // spent nothing.
    ~JobScope() {
        if (limits.spent_cpu_ms() > 0) {
            log::debug(DRAWING_TARGET, "{} took {} ms of CPU in drawing processes", what, limits.spent_cpu_ms());
        }
    }
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;
    core::svg::ScopedDrawingLimits limits;
    waiting::ScopedCheck stop;
    std::string_view what;
};

// A job that fails once cancelled failed for that: a drawing it had under way
// was given up.
JobMessage or_cancelled(JobMessage message, const jobs::CancelFlag& cancel) {
    // Only failures are replaced: a job that finished just before the cancellation keeps its
    // result.
    if (std::holds_alternative<JobFailed>(message) && cancel.cancelled()) return JobFailed{std::string(JOB_CANCELLED)};
    return message;
}

// The cancellation for functions returning a Result; those returning a JobMessage put the same
// text in a JobFailed.
Err<std::string> cancelled() { return Err{std::string(JOB_CANCELLED)}; }

// One layer after the other, each on the shared threads, so that a cancelled
// job stops at the next layer. The first failure in layer order ends it.
Result<LayerPixmaps> rasterize(const core::svg::LayerTexts& layers, PixelSize box, std::uint32_t max_texture_side,
                               const jobs::CancelFlag& cancel) {
    // The box is cut before fitting, not the pixmap afterwards, so the layer keeps its aspect
    // within the GPU's limit.
    const PixelSize limited = pipelines::texture_capped(box, max_texture_side);
    LayerPixmaps pixmaps;
    pixmaps.reserve(layers.size());
    for (const auto& layer : layers) {
        if (cancel.cancelled()) return cancelled();
        if (!layer) {
            // An absent layer keeps an empty slot, so that pixmap i belongs to layer i: with the
            // second of three missing, the result is still three long.
            pixmaps.emplace_back();
            continue;
        }
        TRY_ASSIGN(core::svg::Pixmap pixmap, core::svg::rasterize_fit(*layer, limited.width, limited.height));
        pixmaps.emplace_back(std::move(pixmap));
    }
    return pixmaps;
}

}  // namespace

// The budget check for a tree the caller has parsed already. Unlike parse_within_budget it takes
// no hold on the pictures, and the caller supplies the replaced bytes. The byte count is read only
// after the check has passed.
Result<std::uint64_t> check_style_budget(const core::svg::RenderTree& tree, std::string_view svg_text,
                                         const core::svg::LayerTexts& layer_texts,
                                         const std::vector<ClockElement>& elements, PixelSize surface, PixelSize area,
                                         PixelSize drawn, std::uint32_t max_texture_side,
                                         std::uint64_t replaced_bytes) {
    metadata::StylePixels need =
        style_pixels(tree, svg_text, layer_texts, elements, surface, area, drawn, max_texture_side);
    need.replaced_bytes = replaced_bytes;
    TRY(metadata::check_style_pixels(need));
    return *metadata::style_pixel_bytes(need);
}

Result<PixelSize> fitted_drawn_size(const core::svg::LayerTexts& layer_texts, PixelSize area) {
    auto drawn = core::svg::drawn_size(layer_texts, area.width, area.height);
    if (!drawn.ok()) {
        // Without a first layer there is no text to blame, so the error goes out as it came. The
        // empty test must come first, since front() needs an element.
        if (layer_texts.empty() || !layer_texts.front()) return Err{std::move(drawn).error()};
        // The same words the element renderers use for a text the library rejects.
        return Err{fmt::format("Failed to parse SVG: {}", drawn.error())};
    }
    return PixelSize{drawn->width, drawn->height};
}

// Scales each side on its own: 800x600 at 0.5 gives 400x300. A side never falls below 1, so 100 at
// 0.001 still leaves a pixel to draw on.
PixelSize area_size(PixelSize surface, float size_fraction) {
    const auto side = [&](std::uint32_t v) {
        return std::max(element::round_to_u32(static_cast<float>(v) * size_fraction), std::uint32_t{1});
    };
    return {side(surface.width), side(surface.height)};
}

// A third of each side, about a ninth of the pixels to rasterise. Integer division can give 0, so
// 1000x2 becomes 333x1.
PixelSize preview_size(PixelSize area) {
    return {std::max(area.width / 3, std::uint32_t{1}), std::max(area.height / 3, std::uint32_t{1})};
}

namespace {

// Only the layers are drawn at preview size. The budget, the element renderers and the reported
// drawn size all use the full area, so the moving parts need no second making when full-size
// layers follow.
JobMessage prepare(StyleJob job, const jobs::CancelFlag& cancel) {
    const JobScope scope(cancel, "The first style");
    const PixelSize area = area_size(job.surface_size, job.size_fraction);
    auto drawn = fitted_drawn_size(job.layer_texts, area);
    if (!drawn.ok()) return JobFailed{std::move(drawn).error()};
    auto within = parse_within_budget(job, area, *drawn);
    if (!within.ok()) return JobFailed{std::move(within).error()};
    if (cancel.cancelled()) return JobFailed{std::string(JOB_CANCELLED)};
    log::debug(RENDERER_TARGET, "Rendering preview background...");
    auto pixmaps = rasterize(job.layer_texts, preview_size(area), job.max_texture_side, cancel);
    if (!pixmaps.ok()) return JobFailed{std::move(pixmaps).error()};
    // rasterize looks at the flag before each layer; this catches a cancellation during the last
    // one, before the renderers are built.
    if (cancel.cancelled()) return JobFailed{std::string(JOB_CANCELLED)};
    log::debug(RENDERER_TARGET, "Creating element renderers...");
    // The elements are moved out here, which is possible only because the budget check has
    // finished reading them.
    auto renderers = element::create_element_renderers(within->tree, job.svg_text, std::move(job.elements),
                                                       job.surface_size, area, *drawn, job.max_texture_side,
                                                       job.crop_to_ink, std::move(job.now));
    if (!renderers.ok()) return JobFailed{std::move(renderers).error()};
    return PreparedStyle{std::move(pixmaps).value(), std::move(renderers).value(), *drawn, std::move(within->pictures)};
}

// Draws the layers at full size at once, with no preview step. A failure at any step returns
// through the TRY macros, and new_style_job then decides whether it counts as a cancellation.
NewStyleMessage new_style(StyleJob job, std::optional<Duration> fade, const jobs::CancelFlag& cancel) {
    const JobScope scope(cancel, "The new style");
    const PixelSize area = area_size(job.surface_size, job.size_fraction);
    TRY_ASSIGN(const PixelSize drawn, fitted_drawn_size(job.layer_texts, area));
    TRY_ASSIGN(WithinBudget within, parse_within_budget(job, area, drawn));
    TRY_ASSIGN(LayerPixmaps pixmaps, rasterize(job.layer_texts, area, job.max_texture_side, cancel));
    if (cancel.cancelled()) return cancelled();
    // Copied because create_element_renderers takes the job's list, while the message must carry
    // the elements as well.
    std::vector<ClockElement> elements = job.elements;
    TRY_ASSIGN(element::ElementRenderers renderers,
               element::create_element_renderers(within.tree, job.svg_text, std::move(job.elements),
                                                 job.surface_size, area, drawn, job.max_texture_side, job.crop_to_ink,
                                                 std::move(job.now)));
    // The texts are moved only now, after the rasteriser and the element renderers have read them.
    return NewStyle{std::move(job.svg_text),
                    std::move(job.layer_texts),
                    std::move(elements),
                    std::move(pixmaps),
                    std::move(renderers),
                    fade,
                    drawn,
                    job.size_fraction,
                    std::move(within.pictures)};
}

JobMessage full_size_background(const core::svg::LayerTexts& layer_texts, PixelSize box,
                                std::uint32_t max_texture_side, const jobs::CancelFlag& cancel) {
    const JobScope scope(cancel, "The full-size background");
    // Only the layers are made here; the moving parts were counted when the
    // style was prepared.
    auto drawn = fitted_drawn_size(layer_texts, box);
    if (!drawn.ok()) return JobFailed{std::move(drawn).error()};
    // Checked before rasterising, so that a box too large for the budget costs no layer drawing.
    if (auto fits = metadata::check_style_pixels({drawn->width, drawn->height, present_layers(layer_texts), 0});
        !fits.ok()) {
        return JobFailed{std::move(fits).error()};
    }
    auto pixmaps = rasterize(layer_texts, box, max_texture_side, cancel);
    if (!pixmaps.ok()) return JobFailed{std::move(pixmaps).error()};
    return BackgroundLayers{std::move(pixmaps).value()};
}

}  // namespace

// A job cancelled before it starts returns at once, without parsing anything or opening a drawing
// scope.
JobMessage prepare_job(StyleJob job, const jobs::CancelFlag& cancel) {
    if (cancel.cancelled()) return JobFailed{std::string(JOB_CANCELLED)};
    return or_cancelled(prepare(std::move(job), cancel), cancel);
}

NewStyleMessage new_style_job(StyleJob job, std::optional<Duration> fade, const jobs::CancelFlag& cancel) {
    if (cancel.cancelled()) return cancelled();
    auto made = new_style(std::move(job), fade, cancel);
    // The rule of or_cancelled again, written out because this message is a Result and not a
    // JobMessage. A finished style is handed over even if the flag was set meanwhile.
    if (!made.ok() && cancel.cancelled()) return cancelled();
    return made;
}

// The texts are only read here, whereas the style jobs take theirs over, so they must stay alive
// until the job returns.
JobMessage full_size_background_job(const core::svg::LayerTexts& layer_texts, PixelSize box,
                                    std::uint32_t max_texture_side, const jobs::CancelFlag& cancel) {
    if (cancel.cancelled()) return JobFailed{std::string(JOB_CANCELLED)};
    return or_cancelled(full_size_background(layer_texts, box, max_texture_side, cancel), cancel);
}

}  // namespace morvelant::core::renderer::svg
