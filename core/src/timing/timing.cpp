/*
 * Turns steady clock readings into timing log records: a timer reads the clock once when it is
 * built, phases are then measured back to back from there, and the total runs from that first
 * reading.
 */
#include "timing/timing.h"

#include <fmt/format.h>

#include "log/log.h"
#include "util/numbers.h"

namespace morvelant::core::timing {

namespace {
constexpr std::string_view TARGET = "morvelant_core::timing";
}

std::string format_duration(std::chrono::nanoseconds d) {
    std::int64_t n = d.count();
    std::string sign;
    if (n < 0) {
        sign = "-";
        // Negating INT64_MIN would overflow, so that one value is shown a nanosecond short.
        n = n == INT64_MIN ? INT64_MAX : -n;
    }
    const auto magnitude = static_cast<std::uint64_t>(n);
    return sign +
           numbers::format_duration(magnitude / 1'000'000'000u, static_cast<std::uint32_t>(magnitude % 1'000'000'000u));
}

PhaseTimer::PhaseTimer(std::string_view label, Now now) : label_(label), now_(std::move(now)) {
    start_ = read();
    phase_start_ = start_;
}

PhaseTimer PhaseTimer::start(std::string_view label, Now now) { return PhaseTimer(label, std::move(now)); }

Clock::time_point PhaseTimer::read() const { return now_ ? now_() : Clock::now(); }

void PhaseTimer::phase(std::string_view name) {
    const auto now = read();
    if (log::enabled(log::Level::Info, TARGET)) {
        log::write(log::Level::Info, TARGET,
                   fmt::format("{}: {} took {}", label_, name, format_duration(now - phase_start_)));
    }
    // Moved even when logging is off, so the next phase does not include this one. The reading
    // predates the log call, whose own cost falls into the next phase.
    phase_start_ = now;
}

void PhaseTimer::total() const {
    if (!log::enabled(log::Level::Info, TARGET)) return;
    log::write(log::Level::Info, TARGET, fmt::format("{}: total {}", label_, format_duration(read() - start_)));
}

}  // namespace morvelant::core::timing
