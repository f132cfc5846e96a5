/*
 * Drives a view from creation through preparation to its drawn frames, using fake renderers and
 * clocks that move only when a test advances them. The view gets callbacks that read the fixture's
 * shared clock and renderer records, so a test can change the script or the time after creation
 * and see the effect at the next redraw. Each redraw either polls a pending preparation or decides
 * whether a frame is due, and the records then show what reached the renderer. Log captures check
 * the messages that go with these steps.
 */
#include "view/view.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "fake_renderers.h"
#include "log/log.h"
#include "window/fake_event_loop.h"

namespace morvelant::core::view {
namespace {

using namespace testing;
using window::PixelSize;
namespace fs = std::filesystem;

// A new fake window on each call, so no window state passes from one view to another.
std::shared_ptr<window::ClockWindow> a_window() {
    return std::make_shared<window::testing::FakeWindow>(window::WindowId{1}, window::WindowAttributes{});
}

FaceSource text_face(std::string text = "<svg/>") {
    return FaceSource{FaceSource::Text{std::move(text)}, FaceFormat::Svg};
}

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Local time as UTC, so the shown hours are known.
        const char* tz = getenv("TZ");
        // Copied into a string before setenv runs, since that call may invalidate the pointer
        // getenv returned.
        saved_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "UTC", 1);
    }
    void TearDown() override {
        if (saved_tz_) {
            setenv("TZ", saved_tz_->c_str(), 1);
        } else {
            // An unset TZ has to be removed again: setting it to an empty string would select UTC
            // instead of the system's zone.
            unsetenv("TZ");
        }
    }

    // Gives nullptr after a non-fatal failure, so a test that goes on to use the view should
    // assert it first. The factory's callbacks point into the fixture's renderers member, which
    // outlives a view held by the test body.
    std::unique_ptr<View> make(const FaceSource& source = text_face()) {
        auto made = View::create(source, a_window(), {}, 1000, renderers.factory(), clock.clocks());
        EXPECT_TRUE(made) << (made ? "" : made.error().message);
        return made ? std::move(*made) : nullptr;
    }

    ManualClocks clock;
    FakeRenderers renderers;
    std::optional<std::string> saved_tz_;
};

// Sources that cannot be drawn are refused before the SVG factory is called, which the empty
// svg_texts proves. A missing file and a directory given as the face fail with the same prefix.
// Only the beginning of the message is compared, as the reason after the colon can differ between
// systems.
TEST_F(ViewTest, CreateSvgViewReadsTheFaceOrRefusesWhatIsNotDrawn) {
    // The process id keeps test processes running at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("view_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path face = dir / "face.svg";
    // The temporary stream closes at the end of this statement, so the text is on disk before any
    // row reads it.
    std::ofstream(face) << "<svg id='from-file'/>";

    struct Case {
        FaceSource source;
        std::optional<std::string> error;  // none: the text given to the renderer
        std::string text;
    } cases[] = {
        {text_face("<svg id='given'/>"), std::nullopt, "<svg id='given'/>"},
        {FaceSource{FaceSource::Path{face.string()}, FaceFormat::Svg}, std::nullopt, "<svg id='from-file'/>"},
        {FaceSource{FaceSource::Path{(dir / "none.svg").string()}, FaceFormat::Svg}, "Failed to load SVG: ", ""},
        {FaceSource{FaceSource::Path{dir.string()}, FaceFormat::Svg}, "Failed to load SVG: ", ""},
        {FaceSource{FaceSource::Path{"movie.swf"}, FaceFormat::Swf}, "SWF support requires the `swf` feature", ""},
        {FaceSource{FaceSource::Path{"a.json"}, FaceFormat::Lottie}, "Lottie format not yet implemented", ""},
        {FaceSource{FaceSource::Text{"x"}, FaceFormat::Native}, "A native face is created before this point", ""},
        {FaceSource{FaceSource::Bytes{{'<', 's'}}, FaceFormat::Svg}, "SVG content cannot be loaded from raw bytes", ""},
    };
    for (const auto& c : cases) {
        // The rows share one record; without clearing it, the size checks would count texts from
        // earlier rows.
        renderers.svg_texts.clear();
        auto made = create_svg_view(c.source, a_window(), {}, renderers.factory().svg);
        if (c.error) {
            ASSERT_FALSE(made) << *c.error;
            EXPECT_EQ(made.error().kind, RendererError::Kind::Other);
            EXPECT_TRUE(made.error().message.starts_with(*c.error)) << made.error().message;
            EXPECT_TRUE(renderers.svg_texts.empty());
        } else {
            ASSERT_TRUE(made) << made.error().message;
            ASSERT_EQ(renderers.svg_texts.size(), 1u);
            EXPECT_EQ(renderers.svg_texts[0], c.text);
        }
    }
    fs::remove_all(dir);
}

