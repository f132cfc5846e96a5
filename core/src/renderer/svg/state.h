#pragma once
// The records behind the SVG clock renderer and its preparation, shared by the
// files of this module and read by its tests: the GPU objects, the current
// style, the watched jobs, the crossfade, the dim pass and the loading
// indicator. Main thread only.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "renderer/gpu/gpu.h"
#include "renderer/pipelines/crossfade.h"
#include "renderer/pipelines/dim.h"
#include "renderer/pipelines/pipelines.h"
#include "renderer/pipelines/texture.h"
#include "renderer/jobs/jobs.h"
#include "renderer/svg/background_jobs.h"
#include "renderer/svg/element/element.h"
#include "renderer/svg/renderer.h"
#include "renderer/svg/style.h"
#include "timing/timing.h"

namespace morvelant::core::renderer::svg {

inline constexpr std::string_view RENDERER_LOG_TARGET = "morvelant_core::renderer::svg::renderer";
inline constexpr std::string_view LOADING_LOG_TARGET = "morvelant_core::renderer::svg::loading";

// Frames wanted while something moves: 16 ms apart.
inline constexpr std::chrono::nanoseconds FRAME_INTERVAL{16'000'000};

// The environment with every empty hook filled with the real one.
RendererEnvironment complete(RendererEnvironment environment);

// The GPU objects the renderer, its preparation and its loading indicator share.
struct GpuShares {
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::Queue> queue;
    std::shared_ptr<gpu::Surface> surface;
    std::shared_ptr<const pipelines::Pipelines> pipelines;
};

using LayerTextures = std::vector<std::optional<pipelines::GpuTexture>>;

// Uploads each pixmap as a texture "Layer"; a blank or absent one gives none.
// A pixmap the GPU refuses is left out with a warning.
LayerTextures upload_layers(const GpuShares& gpu, const LayerPixmaps& pixmaps);
// Says once per process that layers of the drawn size come from textures cut to
// the GPU's largest side.
void warn_if_layers_capped(PixelSize drawn, std::uint32_t max_side);

struct LoadingIndicator {
    std::optional<Instant> last_frame;  // none before the first
    PixelSize surface_size;
    gpu::SurfaceConfiguration surface_config;  // to configure the surface again
    GpuShares gpu;
    Instant started;
    std::function<Instant()> now;
};
// Whether a loading frame is due: the first one, or 16 ms after the last.
bool loading_frame_due(std::optional<Instant> last_frame, Instant now);
// Draws and presents one frame if one is due.
void draw_loading_indicator(LoadingIndicator& indicator);

// The old style while it fades out over the new one.
struct Crossfade {
    LayerTextures layer_textures;
    element::ElementRenderers element_renderers;
    pipelines::CrossfadeFrame frame;
    Instant started;
    Duration duration;
};
// Whether `elapsed` has reached `duration` (any length up to 2^64 - 1 ms).
bool crossfade_over(std::chrono::nanoseconds elapsed, Duration duration);
// The old picture's share `elapsed` into the fade: 1 down to 0, 0 for no length.
float crossfade_opacity_after(std::chrono::nanoseconds elapsed, Duration duration);

struct RendererPreparation::State {
    std::optional<jobs::Receiver<JobMessage>> receiver;  // none once taken
    std::string svg_text;
    core::svg::LayerTexts layer_texts;
    std::vector<ClockElement> elements;  // the shown moving parts (the job has its own)
    StyleState style_state;
    gpu::SurfaceConfiguration surface_config;
    timing::PhaseTimer timer;
    LoadingIndicator loading;
    GpuShares gpu;
    gpu::Color clear_color;
    PixelSize surface_size;
    float size_fraction = 0.9f;
    RendererEnvironment environment;
};

struct SvgClockRenderer::State {
    std::optional<jobs::Receiver<JobMessage>> full_size_receiver;
    std::optional<jobs::Receiver<NewStyleMessage>> new_style_receiver;
    std::string svg_text;
    LayerTextures layer_textures;
    element::ElementRenderers element_renderers;
    core::svg::LayerTexts layer_texts;
    std::vector<ClockElement> elements;  // the shown moving parts, for the pixel budget on resize
    StyleState style_state;
    gpu::SurfaceConfiguration surface_config;
    std::optional<Crossfade> crossfade;
    Instant job_started;
    Instant last_frame;
    std::optional<pipelines::DimPipeline> dim_pipeline;
    GpuShares gpu;
    gpu::Color clear_color;
    PixelSize drawn_size;
    std::optional<pipelines::CrossfadePipeline> crossfade_pipeline;
    float size_fraction = 0.9f;
    float brightness = 1.0f;
    bool full_size_wanted = true;
    RendererEnvironment environment;

    Instant now() const { return environment.now(); }
    PixelSize surface_size() const { return {surface_config.width, surface_config.height}; }
    std::uint32_t max_texture_side() const { return gpu.device->limits().max_texture_dimension_2d; }
    element::UploadContext upload_context() const { return {*gpu.device, *gpu.queue, *gpu.pipelines}; }
};

// The clock's render pass into `view`: layer i under element renderer i.
void draw_layers_and_elements(gpu::CommandEncoder& encoder, const gpu::TextureView& view,
                              const pipelines::Pipelines& pipelines, gpu::Color clear_color, const LayerTextures& layers,
                              const element::ElementRenderers& elements, const ClockTime& time);
// 16 ms after the last frame while a crossfade runs or a renderer animates.
std::optional<Instant> next_deadline(Instant last_frame, bool crossfading, const element::ElementRenderers& elements);

// Makes the replaced style fade out over the new one; without a crossfade it is
// dropped at once (a frame the GPU cannot take is said).
void start_crossfade(SvgClockRenderer::State& state, LayerTextures old_layers, element::ElementRenderers old_elements,
                     Duration fade);
// Draws the old style into its frame and lays it over `view`.
void draw_crossfade(SvgClockRenderer::State& state, gpu::CommandEncoder& encoder, const gpu::TextureView& view,
                    const ClockTime& time, Instant now);

// What a resize to w x h does with a surface configured at `config`.
enum class ResizeStep {
    Ignore,     // a side is 0
    Unchanged,  // the size it has
    Apply,
};
ResizeStep resize_step(std::uint32_t width, std::uint32_t height, const gpu::SurfaceConfiguration& config);

}  // namespace morvelant::core::renderer::svg
