#pragma once
// For the view's and the application's tests: renderers and preparations that
// record what they are asked, clocks a test moves by hand, and a factory handing
// them out in place of the GPU renderer and the message screen.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "view/view.h"

namespace morvelant::core::view::testing {

using namespace std::chrono_literals;

// An arbitrary monotonic origin, far from zero like a real one.
inline const Instant T0 = Instant{} + std::chrono::hours(1000);

struct ManualClocks {
    std::shared_ptr<Instant> now = std::make_shared<Instant>(T0);
    // 2024-03-10 12:00:00.300 UTC when the test starts.
    std::shared_ptr<WallTime> wall = std::make_shared<WallTime>(
        std::chrono::sys_days{std::chrono::year{2024} / std::chrono::March / 10}.time_since_epoch() + 12h + 300ms);

    void advance(std::chrono::nanoseconds d) const {
        *now += d;
        *wall += std::chrono::duration_cast<WallTime::duration>(d);
    }
    Clocks clocks() const {
        return Clocks{[n = now] { return *n; }, [w = wall] { return *w; }};
    }
};

// What one renderer was asked, shared with the test.
struct RendererRecord {
    std::string kind;  // "svg" or "message"
    std::vector<ClockTime> frames;
    std::vector<window::PixelSize> resizes;
    std::vector<float> brightness;
    std::optional<Instant> deadline;
    std::function<void()> while_drawing;  // runs inside render_frame, a slow frame's stand-in
};

class FakeRenderer final : public Renderer {
public:
    explicit FakeRenderer(std::shared_ptr<RendererRecord> record) : record_(std::move(record)) {}
    void render_frame(const ClockTime& time) override {
        if (record_->while_drawing) record_->while_drawing();
        record_->frames.push_back(time);
    }
    void resize(std::uint32_t width, std::uint32_t height) override { record_->resizes.push_back({width, height}); }
    std::optional<Instant> next_frame_deadline() const override { return record_->deadline; }
    void set_brightness(float level) override { record_->brightness.push_back(level); }

private:
    std::shared_ptr<RendererRecord> record_;
};

// How a preparation answers its polls; the test changes it as the job "runs".
struct PreparationScript {
    enum class State { Pending, Failed, Ready };
    State state = State::Pending;
    std::string failure;
    std::optional<Instant> last_loading_frame;
    int polls = 0;
    std::shared_ptr<RendererRecord> renderer =
        std::make_shared<RendererRecord>(RendererRecord{"svg", {}, {}, {}, {}, {}});
};

class FakePreparation final : public Preparation {
public:
    explicit FakePreparation(std::shared_ptr<PreparationScript> script) : script_(std::move(script)) {}
    Outcome poll() override {
        ++script_->polls;
        switch (script_->state) {
        case PreparationScript::State::Failed: return Failed{script_->failure};
        case PreparationScript::State::Ready:
            return std::unique_ptr<Renderer>(std::make_unique<FakeRenderer>(script_->renderer));
        case PreparationScript::State::Pending: break;
        }
        return Pending{};
    }
    std::optional<Instant> last_loading_frame() const override { return script_->last_loading_frame; }

private:
    std::shared_ptr<PreparationScript> script_;
};

// The factory's side of the test: what it gives and what it was given.
struct FakeRenderers {
    std::shared_ptr<PreparationScript> preparation = std::make_shared<PreparationScript>();
    std::optional<RendererError> svg_error;
    std::optional<RendererError> message_error;
    std::shared_ptr<RendererRecord> message =
        std::make_shared<RendererRecord>(RendererRecord{"message", {}, {}, {}, {}, {}});
    std::vector<std::string> svg_texts;  // the texts the SVG renderer was started with
    int message_screens = 0;

    RendererFactory factory() {
        return RendererFactory{
            [this](std::string text, std::shared_ptr<window::ClockWindow>,
                   const settings::Settings&) -> Result<std::unique_ptr<Preparation>, RendererError> {
                svg_texts.push_back(std::move(text));
                if (svg_error) return Err{*svg_error};
                return std::unique_ptr<Preparation>(std::make_unique<FakePreparation>(preparation));
            },
            [this](std::shared_ptr<window::ClockWindow>) -> Result<std::unique_ptr<Renderer>, RendererError> {
                ++message_screens;
                if (message_error) return Err{*message_error};
                return std::unique_ptr<Renderer>(std::make_unique<FakeRenderer>(message));
            },
        };
    }
};

}  // namespace morvelant::core::view::testing
