#pragma once
// The GPU renderer of an SVG face. create_renderer does what must happen before
// the first picture (metadata, bounds, first style, GPU set-up, the first loading
// frame) and starts the preparation on a worker; the view polls the preparation
// without blocking until it becomes an SvgClockRenderer. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "renderer/renderer.h"
#include "settings/settings.h"
#include "util/result.h"
#include "window/clock_window.h"

namespace morvelant::core::renderer::svg {

// Starts the renderer's background jobs (CPU work only). The default runs each
// on a detached thread of its own; tests hold jobs and run them when they choose.
class JobRunner {
public:
    virtual ~JobRunner() = default;
    // Error: the job could not be started; it has been dropped unrun.
    virtual Status start(std::function<void()> job) = 0;
};

// What the renderer reads from its surroundings; an empty hook takes the real
// one. Tests set the clocks and hold the jobs.
struct RendererEnvironment {
    std::function<Instant()> now;           // the monotonic clock
    std::function<ClockTime()> local_time;  // the time of day the first style is made for
    std::shared_ptr<JobRunner> jobs;        // detached worker threads
};

class SvgClockRenderer final : public Renderer {
public:
    struct State;
    explicit SvgClockRenderer(std::unique_ptr<State> state);
    ~SvgClockRenderer() override;
    SvgClockRenderer(const SvgClockRenderer&) = delete;
    SvgClockRenderer& operator=(const SvgClockRenderer&) = delete;

    void render_frame(const ClockTime& time) override;
    void resize(std::uint32_t width, std::uint32_t height) override;
    std::optional<Instant> next_frame_deadline() const override;
    void set_brightness(float level) override;

    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// A renderer still being prepared on its worker, with the loading indicator.
class RendererPreparation {
public:
    struct State;
    explicit RendererPreparation(std::unique_ptr<State> state);
    ~RendererPreparation();
    RendererPreparation(const RendererPreparation&) = delete;
    RendererPreparation& operator=(const RendererPreparation&) = delete;

    // When the loading indicator last presented a frame; none before its first.
    std::optional<Instant> last_loading_frame() const;

    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

Result<std::unique_ptr<RendererPreparation>, RendererError> create_renderer(
    std::string svg_text, std::shared_ptr<window::ClockWindow> window, const settings::Settings& settings,
    RendererEnvironment environment = {});

struct PreparationPending {};
struct PreparationFailed {
    std::string message;
};
using PreparationOutcome = std::variant<PreparationPending, PreparationFailed, std::unique_ptr<SvgClockRenderer>>;

// Never waits: draws a loading frame when one is due while the job runs.
PreparationOutcome poll_preparation(RendererPreparation& preparation);

}  // namespace morvelant::core::renderer::svg
