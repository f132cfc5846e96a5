#pragma once
// The loading indicator while the first style is prepared: one frame at most
// every 16 ms, rasterised on the main thread and drawn as one quad.

#include <functional>
#include <optional>

#include "renderer/svg/surroundings.h"

namespace morvelant::core::renderer::svg {

// Whether a loading frame is due: the first one, or 16 ms after the last.
bool loading_frame_due(std::optional<Instant> last_frame, Instant now);

class LoadingIndicator {
public:
    LoadingIndicator(GpuShares gpu, gpu::SurfaceConfiguration surface_config, std::function<Instant()> now);
    // Draws and presents one frame if one is due.
    void draw();
    // None before the first frame.
    std::optional<Instant> last_frame() const { return last_frame_; }

private:
    GpuShares gpu_;
    gpu::SurfaceConfiguration surface_config_;  // to configure the surface again
    std::function<Instant()> now_;
    Instant started_;
    std::optional<Instant> last_frame_;
};

}  // namespace morvelant::core::renderer::svg
