// The real event loop on the test's X server, stepped one pass at a time where
// that shows the rule, run freely where the timing is the point.

#include "platform/sdl_event_loop.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "window/fake_event_loop.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

#include "e2e_support.h"

namespace morvelant::core::platform {
namespace {

using namespace std::chrono_literals;
using window::ActiveEventLoop;
using window::Instant;
using window::WindowEvent;

// A handler whose callbacks the test writes.
struct Scripted final : window::ApplicationHandler {
    std::function<void(ActiveEventLoop&)> on_resume = [](ActiveEventLoop&) {};
    std::function<void(ActiveEventLoop&)> on_wait = [](ActiveEventLoop&) {};
    std::vector<WindowEvent> events;
    int waits = 0;

    void resumed(ActiveEventLoop& loop) override { on_resume(loop); }
    void window_event(ActiveEventLoop&, window::WindowId, const WindowEvent& event) override {
        events.push_back(event);
    }
    void about_to_wait(ActiveEventLoop& loop) override {
        ++waits;
        on_wait(loop);
    }
    int redraws() const {
        int count = 0;
        for (const auto& event : events) {
            count += std::holds_alternative<window::event::RedrawRequested>(event) ? 1 : 0;
        }
        return count;
    }
};

TEST(EventLoop, IsMadeOnTheMainThreadAndOneAtATime) {
    // An X server started without -noreset (xvfb-run's) starts over when its last
    // client leaves, and refuses connections meanwhile: stay connected throughout.
    Display* keep_server = testing::open_test_display();
    ASSERT_TRUE(keep_server);
    auto first = EventLoop::create();
    ASSERT_TRUE(first.ok()) << first.error();
    // Set up for a screensaver: the system's screensaver stays allowed and no input
    // method sits between the keys and the window.
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    EXPECT_FALSE(SDL_IsTextInputActive());

    auto second = EventLoop::create();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "The event loop cannot be created: the window system is already started in this process");
    (*first).reset();

    std::string off_main;
    std::thread([&] {
        auto made = EventLoop::create();
        off_main = made.ok() ? "made" : made.error();
    }).join();
    EXPECT_EQ(off_main, "The event loop cannot be created: it must be made on the main thread");

    auto again = EventLoop::create();
    EXPECT_TRUE(again.ok()) << again.error();
    XCloseDisplay(keep_server);
}

TEST(EventLoop, PutsBackTheXErrorHandlerItFound) {
    // The loop replaces Xlib's handlers while it lives; a test's connection opened
    // before it must keep its trap afterwards, or its next X error ends the process.
    Display* display = testing::open_test_display();
    ASSERT_TRUE(display);
    {
        auto loop = EventLoop::create();
        ASSERT_TRUE(loop.ok()) << loop.error();
        EXPECT_FALSE(testing::x_errors_trapped());
    }
    EXPECT_TRUE(testing::x_errors_trapped());
    const int before = testing::trapped_x_errors();
    XDestroyWindow(display, 0x1fffff0);  // no such window
    XSync(display, False);
    EXPECT_EQ(testing::trapped_x_errors(), before + 1);
    XCloseDisplay(display);
}

TEST(EventLoop, ARedrawRequestIsOneEventAndOnlyTheNextWaitIsSkipped) {
    const Instant now = std::chrono::steady_clock::now();
    auto loop = EventLoop::create({.clock = [now] { return now; }});
    ASSERT_TRUE(loop.ok()) << loop.error();
    Scripted handler;
    std::shared_ptr<window::Window> window;
    handler.on_resume = [&](ActiveEventLoop& active) {
        window = *active.create_window({.size = {320, 200}});
        window->request_redraw();
        window->request_redraw();
    };
    auto pass = (*loop)->pump(handler, 0);
    ASSERT_TRUE(pass.ok());
    EXPECT_EQ(handler.redraws(), 1);
    EXPECT_EQ(pass->next_timeout_ms, -1);  // nothing asked for: wait for events

    handler.on_wait = [&](ActiveEventLoop&) { window->request_redraw(); };
    pass = (*loop)->pump(handler, 0);
    EXPECT_EQ(pass->next_timeout_ms, 0);
    handler.on_wait = [](ActiveEventLoop&) {};
    pass = (*loop)->pump(handler, 0);
    EXPECT_EQ(handler.redraws(), 2);
    const auto* last = std::get_if<window::event::RedrawRequested>(&handler.events.back());
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->exposed);
    EXPECT_EQ(pass->next_timeout_ms, -1);
}

TEST(EventLoop, AWakeUpInstantHoldsForOneWaitOnly) {
    const Instant now = std::chrono::steady_clock::now();
    auto loop = EventLoop::create({.clock = [now] { return now; }});
    ASSERT_TRUE(loop.ok()) << loop.error();
    Scripted handler;
    handler.on_wait = [&](ActiveEventLoop& active) {
        if (handler.waits == 1) {
            active.set_wake_at(now + 1500us);
        }
    };
    auto pass = (*loop)->pump(handler, 0);
    EXPECT_EQ(pass->next_timeout_ms, 2);
    pass = (*loop)->pump(handler, 0);
    EXPECT_EQ(pass->next_timeout_ms, -1);
}

