// The factory that picks each moving part's renderer, and the pass that makes
// and prepares the renderers of one style.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "log/log.h"
#include "renderer/svg/element/internal.h"
#include "timing/timing.h"

namespace morvelant::core::renderer::svg::element {

namespace {

// Log target shared by the debug lines below, so that one filter catches a whole pass.
constexpr std::string_view RENDERER_TARGET = "morvelant_core::renderer::svg::renderer";

}  // namespace

// Picks by the transform's variant first and by the presence of glyphs second. Only the glyph
// renderer takes the time source; the other two are made without it.
Result<std::unique_ptr<ElementRenderer>> create_element_renderer(ClockElement element, Now now) {
    if (std::holds_alternative<metadata::Rotate>(element.transform)) {
        return make_rotate_renderer(std::move(element));
    }
    // Anything but Rotate has to be a Sprite here, as std::get throws on another alternative. The
    // reference points into element, so glyphs is read before element is moved.
    const auto& sprite = std::get<metadata::Sprite>(element.transform);
    if (!sprite.glyphs) {
        return make_sprite_renderer(std::move(element));
    }
    return make_glyph_renderer(std::move(element), std::move(now));
}

Result<ElementRenderers> create_element_renderers(std::string_view svg_text, std::vector<ClockElement> elements,
                                                  PixelSize surface_size, PixelSize area_size, PixelSize drawn_size,
                                                  std::uint32_t max_texture_side, bool crop_to_ink, Now now) {
    // The tree lives on this call's stack and is parsed once for all elements; the overload below
    // uses it only while this call runs.
    auto tree = core::svg::parse_svg(svg_text);
    if (!tree) {
        return Err{fmt::format("Failed to parse SVG: {}", tree.error())};
    }
    return create_element_renderers(*tree, svg_text, std::move(elements), surface_size, area_size, drawn_size,
                                    max_texture_side, crop_to_ink, std::move(now));
}

Result<ElementRenderers> create_element_renderers(const core::svg::RenderTree& tree, std::string_view svg_text,
                                                  std::vector<ClockElement> elements, PixelSize surface_size,
                                                  PixelSize area_size, PixelSize drawn_size,
                                                  std::uint32_t max_texture_side, bool crop_to_ink, Now now) {
    // One cache serves the whole pass, so glyph renderers with the same prefix share the set that
    // the first of them builds. The cache ends with this call, while the renderers hold on to the
    // sets through shared pointers.
    GlyphSetCache glyph_sets;
    const PrepareContext context{svg_text,  tree,       glyph_sets,       surface_size,
                                 area_size, drawn_size, max_texture_side, crop_to_ink};

    ElementRenderers renderers;
    // One more than the elements, for the badge added after them.
    renderers.reserve(elements.size() + 1);
    for (auto& element : elements) {
        log::debug(RENDERER_TARGET, "  Creating renderer for element '{}'", element.id);
        const auto started = Clock::now();
        // Copied because the next line moves the element away, and the closing log line still
        // needs its id.
        std::string id = element.id;
        // The time source is copied for each element; moving it would leave the later ones without
        // it. A failure here or in prepare ends the pass, and the renderers made so far go with
        // the vector.
        TRY_ASSIGN(auto renderer, create_element_renderer(std::move(element), now));
        TRY(renderer->prepare(context));
        renderers.push_back(std::move(renderer));
        log::debug(RENDERER_TARGET, "  Element '{}' prepared in {}", id,
                   timing::format_duration(Clock::now() - started));
    }
    // The badge is prepared with the same context and takes the last place, after the elements in
    // their given order.
    auto badge = create_badge_renderer();
    TRY(badge->prepare(context));
    renderers.push_back(std::move(badge));
    return renderers;
}

PartPictures part_pictures(const core::svg::RenderTree& tree, std::string_view svg_text,
                           const std::vector<ClockElement>& elements, PixelSize surface_size, PixelSize area_size,
                           PixelSize drawn_size, std::uint32_t max_texture_side, std::uint64_t enough) {
    PartPictures out;
    // The same scale that build_glyph_set cuts glyphs at. The band centre passed as 0 has no
    // influence on it.
    const float scale = glyph_frame(surface_size, area_size, drawn_size, tree.width(), tree.height(), 0.0f).scale;
    std::vector<std::string_view> glyph_prefixes;  // each set is cut once
    for (const ClockElement& element : elements) {
        const auto* sprite = std::get_if<metadata::Sprite>(&element.transform);
        if (!sprite) {
            ++out.full_size;
            continue;
        }
        if (!sprite->glyphs) {
            const auto frames = count_frames(svg_text, sprite->frames);
            // A sequence that cannot be counted adds nothing, as this function has no way to
            // return an error.
            out.full_size += frames.ok() ? *frames : 0;
            continue;
        }
        // A view into the element's own prefix, which outlives glyph_prefixes because the elements
        // belong to the caller.
        const std::string_view prefix = sprite->glyphs->prefix;
        if (std::find(glyph_prefixes.begin(), glyph_prefixes.end(), prefix) != glyph_prefixes.end()) continue;
        glyph_prefixes.push_back(prefix);
        const auto count = count_frames(svg_text, prefix);
        // Stops once the sum has passed enough, so a larger result is a lower bound and not the
        // total. With enough at 1000 and glyphs of 400 pixels, the sum goes 400, 800, 1200 and the
        // fourth glyph is not measured.
        for (std::uint32_t i = 0; count.ok() && i < *count && out.glyph_pixels <= enough; ++i) {
            const auto bounds = tree.layer_bounds(fmt::format("{}_{}", prefix, i));
            if (!bounds) continue;
            const double width = std::ceil(bounds->width * scale);
            const double height = std::ceil(bounds->height * scale);
            const double k = glyph_picture_factor(width, height, max_texture_side);
            // Widening the first factor makes the product 64 bits wide; two 32-bit factors would
            // be multiplied in 32 bits and could wrap.
            out.glyph_pixels += std::uint64_t{truncate_to_u32(static_cast<float>(width * k))} *
                                truncate_to_u32(static_cast<float>(height * k));
        }
    }
    return out;
}

// Uploads in the order of the vector and stops at the first failure, leaving the renderers after
// it as they were. Of several glyph renderers sharing a set, the first one reached here makes its
// textures.
Status upload_element_renderers(const ElementRenderers& renderers, const UploadContext& context) {
    for (const auto& renderer : renderers) {
        TRY(renderer->upload(context));
    }
    return {};
}

}  // namespace morvelant::core::renderer::svg::element
