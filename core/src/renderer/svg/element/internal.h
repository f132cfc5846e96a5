#pragma once
// What the element renderers share inside this module: the renderers' makers
// for the factory, and the one place that hands the rasteriser's pixmaps to the
// GPU layer.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "renderer/svg/element/element.h"
#include "renderer/svg/element/badge_geometry.h"
#include "renderer/svg/element/fade_timing.h"
#include "renderer/svg/element/glyph_placement.h"
#include "renderer/svg/element/rounding.h"
#include "renderer/svg/element/turn.h"

namespace morvelant::core::renderer::svg::element {

inline constexpr std::string_view LOG_TARGET = "morvelant_core::renderer::svg::element";

// The element's transform must be the renderer's.
std::unique_ptr<ElementRenderer> make_rotate_renderer(ClockElement element);
std::unique_ptr<ElementRenderer> make_sprite_renderer(ClockElement element);
Result<std::unique_ptr<ElementRenderer>> make_glyph_renderer(ClockElement element, Now now);

// A texture of the pixmap; none for a pixmap known to be transparent, which
// draws nothing.
Result<std::optional<pipelines::GpuTexture>> upload_pixmap(const UploadContext& context,
                                                           const core::svg::Pixmap& pixmap, std::string label);
// The box a part is rasterised in where it lies: the context's area cut to the
// GPU's largest texture side; a drawn size past that side is said.
PixelSize in_place_box(const PrepareContext& context);
// Says once per process that a picture of `wanted` is drawn from a texture no
// larger than the GPU's `max_side`.
void warn_texture_capped(PixelSize wanted, std::uint32_t max_side);
// Says once per process that a picture of `wanted`, past what one picture may
// take, is drawn from a smaller texture.
void warn_picture_capped(PixelSize wanted);

}  // namespace morvelant::core::renderer::svg::element
