// The factory that picks each moving part's renderer, and the pass that makes
// and prepares the renderers of one style.

#include <fmt/format.h>

#include "log/log.h"
#include "renderer/svg/element/internal.h"
#include "timing/timing.h"

namespace morvelant::core::renderer::svg::element {

namespace {

constexpr std::string_view RENDERER_TARGET = "morvelant_core::renderer::svg::renderer";

// Where the pass will ask, before anything is rasterised, whether the style's
// pictures fit the pixel budget; every style passes until that check exists.
Status check_pixel_budget(std::string_view /*svg_text*/, const std::vector<ClockElement>& /*elements*/,
                          PixelSize /*drawn_size*/) {
    return {};
}

}  // namespace

Result<std::unique_ptr<ElementRenderer>> create_element_renderer(ClockElement element, Now now) {
    if (std::holds_alternative<metadata::Rotate>(element.transform)) {
        return make_rotate_renderer(std::move(element));
    }
    const auto& sprite = std::get<metadata::Sprite>(element.transform);
    if (!sprite.glyphs) {
        return make_sprite_renderer(std::move(element));
    }
    return make_glyph_renderer(std::move(element), std::move(now));
}

Result<ElementRenderers> create_element_renderers(std::string_view svg_text, std::vector<ClockElement> elements,
                                                  PixelSize surface_size, PixelSize area_size, PixelSize drawn_size,
                                                  std::uint32_t max_texture_side, Now now) {
    TRY(check_pixel_budget(svg_text, elements, drawn_size));
    auto tree = core::svg::parse_svg(svg_text);
    if (!tree) {
        return Err{fmt::format("Failed to parse SVG: {}", tree.error())};
    }
    GlyphSetCache glyph_sets;
    const PrepareContext context{svg_text, *tree, glyph_sets, surface_size, area_size, drawn_size, max_texture_side};

    ElementRenderers renderers;
    renderers.reserve(elements.size() + 1);
    for (auto& element : elements) {
        log::debug(RENDERER_TARGET, "  Creating renderer for element '{}'", element.id);
        const auto started = Clock::now();
        std::string id = element.id;
        TRY_ASSIGN(auto renderer, create_element_renderer(std::move(element), now));
        TRY(renderer->prepare(context));
        renderers.push_back(std::move(renderer));
        log::debug(RENDERER_TARGET, "  Element '{}' prepared in {}", id,
                   timing::format_duration(Clock::now() - started));
    }
    auto badge = create_badge_renderer();
    TRY(badge->prepare(context));
    renderers.push_back(std::move(badge));
    return renderers;
}

Status upload_element_renderers(const ElementRenderers& renderers, const UploadContext& context) {
    for (const auto& renderer : renderers) {
        TRY(renderer->upload(context));
    }
    return {};
}

}  // namespace morvelant::core::renderer::svg::element
