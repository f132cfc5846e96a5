// The real environment of the renderer: the steady clock, the local time of day,
// detached worker threads and the window's wake-up.

#include <algorithm>
#include <ctime>

#include "renderer/svg/environment.h"

namespace morvelant::core::renderer::svg {

namespace {

// The time of day as the view takes it: the local time in the system's zone,
// the millisecond at most 999.
ClockTime local_time_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
    const auto millisecond = static_cast<std::uint32_t>(std::min<std::int64_t>(nanos / 1'000'000, 999));
    tzset();
    const std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) {
        const std::int64_t day = ((seconds.count() % 86'400) + 86'400) % 86'400;
        return {static_cast<std::uint32_t>(day / 3600), static_cast<std::uint32_t>(day % 3600 / 60),
                static_cast<std::uint32_t>(day % 60), millisecond};
    }
    return {static_cast<std::uint32_t>(tm.tm_hour), static_cast<std::uint32_t>(tm.tm_min),
            static_cast<std::uint32_t>(tm.tm_sec), millisecond};
}

}  // namespace

RendererEnvironment complete(RendererEnvironment environment, const window::ClockWindow* window) {
    if (!environment.now) environment.now = [] { return std::chrono::steady_clock::now(); };
    if (!environment.local_time) environment.local_time = local_time_now;
    if (!environment.jobs) environment.jobs = jobs::detached_threads();
    if (!environment.wake && window) environment.wake = window->redraw_waker();
    if (environment.wake) environment.jobs = jobs::waking(std::move(environment.jobs), environment.wake);
    return environment;
}

}  // namespace morvelant::core::renderer::svg
