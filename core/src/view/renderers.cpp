// The view's real renderers, kept apart from the view so that tests, which give
// their own, link without the GPU renderer.

#include "renderer/message/message.h"
#include "renderer/svg/clock_renderer.h"
#include "view/view.h"

namespace morvelant::core::view {

namespace {

// Fits the SVG renderer's preparation to the view's Preparation interface. It owns that
// preparation, so when the view resets its pointer after a final outcome, the inner one goes with
// it.
class SvgPreparation final : public Preparation {
public:
    explicit SvgPreparation(std::unique_ptr<renderer::svg::RendererPreparation> preparation)
        : preparation_(std::move(preparation)) {}

    Outcome poll() override {
        auto outcome = renderer::svg::poll_preparation(*preparation_);
        if (auto* failed = std::get_if<renderer::svg::PreparationFailed>(&outcome)) {
            return Failed{std::move(failed->message)};
        }
        if (auto* ready = std::get_if<std::unique_ptr<renderer::svg::SvgClockRenderer>>(&outcome)) {
            return std::unique_ptr<Renderer>(std::move(*ready));
        }
        // Whatever is neither a failure nor a finished renderer counts as still running, so the
        // view polls again at its next redraw.
        return Pending{};
    }

    std::optional<Instant> last_loading_frame() const override { return preparation_->last_loading_frame(); }

private:
    std::unique_ptr<renderer::svg::RendererPreparation> preparation_;
};

}  // namespace

// The SVG lambda captures the clocks by copy: it is called after this function returns, when a
// reference to the defaulted argument would dangle.
RendererFactory standard_renderers(const Clocks& clocks) {
    return RendererFactory{
        [clocks](std::string svg_text, std::shared_ptr<window::ClockWindow> window,
                 const settings::Settings& settings) -> Result<std::unique_ptr<Preparation>, RendererError> {
            renderer::svg::RendererEnvironment environment;
            environment.now = clocks.monotonic;
            // Reads the wall clock anew at each call, so the renderer gets the time of that
            // moment, not of its creation.
            environment.local_time = [wall = clocks.wall] { return local_clock_time(wall()); };
            TRY_ASSIGN(auto preparation, renderer::svg::create_renderer(std::move(svg_text), std::move(window),
                                                                        settings, std::move(environment)));
            return std::unique_ptr<Preparation>(std::make_unique<SvgPreparation>(std::move(preparation)));
        },
        [](std::shared_ptr<window::ClockWindow> window) -> Result<std::unique_ptr<Renderer>, RendererError> {
            // The message renderer needs no preparation: it comes back finished, so View::create
            // stores it directly as the view's renderer.
            TRY_ASSIGN(auto message, renderer::message::MessageRenderer::create(std::move(window),
                                                                                renderer::message::no_gpu_message()));
            return std::unique_ptr<Renderer>(std::move(message));
        },
    };
}

}  // namespace morvelant::core::view
