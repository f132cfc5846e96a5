#include "view/pacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace morvelant::core::view {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// An arbitrary monotonic origin, far from zero like a real one.
const Instant T0 = Instant{} + 1000h;

// 2024-03-10 12:00:00 UTC plus the given offset.
WallTime wall_at(nanoseconds since_noon) {
    return WallTime{
        duration_cast<WallTime::duration>(sys_days{2024y / March / 10}.time_since_epoch() + 12h + since_noon)};
}

TEST(NextTick, FiveMillisecondsAfterTheNextMultipleOfTheInterval) {
    struct Case {
        nanoseconds wall;
        std::uint64_t interval;
        milliseconds after;
    } cases[] = {
        {300ms, 1000, 705ms},       {0ms, 1000, 1005ms},  // exactly at a multiple: a whole interval away
        {999ms + 999us, 1000, 6ms}, {300ms, 0, 6ms},      // 0 counts as 1 ms
        {30s, 60000, 30005ms},      {250ms, 100, 55ms},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_tick(T0, wall_at(c.wall), c.interval) - T0, c.after) << c.wall.count() << " " << c.interval;
    }
    // A wall clock before 1970 counts as 0.
    EXPECT_EQ(next_tick(T0, WallTime{} - 1500ms, 1000) - T0, 1005ms);
    // An interval no clock can reach saturates instead of wrapping.
    EXPECT_EQ(next_tick(T0, wall_at(0ms), UINT64_MAX), Instant::max());
    EXPECT_EQ(next_tick(T0, wall_at(1ms), UINT64_MAX), Instant::max());
}

TEST(SimulatedTime, RunsOnFromTheFixedTimeAndWrapsAtMidnight) {
    struct Case {
        ClockTime fixed;
        nanoseconds elapsed;
        ClockTime shown;
    } cases[] = {
        {{23, 59, 59, 500}, 1200ms, {0, 0, 0, 700}},
        {{12, 0, 0, 0}, 0ns, {12, 0, 0, 0}},
        {{12, 0, 0, 0}, -5s, {12, 0, 0, 0}},
        {{12, 0, 0, 0}, 999'999ns, {12, 0, 0, 0}},  // whole milliseconds only
        {{7, 5, 9, 1}, 3 * 24h + 1ms, {7, 5, 9, 2}},
        {{0, 0, 0, 0}, nanoseconds::max(), {23, 47, 16, 854}},
    };
    for (const auto& c : cases) EXPECT_EQ(simulated_time(c.fixed, c.elapsed), c.shown) << c.elapsed.count();
}

// Sets TZ for one test and puts the old value back.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
    }
    ~ZoneScope() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST(LocalClockTime, TheSystemZoneAsItIsNow) {
    const WallTime wall = wall_at(-4h - 54min - 51s + 123456789ns);  // 07:05:09.123456789 UTC
    ZoneScope zone("UTC0");
    EXPECT_EQ(local_clock_time(wall), (ClockTime{7, 5, 9, 123}));
    // A zone changed while running counts at the next frame.
    ::setenv("TZ", "IST-5:30", 1);
    EXPECT_EQ(local_clock_time(wall), (ClockTime{12, 35, 9, 123}));
    ::setenv("TZ", "UTC0", 1);
    EXPECT_EQ(local_clock_time(WallTime{} - 750ms), (ClockTime{23, 59, 59, 250}));
    EXPECT_EQ(local_clock_time(wall_at(999ms + 999999ns)).millisecond, 999u);
}

TEST(BrightnessFade, JumpsOnTheFirstFrameThenFadesOverOneSecond) {
    BrightnessFade fade;
    EXPECT_EQ(fade.value_at(T0), 1.0f);
    EXPECT_EQ(fade.retarget(0.3f, T0), 0.3f);  // no fade on the first frame
    EXPECT_EQ(fade.value_at(T0 + 10s), 0.3f);

    EXPECT_EQ(fade.retarget(1.0f, T0 + 10s), 0.3f);  // starts where it stood
    EXPECT_FLOAT_EQ(fade.value_at(T0 + 10s + 500ms), 0.65f);
    EXPECT_FLOAT_EQ(fade.retarget(1.0f, T0 + 10s + 500ms), 0.65f);  // same target: goes on
    EXPECT_EQ(fade.value_at(T0 + 11s), 1.0f);
    EXPECT_EQ(fade.value_at(T0 + 5s), 0.3f);  // a clock reading before the start

    // A new target half-way fades from the value reached, over a whole second.
    fade.retarget(0.0f, T0 + 20s);
    EXPECT_FLOAT_EQ(fade.retarget(1.0f, T0 + 20s + 250ms), 0.75f);
    EXPECT_FLOAT_EQ(fade.value_at(T0 + 20s + 750ms), 0.875f);
    EXPECT_EQ(fade.value_at(T0 + 21s + 250ms), 1.0f);
}

