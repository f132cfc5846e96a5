#pragma once
// The GPU renderer of an SVG face. create_renderer does what must happen before
// the first picture (metadata, bounds, first style, GPU set-up, the first loading
// frame) and starts the preparation on a worker; the view polls the preparation
// without blocking until it becomes an SvgClockRenderer. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "renderer/renderer.h"
#include "renderer/svg/environment.h"
#include "settings/settings.h"
#include "util/result.h"
#include "window/clock_window.h"

namespace morvelant::core::renderer::svg {

struct ClockParts;
struct PreparationParts;

using window::PixelSize;

// What tests and benchmarks read of a running renderer: a copy, taken when asked.
struct RendererSnapshot {
    PixelSize surface_size;
    PixelSize drawn_size;  // the face's size in the window
    float size_fraction = 0.9f;
    // One entry per still layer: the size of its texture, none where it has none.
    std::vector<std::optional<PixelSize>> layer_sizes;
    std::size_t element_count = 0;       // element renderers drawn, the badge's included
    bool full_size_wanted = false;       // the next frame starts the full-size layers' job
    bool full_size_job = false;          // that job is started and its result not yet taken
    bool full_size_job_running = false;  // ... and it has not sent yet
    bool new_style_job = false;          // a new style is being made
    bool style_evaluated = false;        // the style's values are known (a new check restyles only on a change)
    bool crossfading = false;
    bool dimmer_ready = false;  // the dim pass's pipeline is made
    Instant last_frame;
    // What the last frame drew: the whole window, or a rectangle of it (empty
    // when nothing had changed).
    bool redrawn_whole = true;
    window::PixelRect redrawn;
};

class SvgClockRenderer final : public Renderer {
public:
    explicit SvgClockRenderer(std::unique_ptr<ClockParts> parts);
    ~SvgClockRenderer() override;
    SvgClockRenderer(const SvgClockRenderer&) = delete;
    SvgClockRenderer& operator=(const SvgClockRenderer&) = delete;

    void render_frame(const ClockTime& time) override;
    void resize(std::uint32_t width, std::uint32_t height) override;
    std::optional<Instant> next_frame_deadline() const override;
    void set_brightness(float level) override;
    void invalidate() override;

    RendererSnapshot snapshot() const;

private:
    std::unique_ptr<ClockParts> parts_;
};

struct PreparationPending {};
struct PreparationFailed {
    std::string message;
};
using PreparationOutcome = std::variant<PreparationPending, PreparationFailed, std::unique_ptr<SvgClockRenderer>>;

// A renderer still being prepared on its worker, with the loading indicator.
class RendererPreparation {
public:
    explicit RendererPreparation(std::unique_ptr<PreparationParts> parts);
    ~RendererPreparation();
    RendererPreparation(const RendererPreparation&) = delete;
    RendererPreparation& operator=(const RendererPreparation&) = delete;

    // When the loading indicator last presented a frame; none before its first.
    std::optional<Instant> last_loading_frame() const;

private:
    friend PreparationOutcome poll_preparation(RendererPreparation& preparation);
    std::unique_ptr<PreparationParts> parts_;
};

Result<std::unique_ptr<RendererPreparation>, RendererError> create_renderer(std::string svg_text,
                                                                            std::shared_ptr<window::ClockWindow> window,
                                                                            const settings::Settings& settings,
                                                                            RendererEnvironment environment = {});

// Never waits: draws a loading frame when one is due while the job runs.
PreparationOutcome poll_preparation(RendererPreparation& preparation);

}  // namespace morvelant::core::renderer::svg
