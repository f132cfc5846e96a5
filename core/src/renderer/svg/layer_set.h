#pragma once
// The style on screen: its source (text, layer texts, moving parts, size), its
// still layers as textures, its element renderers and the size it is drawn at;
// and the clock's render pass that draws layer i under element renderer i.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "renderer/gpu/gpu.h"
#include "renderer/pipelines/pipelines.h"
#include "renderer/pipelines/texture.h"
#include "renderer/svg/background_jobs.h"
#include "renderer/svg/element/element.h"
#include "renderer/svg/surroundings.h"

namespace morvelant::core::renderer::svg {

using LayerTextures = std::vector<std::optional<pipelines::GpuTexture>>;

// What a style is made from, as the style check gives it.
struct StyleSource {
    std::string svg_text;
    core::svg::LayerTexts layer_texts;
    std::vector<ClockElement> elements;  // the shown moving parts
    float size_fraction = 0.9f;
};

// Uploads each pixmap as a texture "Layer"; a blank or absent one gives none.
// A pixmap the GPU refuses is left out with a warning. The texture of `reuse`
// at the same place, when it has the pixmap's size, takes the pixmap in place of
// a new one: a driver may clear a new texture's memory page by page, which can
// cost more than the upload itself.
LayerTextures upload_layers(const GpuShares& gpu, const LayerPixmaps& pixmaps, LayerTextures reuse = {});
// Says once per process that layers of the drawn size come from textures cut to
// the GPU's largest side.
void warn_if_layers_capped(PixelSize drawn, std::uint32_t max_side);

// The clock's render pass into `view` (or only its region): layer i under
// element renderer i.
void draw_layers_and_elements(gpu::CommandEncoder& encoder, const gpu::TextureView& view,
                              const pipelines::Pipelines& pipelines, gpu::Color clear_color,
                              const LayerTextures& layers, const element::ElementRenderers& elements,
                              const ClockTime& time, std::optional<window::PixelRect> region = std::nullopt);

class LayerSet {
public:
    LayerSet(StyleSource source, LayerTextures textures, element::ElementRenderers elements, PixelSize drawn);

    const StyleSource& source() const { return source_; }
    const LayerTextures& textures() const { return textures_; }
    const element::ElementRenderers& elements() const { return elements_; }
    PixelSize drawn_size() const { return drawn_; }

    // A new style whole; gives back the replaced pictures.
    std::pair<LayerTextures, element::ElementRenderers> replace(StyleSource source, LayerTextures textures,
                                                                element::ElementRenderers elements, PixelSize drawn);
    // The same layers at another size (the preview, or full size).
    void set_textures(LayerTextures textures) { textures_ = std::move(textures); }
    void set_drawn_size(PixelSize drawn) { drawn_ = drawn; }

    // Once per frame, before any draw.
    void update(const gpu::Queue& queue, const ClockTime& time);
    void draw(gpu::CommandEncoder& encoder, const gpu::TextureView& view, const pipelines::Pipelines& pipelines,
              gpu::Color clear_color, const ClockTime& time,
              std::optional<window::PixelRect> region = std::nullopt) const;
    // What each element renderer's next draw covers, in order.
    std::vector<element::Footprint> footprints() const;

private:
    StyleSource source_;
    LayerTextures textures_;
    element::ElementRenderers elements_;
    PixelSize drawn_;
};

}  // namespace morvelant::core::renderer::svg
