#pragma once
// The view of the one clock window: it owns the renderer, or the SVG clock
// renderer's preparation while a worker still runs it; it decides when a frame
// is due and which time and brightness it shows, and tells the application when
// it next wants a redraw. The timing rules are pacing.h's; this is their shell.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "renderer/renderer.h"
#include "settings/settings.h"
#include "util/result.h"
#include "view/face_source.h"
#include "view/night.h"
#include "view/pacing.h"
#include "window/clock_window.h"

namespace morvelant::core::view {

using renderer::Renderer;
using renderer::RendererError;

// A renderer still being prepared on a worker, with its loading indicator.
class Preparation {
public:
    struct Pending {};
    struct Failed {
        std::string message;
    };
    using Outcome = std::variant<Pending, Failed, std::unique_ptr<Renderer>>;

    virtual ~Preparation() = default;
    // Never waits. Pending: a loading-indicator frame was drawn if one was due.
    virtual Outcome poll() = 0;
    // When the loading indicator last presented a frame; none before its first.
    virtual std::optional<Instant> last_loading_frame() const = 0;
};

using CreateSvgRenderer = std::function<Result<std::unique_ptr<Preparation>, RendererError>(
    std::string svg_text, std::shared_ptr<window::ClockWindow> window, const settings::Settings& settings)>;
using CreateMessageRenderer =
    std::function<Result<std::unique_ptr<Renderer>, RendererError>(std::shared_ptr<window::ClockWindow> window)>;

// Where the view's renderers come from: the SVG clock renderer (its preparation)
// and the message screen shown without a GPU.
struct RendererFactory {
    CreateSvgRenderer svg;
    CreateMessageRenderer message;
};
// The real ones, over the GPU and the CPU surface. The clock renderer reads the
// view's clocks: it paces its own frames by the same monotonic clock, and its
// first style is made for the time of day the view will show.
RendererFactory standard_renderers(const Clocks& clocks = {});

// Makes a native face's renderer. Nothing in this program makes one.
class NativeFaceFactory {
public:
    virtual ~NativeFaceFactory() = default;
    virtual Result<std::unique_ptr<Renderer>, RendererError> create(std::shared_ptr<window::ClockWindow> window,
                                                                    const settings::Settings& settings) const = 0;
};

// Starts the SVG clock renderer for the face: its file is read (regular files
// only, bounded, UTF-8), its text handed to `create`. Errors of kind Other: a
// format that is not drawn, a file that cannot be read, content that is no text.
Result<std::unique_ptr<Preparation>, RendererError> create_svg_view(const FaceSource& source,
                                                                    std::shared_ptr<window::ClockWindow> window,
                                                                    const settings::Settings& settings,
                                                                    const CreateSvgRenderer& create);

class View {
public:
    // Without a GPU (NoGpu) the message screen takes the clock's place. Error:
    // any other failure, or a message screen that cannot be made.
    static Result<std::unique_ptr<View>, RendererError> create(const FaceSource& source,
                                                               std::shared_ptr<window::ClockWindow> window,
                                                               const settings::Settings& settings,
                                                               std::uint64_t update_interval_ms,
                                                               const RendererFactory& renderers, Clocks clocks = {});
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Polls a running preparation, or draws a frame when one is due (`forced`:
    // whether due or not, as the window lost its picture). Error: the
    // preparation failed; later redraws then draw nothing.
    Status redraw(bool forced = false);
    // When the view next needs a redraw besides its time ticks.
    std::optional<Instant> next_wake() const;

    // The window's new size: given to the renderer, or kept for it until the
    // preparation is done (only the last one).
    void resize(window::PixelSize size);
    // Shows a simulated clock from `fixed`, starting now.
    void start_simulated_clock(const ClockTime& fixed);

    bool preparing() const { return preparation_ != nullptr; }
    std::optional<Instant> last_loading_frame() const;
    Instant next_tick() const { return pacing_.next_tick; }
    bool first_frame_done() const { return pacing_.first_frame_done; }
    float brightness() const { return pacing_.brightness; }

private:
    View(bool draw_every_redraw, const settings::Settings& settings, std::uint64_t update_interval_ms, Clocks clocks);
    void tick(bool forced);

    Clocks clocks_;
    Pacing pacing_;
    NightSettings night_;
    std::unique_ptr<Preparation> preparation_;
    std::unique_ptr<Renderer> renderer_;
    std::optional<window::PixelSize> pending_resize_;
};

}  // namespace morvelant::core::view
