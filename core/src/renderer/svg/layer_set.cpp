/*
 * Uploads a style's still layers and draws them interleaved with its moving parts. Everything is
 * matched by index: upload_layers gives one slot per pixmap, empty where there is nothing to draw,
 * and the render pass draws slot i just before renderer i. LayerSet owns the slots and the
 * renderers and passes them to that same render pass; a frame calls update() first, then draw().
 */
#include "renderer/svg/layer_set.h"

#include <atomic>

#include "log/log.h"

namespace morvelant::core::renderer::svg {

LayerTextures upload_layers(const GpuShares& gpu, const LayerPixmaps& pixmaps, LayerTextures reuse) {
    LayerTextures textures;
    textures.reserve(pixmaps.size());
    for (std::size_t i = 0; i < pixmaps.size(); ++i) {
        const auto& pixmap = pixmaps[i];
        if (!pixmap || pixmap->is_blank()) {
            // The empty slot holds the place, so later layers keep the index of their renderer.
            textures.emplace_back();
            continue;
        }
        const gpu::Argb32View image{pixmap->width(), pixmap->height(), pixmap->bytes()};
        // Only the same index is tried. The texture moves into the result, and whatever is left in
        // reuse is released when this function returns.
        if (i < reuse.size() && reuse[i] && reuse[i]->texture->size() == PixelSize{image.width, image.height}) {
            gpu.queue->write_texture(*reuse[i]->texture, image);
            textures.emplace_back(std::move(reuse[i]));
            continue;
        }
        auto texture = pipelines::create_texture_bind_group(*gpu.device, *gpu.queue, image, "Layer");
        if (!texture.ok()) {
            log::warn(RENDERER_LOG_TARGET, "A still layer cannot be drawn: {}", texture.error());
            // One refused layer costs only itself; the rest still load.
            textures.emplace_back();
            continue;
        }
        textures.emplace_back(std::move(texture).value());
    }
    return textures;
}

void warn_if_layers_capped(PixelSize drawn, std::uint32_t max_side) {
    if (drawn.width <= max_side && drawn.height <= max_side) return;
    static std::atomic<bool> warned{false};
    // exchange gives back the earlier value, so exactly one caller logs even when several threads
    // arrive together. The sizes named are those of that first call.
    if (!warned.exchange(true)) {
        log::warn(RENDERER_LOG_TARGET,
                  "The GPU takes textures of at most {} pixels a side: still layers of {}x{} are drawn from smaller "
                  "textures, scaled up",
                  max_side, drawn.width, drawn.height);
    }
}

void draw_layers_and_elements(gpu::CommandEncoder& encoder, const gpu::TextureView& view,
                              const pipelines::Pipelines& pipelines, gpu::Color clear_color,
                              const LayerTextures& layers, const element::ElementRenderers& elements,
                              const ClockTime& time, std::optional<window::PixelRect> region) {
    auto pass = encoder.begin_render_pass("SvgClock Render Pass", {view, gpu::LoadOp::Clear, clear_color}, region);
    pass.set_vertex_buffer(0, pipelines.vertex_buffer);
    pass.set_index_buffer(pipelines.index_buffer, gpu::IndexFormat::Uint16);
    // The renderers set the count: one without a layer still draws, while a layer past the last
    // renderer is not drawn. Later pairs paint over earlier ones, so the order of both lists is
    // the stacking order.
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // An element may have bound a vertex buffer of its own.
        pass.set_vertex_buffer(0, pipelines.vertex_buffer);
        if (i < layers.size() && layers[i]) {
            pass.set_pipeline(pipelines.static_pipeline);
            pass.set_bind_group(0, layers[i]->bind_group);
            pass.draw_indexed(6);
        }
        element::ElementRenderer& element = *elements[i];
        // Set for each element, because the layer above has just bound the static pipeline and the
        // element before may have used the other one.
        pass.set_pipeline(element.uses_dynamic_pipeline() ? pipelines.dynamic_pipeline : pipelines.static_pipeline);
        element.draw(pass, time);
    }
    pass.end();
}

LayerSet::LayerSet(StyleSource source, LayerTextures textures, element::ElementRenderers elements, PixelSize drawn)
    : source_(std::move(source)), textures_(std::move(textures)), elements_(std::move(elements)), drawn_(drawn) {}

std::pair<LayerTextures, element::ElementRenderers> LayerSet::replace(StyleSource source, LayerTextures textures,
                                                                      element::ElementRenderers elements,
                                                                      PixelSize drawn) {
    // The old textures and renderers are moved out rather than destroyed here, so the caller
    // decides how long they live.
    LayerTextures old_textures = std::exchange(textures_, std::move(textures));
    element::ElementRenderers old_elements = std::exchange(elements_, std::move(elements));
    source_ = std::move(source);
    drawn_ = drawn;
    return {std::move(old_textures), std::move(old_elements)};
}

void LayerSet::update(const gpu::Queue& queue, const ClockTime& time) {
    // draw() is handed no queue, so this is where a renderer gets one to write its data for this
    // time.
    for (auto& element : elements_) element->update(queue, time);
}

void LayerSet::draw(gpu::CommandEncoder& encoder, const gpu::TextureView& view, const pipelines::Pipelines& pipelines,
                    gpu::Color clear_color, const ClockTime& time, std::optional<window::PixelRect> region) const {
    draw_layers_and_elements(encoder, view, pipelines, clear_color, textures_, elements_, time, region);
}

std::vector<element::Footprint> LayerSet::footprints() const {
    std::vector<element::Footprint> out;
    out.reserve(elements_.size());
    // Kept in renderer order, since changed_region compares two frames' footprints index by index.
    for (const auto& element : elements_) out.push_back(element->footprint());
    return out;
}

}  // namespace morvelant::core::renderer::svg
