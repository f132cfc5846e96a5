// Starting the renderer of an SVG face: everything before the first picture on
// the main thread (metadata, bounds, first style, GPU, first loading frame), the
// preparation job on a worker, and the poll that turns its result into the
// renderer.

#include <fmt/format.h>

#include "log/log.h"
#include "metadata/parser.h"
#include "renderer/svg/clock_parts.h"
#include "renderer/svg/clock_renderer.h"
#include "svg/drawing/limits.h"
#include "svg/rewrite/bounds.h"
#include "window/pixel_rect.h"

namespace morvelant::core::renderer::svg {

namespace {

using Kind = RendererError::Kind;

// The face's first reading by the SVG library (its markers measured) is done
// before the window shows, where no input can end the run: it gets 5 s of CPU
// and as long on the clock, so that set-up ends, or the face is refused, within
// 6 s even on a busy machine. A face's markers take milliseconds.
constexpr core::svg::DrawingLimits CREATION_LIMITS{5, core::svg::FACE_MEMORY_BYTES, 5};

Err<RendererError> other(std::string message) { return Err{RendererError{Kind::Other, std::move(message)}}; }

gpu::Color clear_color_of(const ClockMetadata& metadata) {
    if (!metadata.background) return {0.0, 0.0, 0.0, 1.0};
    const settings::Rgb& c = *metadata.background;
    return {c.r / 255.0, c.g / 255.0, c.b / 255.0, 1.0};
}

void list_moving_parts(const ClockMetadata& metadata) {
    if (metadata.elements.empty()) {
        log::info(RENDERER_LOG_TARGET, "No clock elements found in metadata - rendering as static SVG");
        return;
    }
    log::info(RENDERER_LOG_TARGET, "Found {} clock elements in metadata", metadata.elements.size());
    for (const ClockElement& element : metadata.elements) {
        log::debug(RENDERER_LOG_TARGET, "  - {}: {}", element.id, metadata::debug_text(element.transform));
    }
}

void warm_up_failed(const std::string& why) {
    log::debug(RENDERER_LOG_TARGET, "The pipelines are compiled on their first draw: {}", why);
}

// Each pipeline draws once into what the clock draws into: the window's back
// buffer when the window shows it in part (a frame draws over whole first, and
// the window is hidden still), else a picture like the one it keeps of the
// window. A driver that compiles a pipeline's code on its first draw (Mesa's
// software rasteriser does) does it here, as the pipelines are made, not in
// the first frame. Gives that picture, a pixel cleared to opaque black; none
// for the back buffer.
std::shared_ptr<gpu::Texture> warm_up_pipelines(const gpu::GpuContext& context, const pipelines::Pipelines& pipelines) {
    const auto warm_up = [&](const gpu::TextureView& view) {
        auto warmed = pipelines::warm_up(*context.device, *context.queue, pipelines, view);
        if (!warmed.ok()) warm_up_failed(warmed.error());
        return warmed.ok();
    };
    if (context.surface->can_present_region()) {
        if (auto frame = context.surface->get_current_texture(); frame.ok()) warm_up(frame->create_view());
        return nullptr;
    }
    auto target =
        context.device->create_texture({"Warm-up Target",
                                        {1, 1},
                                        context.surface_config.format,
                                        gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment});
    if (!target.ok()) {
        warm_up_failed(target.error());
        return nullptr;
    }
    const gpu::TextureView view = (*target)->create_view();
    {
        auto encoder = context.device->create_command_encoder("Warm-up Clear");
        encoder.begin_render_pass("Warm-up Clear", {view, gpu::LoadOp::Clear, {0.0, 0.0, 0.0, 1.0}});
    }
    if (!warm_up(view)) return nullptr;
    return std::move(target).value();
}

// The first copy of the kept picture into the window's frame, which a driver
// may prepare on first use too: one pixel of `picture`. The window is hidden
// still, and its first frame is drawn over whole.
void warm_up_copy(const gpu::GpuContext& context, const gpu::Texture& picture) {
    auto frame = context.surface->get_current_texture();
    if (!frame.ok()) return;
    auto encoder = context.device->create_command_encoder("Warm-up Copy");
    encoder.copy_texture_region(picture, frame->create_view(), window::PixelRect{0, 0, 1, 1});
}

}  // namespace

Result<std::unique_ptr<RendererPreparation>, RendererError> create_renderer(std::string svg_text,
                                                                            std::shared_ptr<window::ClockWindow> window,
                                                                            const settings::Settings& settings,
                                                                            RendererEnvironment environment) {
    environment = complete(std::move(environment), window.get());
    log::debug(RENDERER_LOG_TARGET, "Using SVG content: {} bytes", svg_text.size());
    timing::PhaseTimer timer = timing::PhaseTimer::start("Startup", environment.now);

    // Everything the face itself can get wrong is found before the GPU is touched.
    log::debug(RENDERER_LOG_TARGET, "Parsing metadata...");
    auto parsed = [&] {
        const core::svg::ScopedDrawingLimits creation(CREATION_LIMITS);
        return metadata::parse_metadata(svg_text, settings);
    }();
    if (!parsed.ok()) return other(std::move(parsed).error());
    if (parsed->bounds) {
        auto cropped = core::svg::crop_to_bounds(svg_text, *parsed->bounds);
        if (!cropped.ok()) return other(std::move(cropped).error());
        svg_text = std::move(cropped).value();
    }
    const gpu::Color clear_color = clear_color_of(*parsed);
    list_moving_parts(*parsed);

    StyleState style_state{std::move(svg_text), std::move(parsed).value(), std::nullopt};
    auto refreshed = refresh_state(style_state, environment.local_time());
    if (!refreshed.ok()) return other(std::move(refreshed).error());
    auto* first = std::get_if<StyleUpdate>(&*refreshed);
    if (!first) return other("The first style check found no style to draw");
    StyleUpdate style = std::move(*first);
    timer.phase("metadata parse");

    // The preparation job starts before the GPU is set up and the first loading
    // frame is drawn, so that its work overlaps theirs. It cannot know the GPU's
    // largest texture yet and keeps to the least the engine runs with.
    const auto start_preparation = [&](PixelSize surface_size) {
        StyleJob job{style.svg_text, style.layer_texts,   style.elements,
                     surface_size,   style.size_fraction, gpu::required_limits().max_texture_dimension_2d,
                     environment.now};
        job.crop_to_ink = !environment.reference_frames;
        job.restyled_over_time = states_follow_time(style_state.metadata);
        // Abandoned (a failed GPU set-up, a changed size), it stops at its next check.
        return jobs::start_job<JobMessage>(*environment.jobs,
                                           [job = std::move(job)](const jobs::CancelFlag& cancel) mutable {
                                               return prepare_job(std::move(job), cancel);
                                           });
    };
    const PixelSize window_size = window ? window->inner_size() : PixelSize{};
    auto receiver = start_preparation(window_size);
    if (!receiver.ok()) return other(fmt::format("Cannot prepare the clock: {}", receiver.error()));

    auto context = gpu::create_gpu_context(std::move(window));
    if (!context.ok()) return Err{std::move(context).error()};
    // The driver touches the window's memory on its first clear, page by page:
    // cleared now, unseen, that happens while the pipelines are made and not in
    // the first frame.
    if (auto frame = context->surface->get_current_texture(); frame.ok()) {
        auto encoder = context->device->create_command_encoder("Surface Clear Encoder");
        encoder.begin_render_pass("Surface Clear", {frame->create_view(), gpu::LoadOp::Clear, clear_color}).end();
        context->queue->submit();
    }
    timer.phase("GPU setup");

    log::debug(RENDERER_LOG_TARGET, "Creating render pipeline...");
    auto pipelines = pipelines::create_pipelines(*context->device, context->surface_config.format);
    if (!pipelines.ok()) return other(fmt::format("Failed to create render pipeline: {}", pipelines.error()));
    const auto warm_picture = warm_up_pipelines(*context, **pipelines);
    log::debug(RENDERER_LOG_TARGET, "Pipeline created");
    timer.phase("pipeline creation");

    const gpu::SurfaceConfiguration config = context->surface_config;
    const PixelSize surface_size{config.width, config.height};
    GpuShares gpu{context->device, context->queue, context->surface, std::move(pipelines).value()};

    if (!(surface_size == window_size)) {
        // The window changed while the GPU was set up: prepared for the old
        // size, the style would not fit the surface.
        receiver = start_preparation(surface_size);
        if (!receiver.ok()) return other(fmt::format("Cannot prepare the clock: {}", receiver.error()));
    }

    LoadingIndicator loading(gpu, config, environment.now);
    // A preparation done already brings the first clock frame in the loading
    // frame's place. One still at work leaves the main thread time to spare
    // for the first copy into the window, which the first frame would pay
    // for otherwise.
    if (receiver->is_pending()) {
        if (warm_picture) warm_up_copy(*context, *warm_picture);
        loading.draw();
    }

    auto parts = std::make_unique<PreparationParts>(PreparationParts{
        std::move(receiver).value(),
        StyleSource{std::move(style.svg_text), std::move(style.layer_texts), std::move(style.elements),
                    style.size_fraction},
        std::move(style_state),
        timer,
        std::move(loading),
        Surroundings{std::move(gpu), config, clear_color, std::move(environment)},
    });
    return std::make_unique<RendererPreparation>(std::move(parts));
}

RendererPreparation::RendererPreparation(std::unique_ptr<PreparationParts> parts) : parts_(std::move(parts)) {}

RendererPreparation::~RendererPreparation() = default;

std::optional<Instant> RendererPreparation::last_loading_frame() const { return parts_->loading.last_frame(); }

PreparationOutcome poll_preparation(RendererPreparation& preparation) {
    PreparationParts& p = *preparation.parts_;
    if (!p.receiver) return PreparationPending{};
    auto polled = p.receiver->try_receive();
    if (std::holds_alternative<jobs::Pending>(polled)) {
        p.loading.draw();
        return PreparationPending{};
    }
    if (std::holds_alternative<jobs::Disconnected>(polled)) {
        p.receiver.reset();
        return PreparationFailed{"Renderer preparation panicked"};
    }
    JobMessage& message = std::get<JobMessage>(polled);
    if (auto* failed = std::get_if<JobFailed>(&message)) {
        p.receiver.reset();
        return PreparationFailed{std::move(failed->message)};
    }
    auto* prepared = std::get_if<PreparedStyle>(&message);
    if (!prepared) return PreparationPending{};  // a full-size message: not this job's
    p.receiver.reset();
    p.timer.phase("preview preparation");
    p.timer.total();

    // The quad takes the full drawn size: the preview layers are drawn scaled up
    // until the full-size ones arrive.
    const Surroundings& s = p.surroundings;
    pipelines::write_quad(*s.gpu.queue, *s.gpu.pipelines, prepared->drawn_size.width, prepared->drawn_size.height,
                          s.surface_config.width, s.surface_config.height);
    LayerTextures layers = upload_layers(s.gpu, prepared->layer_pixmaps);
    if (auto uploaded = element::upload_element_renderers(prepared->element_renderers, s.upload_context());
        !uploaded.ok()) {
        return PreparationFailed{std::move(uploaded).error()};
    }

    auto parts = std::make_unique<ClockParts>(ClockParts{
        s,
        p.style_state,
        LayerSet(std::move(p.style), std::move(layers), std::move(prepared->element_renderers), prepared->drawn_size),
        NewStyleJob{},
        FullSizeJob{},
        Crossfade{},
        Dimmer{},
        s.now(),
        KeptFrame{},
        std::move(prepared->pictures),
        std::nullopt,
        std::nullopt,
    });
    return std::make_unique<SvgClockRenderer>(std::move(parts));
}

}  // namespace morvelant::core::renderer::svg
