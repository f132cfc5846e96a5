// The application on the real event loop with the real clock renderer, its
// clocks held still by the test: the loop's waits end only at the instants it
// is given or when something wakes it, so what is drawn between two ticks is
// what a worker's end brought.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "../view/fake_renderers.h"
#include "app/app.h"
#include "log/log.h"
#include "platform/sdl_event_loop.h"

namespace morvelant::core::app {
namespace {

using namespace std::chrono_literals;
using view::testing::ManualClocks;

// A rule and a tint that change with every minute.
constexpr std::string_view MINUTE_FACE =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300" viewBox="0 0 400 300">
  <rect width="400" height="300" fill="#202020"/>
  <rect id="panel" x="20" y="20" width="360" height="160" fill="#00ff00"/>
  <circle id="dot" cx="200" cy="240" r="40" fill="#ffffff"/>
  <metadata><morvelant>
    <show id="dot" value="$minute % 2 == 0"/>
    <tint id="panel" from="#00ff00" value="mix(#ff0000, #0000ff, $minute / 59.0)"/>
  </morvelant></metadata>
</svg>)svg";

class AppOnTheLoop : public ::testing::Test {
protected:
    void SetUp() override {
        // Held where the steady clock stands, as in a real run.
        *clock.now = std::chrono::steady_clock::now();
        auto made = platform::EventLoop::create({.clock = [now = clock.now] { return *now; }});
        ASSERT_TRUE(made.ok()) << made.error();
        loop = std::move(made).value();
        // A clock that ticks once a minute: its loop sleeps a minute between ticks,
        // so what is drawn sooner was brought by a wake-up.
        app = App::new_from_svg(std::string(MINUTE_FACE), 60'000, view::standard_renderers(clock.clocks()),
                                clock.clocks());
    }

    // Passes of the loop until `done` holds; a real deadline guards a hang only.
    // The last pass's wait for the next one, as the loop computed it.
    int pump_until(const std::function<bool()>& done) {
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        int next_wait = -1;
        while (!done() && std::chrono::steady_clock::now() < give_up) {
            auto pass = loop->pump(*app, -1);
            EXPECT_TRUE(pass.ok());
            if (!pass.ok() || pass->stopped) break;
            next_wait = pass->next_timeout_ms;
        }
        EXPECT_TRUE(done());
        return next_wait;
    }
    bool logged(std::string_view prefix) const {
        const auto lines = capture.messages();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    }
    // The wait the loop would make now.
    int next_wait() {
        auto pass = loop->pump(*app, 0);
        EXPECT_TRUE(pass.ok());
        return pass.ok() ? pass->next_timeout_ms : -2;
    }

    log::Capture capture{log::parse_filter("morvelant_core=info")};
    ManualClocks clock;
    std::unique_ptr<platform::EventLoop> loop;
    std::unique_ptr<App> app;
};

TEST_F(AppOnTheLoop, WhatAJobFinishesBetweenTicksIsDrawnBeforeTheNextAndAnIdleClockWakesOnItsTicks) {
    // The time stands still: the loading frames never fall due.
    pump_until([&] { return app->view() && app->view()->first_frame_done(); });
    // 12:00:00.300: the next tick is 5 ms past the next minute. The full-size
    // layers' job ends long before that and is drawn at once.
    pump_until([&] { return logged("Full size background ready"); });
    EXPECT_EQ(next_wait(), 59'705);

    // 12:01:00.005: the style changes, and its job starts with the tick's frame.
    clock.advance(59'705ms);
    pump_until([&] { return logged("The style of the clock changed"); });
    // Still 12:01:00.005: drawn without waiting for 12:02.
    pump_until([&] { return logged("New style drawn in"); });
    EXPECT_EQ(next_wait(), 60'000);
}

}  // namespace
}  // namespace morvelant::core::app
