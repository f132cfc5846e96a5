#pragma once
// What the clock renderer reads from its surroundings: the monotonic clock, the
// local time of day, the runner of its background jobs and the wake-up of the
// loop it draws in. Tests set the clocks and hold the jobs; the program takes
// the real ones.

#include <chrono>
#include <functional>
#include <memory>

#include "renderer/jobs/jobs.h"
#include "renderer/renderer.h"
#include "window/clock_window.h"

namespace morvelant::core::renderer::svg {

// An empty hook takes the real one.
struct RendererEnvironment {
    std::function<Instant()> now;           // the monotonic clock
    std::function<ClockTime()> local_time;  // the time of day the first style is made for
    std::shared_ptr<jobs::JobRunner> jobs;  // detached worker threads
    // Called on a job's thread when it has ended, so that its result is drawn at
    // once; the window's redraw waker.
    std::function<void()> wake{};
    // Tests: every frame drawn whole, each moving part from a picture of the
    // whole area, so the frames drawn in part can be compared with it.
    bool reference_frames = false;
    // What one frame spends writing a large style's layers to the GPU, at least
    // one band of rows; a clock shown on a software driver must still read its
    // input every frame. Tests take one band a frame with 0.
    std::chrono::nanoseconds upload_slice = std::chrono::milliseconds(20);
};

// The environment with every empty hook filled with the real one (the wake-up
// with the window's), its jobs started through one that wakes.
RendererEnvironment complete(RendererEnvironment environment, const window::ClockWindow* window);

}  // namespace morvelant::core::renderer::svg