TEST(FrameDue, ReasonsInOrder) {
    Pacing p = Pacing::start(T0, 1000, false);
    p.first_frame_done = true;
    p.next_tick = T0 + 1s;
    const auto due = [&](Instant now, std::optional<Instant> deadline, float brightness) {
        return frame_due(p, now, deadline, brightness);
    };
    EXPECT_EQ(due(T0, std::nullopt, 1.0f), FrameDue::None);
    EXPECT_EQ(due(T0 + 1s, std::nullopt, 1.0f), FrameDue::Tick);
    EXPECT_EQ(due(T0 + 1s, T0, 1.0f), FrameDue::Tick);
    EXPECT_EQ(due(T0, T0 + 16ms, 1.0f), FrameDue::None);
    EXPECT_EQ(due(T0 + 16ms, T0 + 16ms, 1.0f), FrameDue::Refresh);
    EXPECT_EQ(due(T0, std::nullopt, 0.99f), FrameDue::Refresh);
    EXPECT_EQ(due(T0, std::nullopt, std::nanf("")), FrameDue::Refresh);
    p.draw_every_redraw = true;
    EXPECT_EQ(due(T0, std::nullopt, 1.0f), FrameDue::Tick);
    p.draw_every_redraw = false;
    p.first_frame_done = false;
    EXPECT_EQ(due(T0, std::nullopt, 1.0f), FrameDue::Tick);
}

TEST(PlanFrame, FirstFrameAtOnceThenOnTicksAndDeadlines) {
    const NightSettings off{};
    Pacing p = Pacing::start(T0, 1000, false);
    const auto first = plan_frame(p, T0 + 40ms, wall_at(300ms), std::nullopt, off);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->first_frame);
    EXPECT_EQ(first->brightness, 1.0f);
    EXPECT_EQ(p.next_tick, T0 + 40ms + 705ms);
    EXPECT_EQ(p.last_frame, T0 + 40ms);

    EXPECT_FALSE(plan_frame(p, T0 + 500ms, wall_at(760ms), std::nullopt, off));
    // A deadline draws without moving the tick.
    const auto animated = plan_frame(p, T0 + 520ms, wall_at(780ms), T0 + 510ms, off);
    ASSERT_TRUE(animated);
    EXPECT_FALSE(animated->first_frame);
    EXPECT_EQ(p.next_tick, T0 + 745ms);
    EXPECT_EQ(p.last_frame, T0 + 520ms);
    // The tick: 5 ms after the second turned on the wall clock.
    const auto ticked = plan_frame(p, T0 + 745ms, wall_at(1005ms), std::nullopt, off);
    ASSERT_TRUE(ticked);
    EXPECT_EQ(p.next_tick, T0 + 745ms + 1000ms);
    // A window that lost its picture is drawn at once; the tick stays.
    const auto forced = plan_frame(p, T0 + 900ms, wall_at(1160ms), std::nullopt, off, true);
    ASSERT_TRUE(forced);
    EXPECT_EQ(p.next_tick, T0 + 1745ms);
    EXPECT_EQ(p.last_frame, T0 + 900ms);
}

TEST(PlanFrame, SimulatedClockRunsFromItsFixedTime) {
    Pacing p = Pacing::start(T0, 1000, false);
    p.simulate_from({23, 59, 59, 500}, T0);
    EXPECT_EQ(plan_frame(p, T0, wall_at(0ms), std::nullopt, {})->time, (ClockTime{23, 59, 59, 500}));
    EXPECT_EQ(plan_frame(p, T0 + 1200ms, wall_at(0ms), std::nullopt, {})->time, (ClockTime{0, 0, 0, 700}));
    // A monotonic reading before the reference adds nothing.
    p.next_tick = T0;
    EXPECT_EQ(plan_frame(p, T0 + 1s, wall_at(0ms), std::nullopt, {})->time, (ClockTime{0, 0, 0, 700}));
}

TEST(PlanFrame, NightFallsWithAOneSecondFadeDrawnEvery16ms) {
    const NightSettings schedule{21, 7, 0.3f, NightMode::Schedule};
    Pacing p = Pacing::start(T0, 1000, false);
    p.simulate_from({20, 59, 59, 0}, T0);
    ASSERT_EQ(plan_frame(p, T0, wall_at(0ms), std::nullopt, schedule)->brightness, 1.0f);
    EXPECT_EQ(next_wake(p, T0 + 1ms, std::nullopt), std::nullopt);  // nothing moves: wait for the tick

    // 21:00:00: the target drops; the frame still shows where the fade stands.
    const Instant nine = T0 + 1s;
    p.next_tick = nine;
    const auto night = plan_frame(p, nine, wall_at(0ms), std::nullopt, schedule);
    ASSERT_TRUE(night);
    EXPECT_EQ(night->time.hour, 21u);
    EXPECT_EQ(night->brightness, 1.0f);
    // While it fades, frames follow each other 16 ms apart, or sooner for a deadline.
    EXPECT_EQ(next_wake(p, nine + 1ms, std::nullopt), nine + 16ms);
    EXPECT_EQ(next_wake(p, nine + 1ms, nine + 5ms), nine + 5ms);
    EXPECT_EQ(next_wake(p, nine + 1ms, nine + 50ms), nine + 16ms);
    const auto moving = plan_frame(p, nine + 16ms, wall_at(0ms), std::nullopt, schedule);
    ASSERT_TRUE(moving);
    EXPECT_FLOAT_EQ(moving->brightness, 1.0f - 0.7f * 0.016f);
    EXPECT_EQ(p.next_tick, nine + 1s + 5ms);  // a moving brightness leaves the tick alone
    const auto settled = plan_frame(p, nine + 1s, wall_at(0ms), std::nullopt, schedule);
    ASSERT_TRUE(settled);
    EXPECT_FLOAT_EQ(settled->brightness, 0.3f);
    EXPECT_EQ(next_wake(p, nine + 1s + 1ms, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace morvelant::core::view
