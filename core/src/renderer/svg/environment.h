#pragma once
// What the clock renderer reads from its surroundings: the monotonic clock, the
// local time of day and the runner of its background jobs. Tests set the clocks
// and hold the jobs; the program takes the real ones.

#include <functional>
#include <memory>

#include "renderer/jobs/jobs.h"
#include "renderer/renderer.h"

namespace morvelant::core::renderer::svg {

// An empty hook takes the real one.
struct RendererEnvironment {
    std::function<Instant()> now;           // the monotonic clock
    std::function<ClockTime()> local_time;  // the time of day the first style is made for
    std::shared_ptr<jobs::JobRunner> jobs;  // detached worker threads
    // Tests: every frame drawn whole, each moving part from a picture of the
    // whole area, so the frames drawn in part can be compared with it.
    bool reference_frames = false;
};

// The environment with every empty hook filled with the real one.
RendererEnvironment complete(RendererEnvironment environment);

}  // namespace morvelant::core::renderer::svg
