#pragma once
// The old style fading out over the new one: drawn whole into a picture of the
// drawable's size each frame and laid over the new style with a falling opacity.

#include <chrono>
#include <optional>

#include "renderer/pipelines/crossfade.h"
#include "renderer/svg/layer_set.h"

namespace morvelant::core::renderer::svg {

// Whether `elapsed` has reached `duration` (any length up to 2^64 - 1 ms).
bool crossfade_over(std::chrono::nanoseconds elapsed, Duration duration);
// The old picture's share `elapsed` into the fade: 1 down to 0, 0 for no length.
float crossfade_opacity_after(std::chrono::nanoseconds elapsed, Duration duration);

class Crossfade {
public:
    // Makes the replaced style fade out over the new one; without a crossfade it
    // is dropped at once (a frame the GPU cannot take is said). Its pipeline is
    // made the first time and kept.
    void start(const Surroundings& surroundings, LayerTextures old_layers, element::ElementRenderers old_elements,
               Duration fade);
    // Drops the fade once it is over at `now`.
    void expire(Instant now);
    void cancel() { fade_.reset(); }
    bool active() const { return fade_.has_value(); }

    // Once per frame, before any draw: the old style's moving parts.
    void update(const gpu::Queue& queue, const ClockTime& time);
    // Draws the old style into its frame and lays it over `view`; nothing
    // without a fade. The frame follows the size of `view`, which need not be the
    // configured one: texel and pixel must coincide.
    void draw(const Surroundings& surroundings, gpu::CommandEncoder& encoder, const gpu::TextureView& view,
              const ClockTime& time, Instant now);

private:
    struct Fade {
        LayerTextures layer_textures;
        element::ElementRenderers element_renderers;
        pipelines::CrossfadeFrame frame;
        Instant started;
        Duration duration;
    };
    std::optional<Fade> fade_;
    std::optional<pipelines::CrossfadePipeline> pipeline_;
};

}  // namespace morvelant::core::renderer::svg