TEST(EventLoop, RunSleepsUntilTheInstantWithoutSpinning) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.ok()) << loop.error();
    const Instant start = std::chrono::steady_clock::now();
    const Instant wake = start + 20ms + 500us;
    Scripted handler;
    // As in a run of the program: SDL waits on the display only while a window exists.
    std::shared_ptr<window::Window> window;
    handler.on_resume = [&](ActiveEventLoop& active) { window = *active.create_window({.size = {64, 48}}); };
    handler.on_wait = [&](ActiveEventLoop& active) {
        if (std::chrono::steady_clock::now() >= wake) {
            active.request_stop();
        } else {
            active.set_wake_at(wake);
        }
    };
    ASSERT_TRUE((*loop)->run(handler).ok());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
    // One wait, then the pass that finds the instant passed; waking short of it
    // and then waiting 0 ms would make many.
    EXPECT_LE(handler.waits, 4);
}

// A worker that finished asks for a redraw from its own thread: the loop wakes
// from a wait whose instant lies a minute away on its clock, and delivers one
// redraw. Left alone, it sleeps to its instant again.
TEST(EventLoop, ARedrawAskedFromAnotherThreadEndsTheWaitAndOnlyThatOne) {
    const Instant now = std::chrono::steady_clock::now();
    auto loop = EventLoop::create({.clock = [now] { return now; }});
    ASSERT_TRUE(loop.ok()) << loop.error();
    Scripted handler;
    std::shared_ptr<window::Window> window;
    Instant wake_at = now + 60s;
    handler.on_resume = [&](ActiveEventLoop& active) { window = *active.create_window({.size = {64, 48}}); };
    handler.on_wait = [&](ActiveEventLoop& active) { active.set_wake_at(wake_at); };
    ASSERT_TRUE((*loop)->pump(handler, 0).ok());
    ASSERT_TRUE(window);
    const std::function<void()> waker = window->redraw_waker();
    ASSERT_TRUE(waker);

    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        std::this_thread::sleep_for(20ms);  // while the loop waits, most likely
        waker();
    });
    while (handler.redraws() == 0 && std::chrono::steady_clock::now() - start < 20s) {
        ASSERT_TRUE((*loop)->pump(handler, -1).ok());
    }
    worker.join();
    EXPECT_EQ(handler.redraws(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

    wake_at = now + 40ms;
    ASSERT_TRUE((*loop)->pump(handler, 0).ok());  // takes the instant
    const auto idle = std::chrono::steady_clock::now();
    const int waits = handler.waits;
    while (std::chrono::steady_clock::now() - idle < 40ms) {
        ASSERT_TRUE((*loop)->pump(handler, -1).ok());
    }
    EXPECT_LE(handler.waits - waits, 2);
    EXPECT_EQ(handler.redraws(), 1);

    // A worker that ends after the window system has gone wakes nothing.
    window.reset();
    (*loop).reset();
    waker();
}

TEST(EventLoop, XEventsItHasNoUseForDoNotWakeIt) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.ok()) << loop.error();
    Scripted handler;
    std::shared_ptr<platform::SdlWindow> window;
    handler.on_resume = [&](ActiveEventLoop& active) {
        window = std::dynamic_pointer_cast<platform::SdlWindow>(*active.create_window({.size = {64, 48}}));
    };
    ASSERT_TRUE((*loop)->pump(handler, 0).ok());
    ASSERT_TRUE(window);
    // Another client changes a property of the window 40 times while the loop
    // waits (a window manager does such things all day). Each wake-up would also
    // make SDL send itself a message that wakes the loop once more.
    std::atomic<bool> done = false;
    std::thread other([&, id = static_cast<::Window>(window->native_handle())] {
        Display* display = testing::open_test_display();
        const Atom name = XInternAtom(display, "ZEMBRANT_TEST", False);
        for (int i = 0; i < 40; ++i) {
            XChangeProperty(display, id, name, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&i), 1);
            XSync(display, False);
            std::this_thread::sleep_for(2ms);
        }
        XCloseDisplay(display);
        done = true;
    });
    const int before = handler.waits;
    while (!done) {
        ASSERT_TRUE((*loop)->pump(handler, 250).ok());
    }
    other.join();
    // Fewer passes than events (hundreds when the wake-up messages come back).
    EXPECT_LT(handler.waits - before, 20);
}

TEST(EventLoop, AStopEndsTheRunBeforeTheNextWait) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.ok()) << loop.error();
    Scripted handler;
    handler.on_resume = [](ActiveEventLoop& active) { active.request_stop(); };
    ASSERT_TRUE((*loop)->run(handler).ok());
    EXPECT_EQ(handler.waits, 0);
}

TEST(FakeEventLoop, KeepsTheWakeUpRuleOfTheRealLoop) {
    window::testing::FakeEventLoop loop;
    Scripted handler;
    handler.on_resume = [](ActiveEventLoop& active) {
        auto window = *active.create_window({});
        window->request_redraw();
    };
    handler.on_wait = [&](ActiveEventLoop& active) {
        if (handler.waits == 1) {
            active.set_wake_at(Instant{} + 1s);
        }
    };
    loop.resume(handler);
    ASSERT_TRUE(loop.window());
    EXPECT_EQ(loop.window()->redraw_requests, 1);
    EXPECT_EQ(loop.window()->attributes.size, (window::PixelSize{800, 600}));
    loop.before_wait(handler);
    EXPECT_TRUE(loop.wake);
    loop.before_wait(handler);
    EXPECT_FALSE(loop.wake);
}

}  // namespace
}  // namespace morvelant::core::platform
