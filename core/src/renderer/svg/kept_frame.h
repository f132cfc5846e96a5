#pragma once
// The picture on screen kept, so that a frame redraws only what changed: the rectangles of the moving parts whose
// footprints moved, where they were and where they are. Whatever changes
// everything (a new style or size, new layers, a crossfade, a brightness fade,
// an exposed window) draws it whole.

#include <memory>
#include <optional>
#include <vector>

#include "renderer/gpu/gpu.h"
#include "renderer/svg/element/element.h"
#include "util/result.h"
#include "window/pixel_rect.h"

namespace morvelant::core::renderer::svg {

using window::PixelRect;
using window::PixelSize;

// What must be drawn again going from one frame's footprints to the next: the
// box around the old and new rectangles of every footprint that changed (empty
// when none did), or none when it cannot be told and the whole is drawn (an
// unknown footprint, a different number of parts).
std::optional<PixelRect> changed_region(const std::vector<element::Footprint>& before,
                                        const std::vector<element::Footprint>& after);

class KeptFrame {
public:
    // Where the picture is kept: the window's back buffer when the window shows
    // it in part and never swaps it, a texture of the drawable's size otherwise.
    enum class Keeper { BackBuffer, Texture };

    struct Plan {
        std::shared_ptr<const gpu::Texture> texture;  // none in the back buffer
        gpu::TextureView view;
        // The part to draw, in the texture's pixels: the whole texture when the
        // frame is drawn whole; empty when nothing changed.
        PixelRect region;
        bool whole = true;
    };

    // The next frame is drawn whole.
    void invalidate() { valid_ = false; }
    // What the last frame planned: the whole, or a region (empty: nothing).
    bool last_whole() const { return last_whole_; }
    const PixelRect& last_region() const { return last_region_; }

    // What the picture kept shows that a frame drawn in part could not follow:
    // an old style fading over it, a brightness.
    bool crossfade_shown = false;
    float brightness_shown = 1.0f;
    // What this frame draws into the kept picture of `drawable` pixels, given the
    // parts' footprints now (for a surface of the drawable's size); `whole` asks
    // for all of it, as does a change of keeper or size. Error: no texture of
    // that size can be made; that is tried once, with a warning, until the size
    // changes.
    Result<Plan> plan(const gpu::Device& device, gpu::TextureFormat format, PixelSize drawable,
                      std::vector<element::Footprint> footprints, bool whole, Keeper keeper);

private:
    std::shared_ptr<const gpu::Texture> texture_;
    Keeper keeper_ = Keeper::Texture;
    PixelSize size_;
    std::optional<PixelSize> unkeepable_;  // where no texture could be made
    std::vector<element::Footprint> last_;
    bool valid_ = false;
    bool last_whole_ = true;
    PixelRect last_region_;
};

}  // namespace morvelant::core::renderer::svg
