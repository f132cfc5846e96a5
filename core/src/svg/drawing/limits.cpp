/*
 * Keeps each thread's limit scopes as a linked stack, so scopes must end in reverse order, on the
 * thread that opened them.
 */
#include "svg/drawing/limits.h"

#include <algorithm>

namespace morvelant::core::svg {

namespace {
thread_local ScopedDrawingLimits* innermost = nullptr;
}  // namespace

ScopedDrawingLimits::ScopedDrawingLimits(DrawingLimits limits) : outer_(innermost), limits_(limits) {
    innermost = this;
}

ScopedDrawingLimits::~ScopedDrawingLimits() { innermost = outer_; }

ScopedDrawingLimits* current_drawing_scope() { return innermost; }

DrawingLimits current_drawing_limits() { return innermost != nullptr ? innermost->limits() : DrawingLimits{}; }

std::uint32_t request_cpu_ms(std::uint32_t job_cpu_seconds, std::uint64_t spent_cpu_ms) {
    const std::uint64_t job_ms = std::uint64_t{job_cpu_seconds} * 1000;
    // The min keeps the unsigned subtraction from wrapping: 30 s with 31000 ms spent leaves 0.
    return static_cast<std::uint32_t>(job_ms - std::min(job_ms, spent_cpu_ms));
}

}  // namespace morvelant::core::svg