// Only the NoGpu kind leads to the message screen. Its renderer is ready at once, so nothing is
// being prepared and the first redraw already draws. The clock stands still between the two
// redraws, so no tick falls due for the second.
TEST_F(ViewTest, WithoutAGpuTheMessageScreenTakesTheClocksPlace) {
    renderers.svg_error = RendererError{RendererError::Kind::NoGpu, "no adapter"};
    log::Capture capture(log::parse_filter("error"));
    auto view = make();
    ASSERT_TRUE(view);
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"No GPU, showing a message instead of the clock: no adapter"});
    EXPECT_EQ(renderers.message_screens, 1);
    EXPECT_FALSE(view->preparing());
    ASSERT_TRUE(view->redraw());
    EXPECT_EQ(renderers.message->frames.size(), 1u);
    // Drawn once per clock step, not on every redraw.
    ASSERT_TRUE(view->redraw());
    EXPECT_EQ(renderers.message->frames.size(), 1u);
}

TEST_F(ViewTest, OtherFailuresAndAMessageScreenWithoutSurfaceAreReturned) {
    renderers.svg_error = RendererError{RendererError::Kind::Other, "Errors in the clock metadata:"};
    // Calls View::create directly, because make() would record the expected error as a test
    // failure.
    auto failed = View::create(text_face(), a_window(), {}, 1000, renderers.factory(), clock.clocks());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "Errors in the clock metadata:");
    EXPECT_EQ(renderers.message_screens, 0);

    renderers.svg_error = RendererError{RendererError::Kind::NoGpu, "no adapter"};
    renderers.message_error = RendererError{RendererError::Kind::Other, "Failed to create the drawing surface: x"};
    log::Capture capture(log::parse_filter("off"));
    auto no_surface = View::create(text_face(), a_window(), {}, 1000, renderers.factory(), clock.clocks());
    ASSERT_FALSE(no_surface);
    // When the message screen fails too, its own error is returned in place of the "no adapter"
    // that led to it.
    EXPECT_EQ(no_surface.error().kind, RendererError::Kind::Other);
    EXPECT_EQ(no_surface.error().message, "Failed to create the drawing surface: x");
}

// A redraw polls once while the preparation is pending, and succeeds without drawing. Sizes
// arriving meanwhile replace each other, so the renderer gets only 1024 by 768. The redraw that
// finds the preparation ready also draws the first frame, at 300 ms of starting wall time plus the
// 250 ms advanced, hence 550.
TEST_F(ViewTest, PollsThePreparationThenAppliesTheLastPendingSizeOnceBeforeTheFirstFrame) {
    auto view = make();
    ASSERT_TRUE(view->preparing());
    ASSERT_TRUE(view->redraw());
    EXPECT_EQ(renderers.preparation->polls, 1);
    view->resize({640, 480});
    view->resize({1024, 768});
    renderers.preparation->last_loading_frame = T0 + 16ms;
    EXPECT_EQ(view->last_loading_frame(), T0 + 16ms);

    clock.advance(250ms);
    // The info level leaves out the debug record of the time shown, so the first-frame message
    // stands alone.
    log::Capture capture(log::parse_filter("morvelant_core::view=info"));
    renderers.preparation->state = PreparationScript::State::Ready;
    ASSERT_TRUE(view->redraw());
    EXPECT_FALSE(view->preparing());
    const auto& svg = *renderers.preparation->renderer;
    EXPECT_EQ(svg.resizes, (std::vector<PixelSize>{{1024, 768}}));
    ASSERT_EQ(svg.frames.size(), 1u);
    EXPECT_EQ(svg.frames[0], (ClockTime{12, 0, 0, 550}));
    EXPECT_EQ(svg.brightness, std::vector<float>{1.0f});
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"First frame rendered 250ms after start"});
    EXPECT_TRUE(view->first_frame_done());

    // Sizes now go straight to the renderer.
    view->resize({800, 600});
    EXPECT_EQ(svg.resizes.back(), (PixelSize{800, 600}));
    // Two redraws made two polls; resizing and asking for the last loading frame made none.
    EXPECT_EQ(renderers.preparation->polls, 2);
}

// The duration is read after render_frame returns: 100 ms of waiting plus 40 ms of drawing give
// 140. The forced second frame advances the clock again but must not log another start-up time.
TEST_F(ViewTest, TheStartUpTimeIncludesTheDrawingOfTheFirstFrame) {
    renderers.preparation->state = PreparationScript::State::Ready;
    auto view = make();
    clock.advance(100ms);
    // Drawing and presenting take 40 ms of the monotonic clock.
    renderers.preparation->renderer->while_drawing = [this] { clock.advance(40ms); };
    log::Capture capture(log::parse_filter("morvelant_core::view=info"));
    ASSERT_TRUE(view->redraw());
    ASSERT_TRUE(view->redraw(true));
    EXPECT_EQ(renderers.preparation->renderer->frames.size(), 2u);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"First frame rendered 140ms after start"});
}

