#pragma once
// The loading indicator while the first style is prepared: one frame at most
// every 16 ms, rasterised on the main thread (only the square the rings reach)
// and drawn as one quad.

#include <functional>
#include <optional>

#include "renderer/pipelines/texture.h"
#include "renderer/svg/loading_emblem.h"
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
    // What stays while the window's size does: the crop's text and the texture
    // each frame's pixels are written into, rewritten only when the rings turned
    // (they rest for the first frames).
    struct Kept {
        PixelSize window;
        EmblemCrop crop;
        PixelSize drawn;  // the square's size in the window
        std::optional<pipelines::GpuTexture> texture;
        float angle = 0;  // of the texture's rings
    };
    // Rasterises and uploads the frame's emblem; false when there is none to draw.
    bool prepare_emblem(PixelSize window, float angle);

    GpuShares gpu_;
    gpu::SurfaceConfiguration surface_config_;  // to configure the surface again
    std::function<Instant()> now_;
    Instant started_;
    std::optional<Instant> last_frame_;
    std::optional<Kept> kept_;
};

}  // namespace morvelant::core::renderer::svg
