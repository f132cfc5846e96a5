/*
 * Drives App through a fake event loop, with a window, renderers and clock that the tests control.
 * A test usually makes an app, sets its public fields, resumes it to create the window and draw
 * the first frame, then sends events or calls before_wait. Results are read back from counters and
 * records in the fakes: stop and redraw requests, the wake time, frames, resizes and polls. Time
 * moves only through clock.advance, so each wake time is an exact offset from T0.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include "../view/fake_renderers.h"
#include "log/log.h"
#include "window/fake_event_loop.h"

namespace morvelant::core::app {
namespace {

using namespace view::testing;
using view::RendererError;
using window::PixelSize;
using window::WindowEvent;
using window::testing::FakeEventLoop;
using window::testing::FakeWindow;
namespace ev = window::event;

// The app gets its renderers and clocks from this fixture, so a test can change renderers or clock
// to steer an app that already exists. GoogleTest builds a new fixture for each test, so scripts
// and counters do not carry over from one to the next.
class AppTest : public ::testing::Test {
protected:
    std::unique_ptr<App> make() { return App::new_from_svg("<svg/>", 1000, renderers.factory(), clock.clocks()); }
    // Made and resumed: the window made, the first frame drawn.
    std::unique_ptr<App> running(bool fullscreen_run) {
        auto app = make();
        // Both fields are set before the resume, because the window is made and the first frame
        // drawn inside it.
        app->fullscreen = fullscreen_run;
        app->exit_on_input = fullscreen_run;
        loop.resume(*app);
        return app;
    }
    FakeWindow& window() const { return *loop.window(); }
    std::vector<std::string> messages_of(App& app, const WindowEvent& event) {
        log::Capture capture(log::parse_filter("morvelant_core::app=info"));
        loop.send(app, event);
        return capture.messages();
    }

    ManualClocks clock;
    FakeRenderers renderers;
    FakeEventLoop loop;
};

TEST_F(AppTest, MadeFromTheBuiltInTextOrAFilePath) {
    log::Capture capture(log::parse_filter("info"));
    auto app = make();
    // Three records are expected, the last of them empty. The capture is opened before make()
    // because these lines are logged while the app is being constructed.
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Detected format: SVG Clock (metadata-driven)",
                                                            "Update interval: 1000 ms", ""}));
    EXPECT_FALSE(app->view());
    EXPECT_FALSE(app->window_shown());

    // The extension is matched whatever its case, so .SVG is accepted as .svg is. A refused path
    // gives no app but a message that quotes the path and lists the supported extensions.
    EXPECT_TRUE(App::new_from_path("Clock.SVG", 1000, renderers.factory(), clock.clocks()));
    auto refused = App::new_from_path("notes.txt", 1000, renderers.factory(), clock.clocks());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Unsupported file format: notes.txt. Supported: .svg, .swf, .json");
}

TEST_F(AppTest, TheWindowIsMadeHiddenForItsModeAndShownAfterTheFirstFrame) {
    struct Case {
        bool fullscreen;
        std::optional<PreviewParent> parent;
        window::WindowAttributes expected;
    } cases[] = {
        {false, std::nullopt, {}},
        {true, std::nullopt, {}},
        {false,
         PreviewParent{0x2a00007, 152, 112},
         {"Morvelant", {152, 112}, false, false, true, true, window::Position{0, 0}, 0x2a00007}},
        // A null parent handle opens a window of its own.
        {false, PreviewParent{0, 152, 112}, {}},
    };
    // Each case has its own loop, so windows and stop requests are counted from zero. The mode and
    // the parent are set between make and resume, since the resume reads them to build the window
    // attributes.
    for (const auto& c : cases) {
        FakeEventLoop fresh;
        auto app = make();
        app->fullscreen = c.fullscreen;
        app->preview_parent = c.parent;
        fresh.resume(*app);
        ASSERT_EQ(fresh.windows.size(), 1u);
        const FakeWindow& made = *fresh.window();
        const auto& a = made.attributes;
        EXPECT_EQ(a.title, c.expected.title);
        EXPECT_EQ(a.size, c.expected.size);
        // The attributes record the window as it was asked for, hidden; the window's own visible
        // flag, checked further down, has changed by the end of the same resume, once the first
        // frame is drawn.
        EXPECT_FALSE(a.visible);
        EXPECT_EQ(a.decorated, c.expected.decorated);
        EXPECT_EQ(a.physical_size, c.expected.physical_size);
        EXPECT_EQ(a.position, c.expected.position);
        EXPECT_EQ(a.parent, c.expected.parent);
        // Full screen is looked up on the window and not in the attributes: the full-screen row
        // expects the same default attributes as the plain one.
        EXPECT_EQ(made.fullscreen, c.fullscreen);
        EXPECT_TRUE(made.visible);
        EXPECT_TRUE(app->window_shown());
        EXPECT_EQ(made.redraw_requests, 1);
        EXPECT_EQ(fresh.stop_requests, 0);
        // Only the first resume makes a window.
        fresh.resume(*app);
        EXPECT_EQ(fresh.windows.size(), 1u);
    }
}

// No view is built when there is no window to draw in. The error text is logged once and also kept
// in window_failure, so the caller can tell this ending from a normal stop.
TEST_F(AppTest, AWindowThatCannotBeMadeEndsTheRunAsAFailure) {
    loop.create_error = "Cannot create the window: no display";
    auto app = make();
    log::Capture capture(log::parse_filter("error"));
    loop.resume(*app);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Cannot create the window: no display"});
    EXPECT_EQ(loop.stop_requests, 1);
    EXPECT_EQ(app->window_failure(), "Cannot create the window: no display");
    EXPECT_FALSE(app->view());
}

// Here the window already exists when the renderer fails, so one window is counted but it stays
// hidden. window_failure stays empty, which keeps this case apart from a window that could not be
// made.
TEST_F(AppTest, AFailedViewNeverShowsTheWindow) {
    renderers.svg_error = RendererError{RendererError::Kind::Other, "Failed to load SVG: No such file or directory"};
    auto app = make();
    log::Capture capture(log::parse_filter("error"));
    loop.resume(*app);
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"Renderer creation failed: Failed to load SVG: No such file or directory"});
    EXPECT_EQ(loop.stop_requests, 1);
    ASSERT_EQ(loop.windows.size(), 1u);
    EXPECT_FALSE(window().visible);
    EXPECT_FALSE(app->view());
    EXPECT_FALSE(app->window_failure());
}

TEST_F(AppTest, AFirstFrameThatFailsKeepsTheWindowHiddenEvenPastThreeSeconds) {
    // The script is set to fail before the resume, so the very first poll of the preparation
    // reports the failure.
    renderers.preparation->state = PreparationScript::State::Failed;
    renderers.preparation->failure = "Renderer preparation panicked";
    log::Capture capture(log::parse_filter("off"));
    auto app = make();
    loop.resume(*app);
    EXPECT_EQ(loop.stop_requests, 1);
    EXPECT_FALSE(window().visible);
    // The loop may still run handlers before it ends: none of them shows it.
    clock.advance(3500ms);
    loop.before_wait(*app);
    loop.send(*app, ev::RedrawRequested{});
    EXPECT_FALSE(window().visible);
    EXPECT_FALSE(app->window_shown());
    // No wake time is left either, so the loop is not kept running for a view that has failed.
    EXPECT_FALSE(loop.wake);
}

TEST_F(AppTest, CloseAndDestroyEndTheRunInEveryMode) {
    for (const bool fullscreen_run : {false, true}) {
        for (const WindowEvent& event : {WindowEvent{ev::CloseRequested{}}, WindowEvent{ev::Destroyed{}}}) {
            // A new loop and app for each of the four combinations keep the expected stop count at
            // exactly one.
            FakeEventLoop fresh;
            auto app = make();
            app->fullscreen = app->exit_on_input = fullscreen_run;
            fresh.resume(*app);
            // Capturing starts after make and resume, so only what the event itself logs is
            // compared.
            log::Capture capture(log::parse_filter("morvelant_core::app=info"));
            fresh.send(*app, event);
            EXPECT_EQ(capture.messages(), std::vector<std::string>{"Window closed"});
            EXPECT_EQ(fresh.stop_requests, 1);
        }
    }
}

// Each event is sent twice, to an app that exits on input and to one that does not. The second
// must neither log nor stop. Releases count as well as presses, for keys and for buttons.
TEST_F(AppTest, InputEndsAFullScreenRunAndNothingElse) {
    struct Case {
        WindowEvent event;
        std::string reason;
    } cases[] = {
        {ev::Key{true, 38}, "key pressed"},
        {ev::Key{false, 38}, "key pressed"},  // a release alone, no press seen
        {ev::Wheel{0, -1}, "mouse or touch input"},
        {ev::Button{true, 1}, "mouse or touch input"},
        {ev::Button{false, 3}, "mouse or touch input"},
        {ev::Touch{ev::Touch::Phase::Started, 5, 5}, "mouse or touch input"},
    };
    for (const auto& c : cases) {
        for (const bool fullscreen_run : {true, false}) {
            FakeEventLoop fresh;
            auto app = make();
            app->fullscreen = app->exit_on_input = fullscreen_run;
            fresh.resume(*app);
            log::Capture capture(log::parse_filter("morvelant_core::app=info"));
            fresh.send(*app, c.event);
            if (fullscreen_run) {
                EXPECT_EQ(capture.messages(), std::vector<std::string>{"Exiting: " + c.reason});
                EXPECT_EQ(fresh.stop_requests, 1);
            } else {
                EXPECT_TRUE(capture.messages().empty());
                EXPECT_EQ(fresh.stop_requests, 0);
            }
        }
    }
}

TEST_F(AppTest, APointerEndsTheRunOnlyMoreThanTenPixelsFromWhereItWasFirstSeen) {
    struct Case {
        double x;
        double y;
        bool ends;
    } cases[] = {{110, 200, false}, {106, 208, false}, {94, 192, false}, {110.01, 200, true}, {107, 208, true}};
    // The distance is the straight line from the first position, and exactly ten is still inside.
    // From (100, 200), the point (106, 208) is 6 and 8 away, so sqrt(36 + 64) = 10 and the run
    // goes on. (107, 208) gives sqrt(49 + 64), about 10.6, and ends it although neither axis alone
    // exceeds ten.
    for (const auto& c : cases) {
        FakeEventLoop fresh;
        auto app = make();
        app->fullscreen = app->exit_on_input = true;
        fresh.resume(*app);
        fresh.send(*app, ev::PointerMoved{100, 200});  // the first move never ends it
        EXPECT_EQ(fresh.stop_requests, 0);
        fresh.send(*app, ev::PointerMoved{c.x, c.y});
        EXPECT_EQ(fresh.stop_requests, c.ends ? 1 : 0) << c.x << "," << c.y;
    }
    // The origin stays where it was first seen.
    auto app = running(true);
    // Each step is 8 pixels, under the limit by itself. The last position is 16 from the origin at
    // 100, so the run ends there; an origin that followed the pointer would never see more than 8.
    loop.send(*app, ev::PointerMoved{100, 100});
    loop.send(*app, ev::PointerMoved{108, 100});
    loop.send(*app, ev::PointerMoved{116, 100});
    EXPECT_EQ(loop.stop_requests, 1);
    // A preview never looks at the pointer.
    FakeEventLoop preview;
    // This app keeps its default fields, with exit_on_input not set, so even a jump of 500 pixels
    // on both axes is ignored.
    auto quiet = make();
    preview.resume(*quiet);
    preview.send(*quiet, ev::PointerMoved{0, 0});
    preview.send(*quiet, ev::PointerMoved{500, 500});
    EXPECT_EQ(preview.stop_requests, 0);
}

TEST_F(AppTest, WhilePreparingTheLoopSleepsUntilTheNextLoadingFrame) {
    auto app = running(true);
    ASSERT_TRUE(app->view()->preparing());
    const int first_requests = window().redraw_requests;
    // The indicator drew at T0: the next frame is due 16 ms later.
    renderers.preparation->last_loading_frame = T0;
    // Now is T0 + 3 ms, 13 ms before the frame is due, so before_wait only sets the wake time and
    // asks for no redraw.
    clock.advance(3ms);
    loop.before_wait(*app);
    EXPECT_EQ(loop.wake, T0 + 16ms);
    EXPECT_EQ(window().redraw_requests, first_requests);
    // This reaches T0 + 16 ms exactly. A due time that equals now counts as reached, so the redraw
    // is requested.
    clock.advance(13ms);
    loop.before_wait(*app);
    EXPECT_EQ(window().redraw_requests, first_requests + 1);
    loop.send(*app, ev::RedrawRequested{});
    // The first poll came from the frame drawn during the resume, the second from this redraw.
    EXPECT_EQ(renderers.preparation->polls, 2);
    // That poll drew no frame (its surface was busy): the loop still sleeps 16 ms.
    loop.before_wait(*app);
    // The last loading frame is still the one at T0, so its due time of T0 + 16 ms is already
    // reached. Counting 16 ms from now instead gives T0 + 32 ms and keeps the loop from spinning
    // while the surface is busy.
    EXPECT_EQ(loop.wake, T0 + 32ms);
    EXPECT_EQ(window().redraw_requests, first_requests + 1);
    renderers.preparation->last_loading_frame = T0 + 20ms;
    loop.before_wait(*app);
    // Once a newer loading frame is recorded, the wait is counted from it again: 20 + 16 = 36 ms.
    EXPECT_EQ(loop.wake, T0 + 36ms);
}

TEST_F(AppTest, AResizeDuringPreparationReachesTheRendererOnceWithTheLastSize) {
    auto app = running(false);
    // No renderer exists yet to take these sizes. Only the latest is kept, so 640 x 480 is
    // replaced and the renderer gets 1280 x 720 once, when the redraw finds it ready.
    loop.send(*app, ev::Resized{{640, 480}});
    loop.send(*app, ev::Resized{{1280, 720}});
    renderers.preparation->state = PreparationScript::State::Ready;
    loop.send(*app, ev::RedrawRequested{});
    EXPECT_EQ(renderers.preparation->renderer->resizes, (std::vector<PixelSize>{{1280, 720}}));
    EXPECT_EQ(renderers.preparation->renderer->frames.size(), 1u);
    // With the renderer in place a resize reaches it directly, without waiting for a redraw.
    loop.send(*app, ev::Resized{{800, 600}});
    EXPECT_EQ(renderers.preparation->renderer->resizes.back(), (PixelSize{800, 600}));
}

TEST_F(AppTest, WithARendererTheLoopWakesForTheDeadlineOrTheNextTick) {
    // Ready is set before the resume, so the first frame already comes from the real renderer and
    // not from the loading indicator.
    renderers.preparation->state = PreparationScript::State::Ready;
    auto app = running(true);
    auto& svg = *renderers.preparation->renderer;
    ASSERT_EQ(svg.frames.size(), 1u);
    const int requests = window().redraw_requests;

    // No deadline: wake at the tick, 705 ms on (12:00:00.300 on the wall clock).
    loop.before_wait(*app);
    // The wall clock starts 300 ms into a second, and 300 + 705 = 1005, so the wake falls 5 ms
    // after the next whole second rather than a full interval after the first frame.
    EXPECT_EQ(loop.wake, T0 + 705ms);
    EXPECT_EQ(window().redraw_requests, requests);
    clock.advance(705ms);
    loop.before_wait(*app);
    // When the tick is due, before_wait asks for a redraw and leaves no wake time; the redraw is
    // what carries the loop on.
    EXPECT_FALSE(loop.wake);
    EXPECT_EQ(window().redraw_requests, requests + 1);
    loop.send(*app, ev::RedrawRequested{});
    EXPECT_EQ(svg.frames.size(), 2u);

    // A deadline comes first.
    svg.deadline = *clock.now + 16ms;
    loop.before_wait(*app);
    EXPECT_EQ(loop.wake, *clock.now + 16ms);
    clock.advance(16ms);
    loop.before_wait(*app);
    EXPECT_EQ(window().redraw_requests, requests + 2);
}

TEST_F(AppTest, AnUncoveredWindowIsDrawnAtOnce) {
    // Unlike the Other kind, NoGpu does not end the run: the view goes on with the message
    // renderer, which draws the first frame.
    renderers.svg_error = RendererError{RendererError::Kind::NoGpu, "no adapter"};
    log::Capture capture(log::parse_filter("off"));
    auto app = running(true);
    ASSERT_EQ(renderers.message->frames.size(), 1u);
    loop.send(*app, ev::RedrawRequested{});
    EXPECT_EQ(renderers.message->frames.size(), 1u);  // not due
    // The clock has not moved since the first frame, so nothing is due. The true flag marks the
    // window as uncovered and forces the draw that the plain request above did not get.
    loop.send(*app, ev::RedrawRequested{true});
    EXPECT_EQ(renderers.message->frames.size(), 2u);
}

TEST_F(AppTest, OnceAStopIsRequestedNothingIsScheduled) {
    auto app = running(true);
    const int requests = window().redraw_requests;
    // The key ends this full-screen run. One second later a frame would be overdue, yet
    // before_wait must neither set a wake time nor request a redraw.
    loop.send(*app, ev::Key{true, 9});
    clock.advance(1s);
    loop.before_wait(*app);
    EXPECT_FALSE(loop.wake);
    EXPECT_EQ(window().redraw_requests, requests);
}

TEST_F(AppTest, AFixedTimeRunsTheViewsSimulatedClock) {
    renderers.preparation->state = PreparationScript::State::Ready;
    auto app = make();
    // The time is set before the resume because the first frame is drawn there, and that frame
    // must already show 9:30 instead of the wall clock's time.
    app->fixed_time = view::ClockTime{9, 30, 0, 0};
    loop.resume(*app);
    EXPECT_EQ(renderers.preparation->renderer->frames.at(0), (view::ClockTime{9, 30, 0, 0}));
}

}  // namespace
}  // namespace morvelant::core::app