// The error is returned by the redraw that meets it, and only there. Afterwards the view has no
// renderer: resizing is harmless, even a forced redraw succeeds, the preparation is not polled
// again and no wake is requested.
TEST_F(ViewTest, AFailedPreparationIsLoggedReturnedAndLeavesNothingToDraw) {
    auto view = make();
    renderers.preparation->state = PreparationScript::State::Failed;
    renderers.preparation->failure = "Renderer preparation panicked";
    log::Capture capture(log::parse_filter("error"));
    const Status failed = view->redraw();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Renderer preparation panicked");
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"Renderer preparation failed: Renderer preparation panicked"});
    EXPECT_FALSE(view->preparing());
    view->resize({10, 10});
    EXPECT_TRUE(view->redraw(true));
    EXPECT_EQ(renderers.preparation->polls, 1);
    EXPECT_FALSE(view->next_wake());
}

// Follows one view through the three causes of a frame. Only a tick moves the next tick; an
// exposed window or a renderer's deadline draws in between and leaves it where it was. The tick
// aims 5 ms past the full second, so from .300 it is 705 ms away and the one after it is at 1705
// ms.
TEST_F(ViewTest, FramesOnTheTicksAndDeadlinesAndWhenTheWindowLostItsPicture) {
    renderers.preparation->state = PreparationScript::State::Ready;
    auto view = make();
    log::Capture capture(log::parse_filter("morvelant_core::view=debug"));
    ASSERT_TRUE(view->redraw());
    const auto& svg = *renderers.preparation->renderer;
    ASSERT_EQ(svg.frames.size(), 1u);
    // 12:00:00.300 on the wall clock: the tick falls at 12:00:01.005.
    EXPECT_EQ(view->next_tick(), T0 + 705ms);
    // Empty although a tick is pending: next_wake() reports only wakes needed besides the tick,
    // which next_tick() gives.
    EXPECT_FALSE(view->next_wake());
    // The time is logged before the first-frame message, which this filter also lets through.
    EXPECT_EQ(capture.messages().front(), "Time: 12:00:00");

    clock.advance(700ms);
    ASSERT_TRUE(view->redraw());
    EXPECT_EQ(svg.frames.size(), 1u);  // not due
    ASSERT_TRUE(view->redraw(true));
    EXPECT_EQ(svg.frames.size(), 2u);  // exposed: drawn at once
    EXPECT_EQ(view->next_tick(), T0 + 705ms);
    clock.advance(5ms);
    ASSERT_TRUE(view->redraw());
    ASSERT_EQ(svg.frames.size(), 3u);
    EXPECT_EQ(svg.frames.back(), (ClockTime{12, 0, 1, 5}));
    EXPECT_EQ(view->next_tick(), T0 + 1705ms);

    // A renderer's deadline wakes the view before the tick.
    renderers.preparation->renderer->deadline = T0 + 721ms;
    // 721 ms is 16 ms after the tick just drawn, so the advance below lands exactly on the
    // deadline, which already counts as due.
    EXPECT_EQ(view->next_wake(), T0 + 721ms);
    clock.advance(16ms);
    ASSERT_TRUE(view->redraw());
    EXPECT_EQ(svg.frames.size(), 4u);
    EXPECT_EQ(view->next_tick(), T0 + 1705ms);
}

// The clock is never advanced, so a face paced by ticks would draw only once here; three frames
// show that a native face is not held back. The SVG factory is not asked at all.
TEST_F(ViewTest, ANativeFaceIsMadeByItsFactoryAndDrawnOnEveryRedraw) {
    struct Factory final : NativeFaceFactory {
        std::shared_ptr<RendererRecord> record = std::make_shared<RendererRecord>();
        Result<std::unique_ptr<Renderer>, RendererError> create(std::shared_ptr<window::ClockWindow>,
                                                                const settings::Settings&) const override {
            return std::unique_ptr<Renderer>(std::make_unique<FakeRenderer>(record));
        }
    };
    auto factory = std::make_shared<Factory>();
    auto view = make(FaceSource{FaceSource::Native{factory}, FaceFormat::Native});
    ASSERT_TRUE(view);
    EXPECT_TRUE(renderers.svg_texts.empty());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(view->redraw());
    EXPECT_EQ(factory->record->frames.size(), 3u);
}

// Time elapsed since start_simulated_clock() is added to the fixed time, so the call must come
// before the advance. 23:59:59.500 plus 1200 ms wraps past midnight to 00:00:00.700, whatever the
// wall clock says.
TEST_F(ViewTest, ASimulatedClockRunsFromItsFixedTime) {
    renderers.preparation->state = PreparationScript::State::Ready;
    auto view = make();
    view->start_simulated_clock({23, 59, 59, 500});
    clock.advance(1200ms);
    ASSERT_TRUE(view->redraw());
    EXPECT_EQ(renderers.preparation->renderer->frames.back(), (ClockTime{0, 0, 0, 700}));
}

}  // namespace
}  // namespace morvelant::core::view
