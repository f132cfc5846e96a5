#pragma once
// A named stopwatch for the timing records of slow paths (first resume, start-up,
// resize): each phase logs its own duration, the end logs the total.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace morvelant::core::timing {

using Clock = std::chrono::steady_clock;

// The short form with a unit: 2s, 1.5s, 12.3456ms, 850ns; zero is 0ns.
std::string format_duration(std::chrono::nanoseconds d);

class PhaseTimer {
public:
    using Now = std::function<Clock::time_point()>;

    static PhaseTimer start(std::string_view label, Now now = {});

    // Logs "{label}: {phase} took {duration}" and starts the next phase.
    void phase(std::string_view name);
    // Logs "{label}: total {duration}"; the timer is not changed.
    void total() const;

private:
    PhaseTimer(std::string_view label, Now now);
    Clock::time_point read() const;

    std::string_view label_;  // static text
    Now now_;
    Clock::time_point start_;
    Clock::time_point phase_start_;
};

}  // namespace morvelant::core::timing
