#pragma once
// When the view draws and what it shows: the next time tick on the wall clock,
// the real or simulated time of day, the one-second brightness fade towards the
// night target, and the rules for a due frame and the next wake-up. Pure: every
// instant comes in as an argument, so tests control time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "metadata/formula/formula.h"
#include "view/night.h"

namespace morvelant::core::view {

using metadata::formula::ClockTime;
using Instant = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// The two clocks the view reads; tests replace them.
struct Clocks {
    std::function<Instant()> monotonic = [] { return std::chrono::steady_clock::now(); };
    std::function<WallTime()> wall = [] { return std::chrono::system_clock::now(); };
};

// 5 ms after the next whole multiple of the interval (0 counts as 1) on the wall
// clock; a whole interval away exactly at a multiple. Saturates instead of
// overflowing.
Instant next_tick(Instant now, WallTime wall, std::uint64_t interval_ms);

// The fixed start time run on by `elapsed` (negative counts as zero), wrapping
// at midnight.
ClockTime simulated_time(const ClockTime& fixed, std::chrono::nanoseconds elapsed);

// The local time of day in the system's time zone (TZ is read again each time);
// the millisecond is at most 999.
ClockTime local_clock_time(WallTime wall);

// A linear fade of one second from `from` to `to`, started at `start`.
struct BrightnessFade {
    std::optional<Instant> start;  // none until the first frame
    float from = 1.0f;
    float to = 1.0f;

    // 1 before the first frame.
    float value_at(Instant now) const;
    // Fades to `target` from where the running fade stands now (or jumps there
    // on the first frame); gives the brightness for now.
    float retarget(float target, Instant now);
};

// The view's timing state.
struct Pacing {
    Instant next_tick;
    Instant started;
    Instant last_frame;
    Instant clock_ref;  // the simulated clock has run up to here
    BrightnessFade fade;
    ClockTime fixed_time;                                       // start of the simulated clock
    std::optional<std::chrono::nanoseconds> simulated_elapsed;  // none: the real local time
    std::uint64_t update_interval_ms = 1000;
    float brightness = 1.0f;  // last given to the renderer
    bool draw_every_redraw = false;
    bool first_frame_done = false;

    static Pacing start(Instant now, std::uint64_t update_interval_ms, bool draw_every_redraw);
    // Runs the simulated clock from `fixed`, starting now.
    void simulate_from(const ClockTime& fixed, Instant now);
};

enum class FrameDue {
    None,
    Tick,     // drawn every redraw, the first frame, or the time tick: moves the tick
    Refresh,  // a renderer deadline or a moving brightness: the tick stays
};
FrameDue frame_due(const Pacing& pacing, Instant now, std::optional<Instant> deadline, float current_brightness);

// What a due frame shows.
struct FramePlan {
    ClockTime time;
    float brightness = 1.0f;
    bool first_frame = false;
};

// One tick of the view with a renderer whose deadline is given: nothing when no
// frame is due; otherwise the state moves on to the frame drawn now. `forced`
// (the window lost its picture) draws a frame when none is due, leaving the tick.
std::optional<FramePlan> plan_frame(Pacing& pacing, Instant now, WallTime wall, std::optional<Instant> deadline,
                                    const NightSettings& night, bool forced = false);

// When the view next wants a redraw: the renderer's deadline, and while the
// brightness still moves, no later than 16 ms after the last frame.
std::optional<Instant> next_wake(const Pacing& pacing, Instant now, std::optional<Instant> deadline);

}  // namespace morvelant::core::view
