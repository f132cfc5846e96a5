#include "timing/timing.h"

#include <fmt/format.h>

#include "log/log.h"

namespace morvelant::core::timing {

namespace {
constexpr std::string_view TARGET = "morvelant_core::timing";
}

std::string format_duration(std::chrono::nanoseconds d) {
    struct Unit {
        std::int64_t nanos;
        int digits;
        const char* name;
    };
    static constexpr Unit UNITS[] = {
        {1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "\u00b5s"}, {1, 0, "ns"}};
    std::int64_t n = d.count();
    std::string sign;
    if (n < 0) {
        sign = "-";
        n = n == INT64_MIN ? INT64_MAX : -n;
    }
    for (const Unit& u : UNITS) {
        const std::int64_t whole = n / u.nanos;
        if (whole == 0 && u.nanos != 1) continue;
        const std::int64_t rest = n % u.nanos;
        std::string out = sign + std::to_string(whole);
        if (rest != 0) {
            std::string frac = fmt::format("{:0{}}", rest, u.digits);
            while (!frac.empty() && frac.back() == '0') frac.pop_back();
            out += "." + frac;
        }
        return out + u.name;
    }
    return "0ns";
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
    phase_start_ = now;
}

void PhaseTimer::total() const {
    if (!log::enabled(log::Level::Info, TARGET)) return;
    log::write(log::Level::Info, TARGET, fmt::format("{}: total {}", label_, format_duration(read() - start_)));
}

}  // namespace morvelant::core::timing
