/*
 * Decides when a frame is due, which time of day it shows and how bright it is. Planning a frame
 * asks whether one is due, moves the tick if needed, works out the real or simulated time, and
 * lets that time's hour choose the target of the brightness fade. Deadlines and fades run on the
 * monotonic clock, while the wall clock supplies the local time and the distance to the next tick.
 * The state lives in Pacing, and the brightness stored with each frame is what later checks
 * compare with the running fade.
 */
#include "view/pacing.h"

#include <algorithm>
#include <ctime>
#include <limits>

namespace morvelant::core::view {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr std::uint64_t DAY_MS = 86'400'000;

Instant add_millis_saturating(Instant t, std::uint64_t ms) {
    const std::int64_t room_ns = (Instant::max() - t).count();
    // The room is compared in milliseconds, rounded down, before anything is converted, so neither
    // the conversion to nanoseconds nor the sum can overflow.
    if (room_ns <= 0 || ms > static_cast<std::uint64_t>(room_ns) / 1'000'000u) return Instant::max();
    return t + milliseconds(static_cast<std::int64_t>(ms));
}

nanoseconds add_saturating(nanoseconds a, nanoseconds b) {
    // Only a sum that is too large is held back. The caller adds positive spans only.
    if (b.count() > 0 && a > nanoseconds::max() - b) return nanoseconds::max();
    return a + b;
}

// Whole seconds plus the fraction, as the fade counts them.
float seconds_since(Instant start, Instant now) {
    // An instant before the start counts as no time passed, so a fade cannot run backwards past
    // its beginning.
    if (now <= start) return 0.0f;
    const nanoseconds d = now - start;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
    return static_cast<float>(whole.count()) + static_cast<float>((d - whole).count()) / 1'000'000'000.0f;
}

// Expects less than one day: 45,296,789 ms becomes 12:34:56.789.
ClockTime from_day_millis(std::uint64_t d) {
    return {static_cast<std::uint32_t>(d / 3'600'000), static_cast<std::uint32_t>(d % 3'600'000 / 60'000),
            static_cast<std::uint32_t>(d % 60'000 / 1000), static_cast<std::uint32_t>(d % 1000)};
}

}  // namespace

Instant next_tick(Instant now, WallTime wall, std::uint64_t interval_ms) {
    // An interval of 0 would divide by zero below.
    const std::uint64_t interval = std::max<std::uint64_t>(interval_ms, 1);
    const auto since_epoch = std::chrono::duration_cast<milliseconds>(wall.time_since_epoch()).count();
    const std::uint64_t m = since_epoch > 0 ? static_cast<std::uint64_t>(since_epoch) : 0;
    // With an interval of 1000 and a wall time 250 ms past a multiple, 750 ms remain and the step
    // is 755. Exactly at a multiple the remainder is 0, so the step is 1005.
    const std::uint64_t until_multiple = interval - m % interval;
    const std::uint64_t step = until_multiple > std::numeric_limits<std::uint64_t>::max() - 5
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : until_multiple + 5;
    return add_millis_saturating(now, step);
}

ClockTime simulated_time(const ClockTime& fixed, nanoseconds elapsed) {
    const std::uint64_t s =
        elapsed.count() > 0 ? static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(elapsed).count()) : 0;
    const std::uint64_t f = std::uint64_t{fixed.hour} * 3'600'000 + std::uint64_t{fixed.minute} * 60'000 +
                            std::uint64_t{fixed.second} * 1000 + fixed.millisecond;
    // A start of 23:59:59.500 run on by 750 ms gives 86,400,250 ms, which wraps to 00:00:00.250.
    return from_day_millis((f + s % DAY_MS) % DAY_MS);
}

ClockTime local_clock_time(WallTime wall) {
    const auto since_epoch = wall.time_since_epoch();
    // Rounds down, not towards zero, so that the fraction is not negative before 1970: -0.25 s
    // becomes second -1 plus 750 ms.
    auto secs = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanos = std::chrono::duration_cast<nanoseconds>(since_epoch - secs).count();
    const auto millisecond = static_cast<std::uint32_t>(std::min<std::int64_t>(nanos / 1'000'000, 999));
    // localtime_r need not look at TZ again; tzset makes a changed zone count.
    tzset();
    const std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) {
        // A time beyond the calendar's years: the UTC time of day.
        const std::int64_t day_s = ((secs.count() % 86'400) + 86'400) % 86'400;
        // The second modulo above brings times before 1970 into the day: second -1 becomes 86,399,
        // which is 23:59:59.
        return {static_cast<std::uint32_t>(day_s / 3600), static_cast<std::uint32_t>(day_s % 3600 / 60),
                static_cast<std::uint32_t>(day_s % 60), millisecond};
    }
    return {static_cast<std::uint32_t>(tm.tm_hour), static_cast<std::uint32_t>(tm.tm_min),
            static_cast<std::uint32_t>(tm.tm_sec), millisecond};
}

float BrightnessFade::value_at(Instant now) const {
    if (!start) return 1.0f;
    // From 1 to 0.3, half a second gives 0.65. The cap keeps the value constant after one second,
    // which lets the exact comparisons in frame_due and next_wake settle.
    return from + (to - from) * std::min(seconds_since(*start, now), 1.0f);
}

float BrightnessFade::retarget(float target, Instant now) {
    // The first target is taken over at once, so a clock started at night opens dimmed instead of
    // fading down.
    if (!start) {
        start = now;
        from = to = target;
        return target;
    }
    // The running fade keeps its start. Planning calls this for each frame, and restarting each
    // time would keep pushing the end of the fade away.
    if (target == to) return value_at(now);
    // Must be read before the fields it is computed from are overwritten.
    const float reached = value_at(now);
    from = reached;
    to = target;
    start = now;
    return reached;
}

Pacing Pacing::start(Instant now, std::uint64_t update_interval_ms, bool draw_every_redraw) {
    Pacing p;
    p.next_tick = p.started = p.last_frame = p.clock_ref = now;
    p.update_interval_ms = update_interval_ms;
    p.draw_every_redraw = draw_every_redraw;
    return p;
}

void Pacing::simulate_from(const ClockTime& fixed, Instant now) {
    fixed_time = fixed;
    clock_ref = now;
    // Zero, as opposed to an empty value, is what switches plan_frame to the simulated clock.
    simulated_elapsed = nanoseconds::zero();
}

FrameDue frame_due(const Pacing& pacing, Instant now, std::optional<Instant> deadline, float current_brightness) {
    // The tick is tested first: if a deadline has passed as well, the frame must still count as a
    // tick, or next_tick would stay in the past.
    if (pacing.draw_every_redraw || !pacing.first_frame_done || now >= pacing.next_tick) return FrameDue::Tick;
    if (deadline && now >= *deadline) return FrameDue::Refresh;
    // Exact: a brightness that moved at all is drawn; NaN counts as moved.
    if (!(current_brightness == pacing.brightness)) return FrameDue::Refresh;
    return FrameDue::None;
}

std::optional<FramePlan> plan_frame(Pacing& pacing, Instant now, WallTime wall, std::optional<Instant> deadline,
                                    const NightSettings& night, bool forced) {
    FrameDue due = frame_due(pacing, now, deadline, pacing.fade.value_at(now));
    // Forcing changes only the case of no due frame, so a forced frame that falls on a tick still
    // moves the tick on.
    if (due == FrameDue::None && forced) due = FrameDue::Refresh;
    // Nothing in the state has changed up to here, so a call without a due frame leaves it as it
    // was.
    if (due == FrameDue::None) return std::nullopt;
    if (due == FrameDue::Tick) pacing.next_tick = next_tick(now, wall, pacing.update_interval_ms);

    FramePlan plan;
    if (pacing.simulated_elapsed) {
        if (now > pacing.clock_ref) {
            // Adds only the time since the last planned frame. Moving clock_ref up to now
            // afterwards keeps that span from being counted twice.
            pacing.simulated_elapsed = add_saturating(*pacing.simulated_elapsed, now - pacing.clock_ref);
        }
        pacing.clock_ref = now;
        plan.time = simulated_time(pacing.fixed_time, *pacing.simulated_elapsed);
    } else {
        pacing.clock_ref = now;
        plan.time = local_clock_time(wall);
    }
    // The time must be known first, because its hour picks the target. A simulated clock therefore
    // dims by its simulated hour.
    plan.brightness = pacing.fade.retarget(night_target(night, plan.time.hour), now);
    pacing.brightness = plan.brightness;
    pacing.last_frame = now;
    // Read before the flag is set on the next line.
    plan.first_frame = !pacing.first_frame_done;
    pacing.first_frame_done = true;
    return plan;
}

// The time tick is not part of the answer; it stands in the state's next_tick.
std::optional<Instant> next_wake(const Pacing& pacing, Instant now, std::optional<Instant> deadline) {
    if (pacing.fade.value_at(now) == pacing.brightness) return deadline;
    const Instant soon = pacing.last_frame + std::chrono::milliseconds(16);
    // With the last frame at 100 ms and the fade still moving, a deadline at 110 gives 110, and
    // one at 200 or none at all gives 116.
    return deadline ? std::min(*deadline, soon) : soon;
}

}  // namespace morvelant::core::view
