#pragma once
// The clock renderer's three background jobs and what they send back: the first
// style's preview layers with its element renderers, a style's layers at full
// size, and a new style whole. Jobs make CPU data only (pixmaps, element
// renderers not yet uploaded); the main thread uploads what arrives.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "metadata/records.h"
#include "renderer/jobs/jobs.h"
#include "renderer/svg/element/element.h"
#include "svg/pixmap.h"
#include "svg/drawing/raster.h"
#include "svg/rewrite/layers.h"
#include "util/result.h"
#include "window/clock_window.h"

namespace morvelant::core::renderer::svg {

using metadata::ClockElement;
using metadata::Duration;
using window::PixelSize;

// One entry per layer, absent where the layer is.
using LayerPixmaps = std::vector<std::optional<core::svg::Pixmap>>;

struct PreparedStyle {
    LayerPixmaps layer_pixmaps;  // a third of the area each way
    element::ElementRenderers element_renderers;
    PixelSize drawn_size;
    core::svg::PictureHold pictures;  // what the style's pictures take at full size
};
struct BackgroundLayers {
    LayerPixmaps layer_pixmaps;
};
struct JobFailed {
    std::string message;
};
// What the preparation and the full-size jobs send.
using JobMessage = std::variant<PreparedStyle, BackgroundLayers, JobFailed>;

struct NewStyle {
    std::string svg_text;
    core::svg::LayerTexts layer_texts;
    std::vector<ClockElement> elements;  // its shown moving parts
    LayerPixmaps layer_pixmaps;          // full size
    element::ElementRenderers element_renderers;
    std::optional<Duration> fade;
    PixelSize drawn_size;
    float size_fraction = 0.9f;
    core::svg::PictureHold pictures;
};
using NewStyleMessage = Result<NewStyle>;

// The part of the window the face may fill: each side times the fraction in
// 32-bit float, rounded half away from zero, saturated, and at least 1.
PixelSize area_size(PixelSize surface, float size_fraction);
// A third of the area each way (integer division), at least 1.
PixelSize preview_size(PixelSize area);

// Layer 0 fitted into the area: the size the face is drawn at. Error: "Failed
// to parse SVG: {}" when the SVG library rejects layer 0.
Result<PixelSize> fitted_drawn_size(const core::svg::LayerTexts& layer_texts, PixelSize area);

// Whether a style's pictures at the drawn size fit the pixel budget: its layers
// that hold shapes and what its moving parts keep, beside the `replaced_bytes`
// of the style it replaces. Nothing is rasterised. Gives the bytes of its own
// pictures. Error: the budget's text.
Result<std::uint64_t> check_style_budget(const core::svg::RenderTree& tree, std::string_view svg_text,
                                         const core::svg::LayerTexts& layer_texts,
                                         const std::vector<ClockElement>& elements, PixelSize surface, PixelSize area,
                                         PixelSize drawn, std::uint32_t max_texture_side,
                                         std::uint64_t replaced_bytes = 0);

// A style for a job to rasterise, owned by the job.
struct StyleJob {
    std::string svg_text;
    core::svg::LayerTexts layer_texts;
    std::vector<ClockElement> elements;  // the shown moving parts
    PixelSize surface_size;
    float size_fraction = 0.9f;
    std::uint32_t max_texture_side = 8192;  // read on the main thread
    element::Now now;                       // the clock the digit fades will read
    bool crop_to_ink = true;                // false for the reference frames
    // The bytes of the style on screen, which lives on while this one is made.
    std::uint64_t replaced_bytes = 0;
    // The first style of a clock whose rules change its style as time passes:
    // the next style, much like it, will live beside it for a while.
    bool restyled_over_time = false;
};

// What a job gives once it finds it was cancelled: nobody reads it.
inline constexpr std::string_view JOB_CANCELLED = "The job was cancelled";

// Each job first checks the style's pictures against the pixel budget, and
// `cancel` before each layer and before the moving parts: once it is set the job
// stops there with JOB_CANCELLED, and a drawing under way is given up at once.
// A job's drawings share one CPU time (svg/drawing/limits.h).
// The first style: layers at a third of the area, element renderers at full size.
JobMessage prepare_job(StyleJob job, const jobs::CancelFlag& cancel = {});
// A changed style: layers at full size and its element renderers; sends the fade
// it was given unchanged.
NewStyleMessage new_style_job(StyleJob job, std::optional<Duration> fade, const jobs::CancelFlag& cancel = {});
// The current style's layers fitted into `box` (the area at full size).
JobMessage full_size_background_job(const core::svg::LayerTexts& layer_texts, PixelSize box,
                                    std::uint32_t max_texture_side, const jobs::CancelFlag& cancel = {});

}  // namespace morvelant::core::renderer::svg
