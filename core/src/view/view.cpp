/*
 * Takes one clock window from a face source to its drawn frames. Creation yields a view with a
 * finished renderer, or with a preparation that redraw() polls; once that delivers a renderer, the
 * same call goes on to tick(), which asks plan_frame whether and what to draw. After a failed
 * preparation neither pointer is set, so redraws do nothing. Frames and wake-ups are worked out
 * from the same pacing state and monotonic clock.
 */
#include "view/view.h"

#include <fmt/format.h>

#include "log/log.h"
#include "timing/timing.h"

namespace morvelant::core::view {

namespace {

constexpr std::string_view TARGET = "morvelant_core::view";

RendererError other(std::string message) { return RendererError{RendererError::Kind::Other, std::move(message)}; }

}  // namespace

Result<std::unique_ptr<Preparation>, RendererError> create_svg_view(const FaceSource& source,
                                                                    std::shared_ptr<window::ClockWindow> window,
                                                                    const settings::Settings& settings,
                                                                    const CreateSvgRenderer& create) {
    switch (source.format) {
    case FaceFormat::Swf: return Err{other("SWF support requires the `swf` feature")};
    case FaceFormat::Lottie: return Err{other("Lottie format not yet implemented")};
    // Reached from View::create when a Native source carries no factory; the Other error then goes
    // back to the caller instead of bringing up the message screen.
    case FaceFormat::Native: return Err{other("A native face is created before this point")};
    case FaceFormat::Svg: break;
    }
    if (const auto* path = std::get_if<FaceSource::Path>(&source.content)) {
        auto text = load_svg_file(path->path);
        if (!text) {
            return Err{other(std::move(text).error())};
        }
        return create(std::move(*text), std::move(window), settings);
    }
    if (const auto* text = std::get_if<FaceSource::Text>(&source.content)) {
        return create(text->text, std::move(window), settings);
    }
    return Err{other("SVG content cannot be loaded from raw bytes")};
}

// clocks_ is declared before pacing_ and so is initialised first; the start instant must come from
// the member, as the parameter has been moved from by then.
View::View(bool draw_every_redraw, const settings::Settings& settings, std::uint64_t update_interval_ms, Clocks clocks)
    : clocks_(std::move(clocks)),
      pacing_(Pacing::start(clocks_.monotonic(), update_interval_ms, draw_every_redraw)),
      night_(read_night_settings(settings)) {}

View::~View() = default;

Result<std::unique_ptr<View>, RendererError> View::create(const FaceSource& source,
                                                          std::shared_ptr<window::ClockWindow> window,
                                                          const settings::Settings& settings,
                                                          std::uint64_t update_interval_ms,
                                                          const RendererFactory& renderers, Clocks clocks) {
    const bool every_redraw = source.format == FaceFormat::Swf || source.format == FaceFormat::Native;
    // The clocks are copied here because the message screen's view may still need them.
    std::unique_ptr<View> view(new View(every_redraw, settings, update_interval_ms, clocks));
    RendererError failure;
    if (const auto* native = std::get_if<FaceSource::Native>(&source.content); native && native->factory) {
        auto made = native->factory->create(window, settings);
        if (made) {
            view->renderer_ = std::move(*made);
            return view;
        }
        failure = std::move(made).error();
    } else {
        auto started = create_svg_view(source, window, settings, renderers.svg);
        if (started) {
            view->preparation_ = std::move(*started);
            return view;
        }
        failure = std::move(started).error();
    }
    // Errors of kind Other, such as an unreadable face file, go to the caller; the rest lead to
    // the message screen. If that cannot be made either, its own error is returned, not this one.
    if (failure.kind == RendererError::Kind::Other) {
        return Err{std::move(failure)};
    }
    log::error(TARGET, "No GPU, showing a message instead of the clock: {}", failure);
    TRY_ASSIGN(auto message, renderers.message(window));
    // A fresh view, drawn only when due whatever the face's format.
    std::unique_ptr<View> shown(new View(false, settings, update_interval_ms, std::move(clocks)));
    shown->renderer_ = std::move(message);
    return shown;
}

Status View::redraw(bool forced) {
    if (!preparation_) {
        tick(forced);
        return {};
    }
    Preparation::Outcome outcome = preparation_->poll();
    if (std::holds_alternative<Preparation::Pending>(outcome)) {
        return {};
    }
    // Both remaining outcomes are final, so the preparation ends here; the outcome owns its
    // message or renderer and outlives it.
    preparation_.reset();
    if (auto* failed = std::get_if<Preparation::Failed>(&outcome)) {
        log::error(TARGET, "Renderer preparation failed: {}", failed->message);
        return Err{std::move(failed->message)};
    }
    renderer_ = std::move(std::get<std::unique_ptr<Renderer>>(outcome));
    // Applied before tick() so that the first frame already has the new size. Sizes of 800x600 and
    // then 1024x768 during the preparation give one resize, to 1024x768.
    if (pending_resize_) {
        const window::PixelSize size = *pending_resize_;
        pending_resize_.reset();
        renderer_->resize(size.width, size.height);
    }
    tick(forced);
    return {};
}

void View::tick(bool forced) {
    if (!renderer_) {
        return;
    }
    const Instant now = clocks_.monotonic();
    const auto plan = plan_frame(pacing_, now, clocks_.wall(), renderer_->next_frame_deadline(), night_, forced);
    if (!plan) {
        return;
    }
    log::debug(TARGET, "Time: {:02}:{:02}:{:02}", plan->time.hour, plan->time.minute, plan->time.second);
    renderer_->set_brightness(plan->brightness);
    // Has to come before render_frame to count for this frame.
    if (forced) renderer_->invalidate();
    renderer_->render_frame(plan->time);
    if (plan->first_frame) {
        // Read again: the start-up time includes the drawing of this frame.
        log::info(TARGET, "First frame rendered {} after start",
                  timing::format_duration(clocks_.monotonic() - pacing_.started));
    }
}

std::optional<Instant> View::next_wake() const {
    const std::optional<Instant> deadline = renderer_ ? renderer_->next_frame_deadline() : std::nullopt;
    // Qualified, as the bare name would find this member function. Until a renderer exists the
    // deadline is empty and pacing alone decides.
    return view::next_wake(pacing_, clocks_.monotonic(), deadline);
}

// With neither a renderer nor a preparation, as after a failed one, the size is dropped.
void View::resize(window::PixelSize size) {
    if (renderer_) {
        renderer_->resize(size.width, size.height);
    } else if (preparation_) {
        pending_resize_ = size;
    }
}

void View::start_simulated_clock(const ClockTime& fixed) { pacing_.simulate_from(fixed, clocks_.monotonic()); }

// Empty again once the preparation is over, even if loading frames were shown.
std::optional<Instant> View::last_loading_frame() const {
    return preparation_ ? preparation_->last_loading_frame() : std::nullopt;
}

}  // namespace morvelant::core::view
