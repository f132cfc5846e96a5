// Feeds arbitrary texts through everything a face goes through before the GPU:
// the description read with the built-in face's settings, the crop to its
// bounds, a style for two times of day (recolouring and the layer split), the
// layers rasterised and the moving parts drawn in a box of 64 by 64 pixels,
// and the pixel budget of the style.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "builtin_face/builtin_face.h"
#include "metadata/moving_parts.h"
#include "metadata/parser.h"
#include "renderer/svg/style.h"
#include "settings/settings.h"
#include "svg/drawing/raster.h"
#include "svg/rewrite/bounds.h"

namespace {

using namespace morvelant;
using namespace morvelant::core;

constexpr std::uint32_t BOX = 64;

const settings::Settings& defaults() {
    static const settings::Settings s =
        settings::fill_defaults(settings::Settings{}, morvelant::core::builtin_face::BUILTIN_OPTIONS);
    return s;
}

// A group drawn on its own, as the element renderers do; glyphs only when
// their picture stays small (an unbounded one is the pixmap's own limit).
void draw_part(const svg::RenderTree& tree, const metadata::ClockElement& element) {
    const auto* sprite = std::get_if<metadata::Sprite>(&element.transform);
    if (sprite == nullptr) {
        (void)svg::rasterize_element_in_place(tree, element.id, BOX, BOX);
        return;
    }
    for (int frame = 0; frame < 3; ++frame) {
        const std::string id = sprite->frames + "_" + std::to_string(frame);
        if (!sprite->glyphs) {
            (void)svg::rasterize_element_in_place(tree, id, BOX, BOX);
            continue;
        }
        const float scale = 0.25f;
        const auto box = tree.layer_bounds(id);
        if (box && box->width * scale < 256 && box->height * scale < 256) {
            (void)svg::rasterize_element_cropped(tree, id, scale);
        }
    }
}

void prepare(const metadata::formula::ClockTime& time, renderer::svg::StyleState& state) {
    auto refreshed = renderer::svg::refresh_state(state, time);
    if (!refreshed) {
        return;
    }
    const auto* update = std::get_if<renderer::svg::StyleUpdate>(&*refreshed);
    if (update == nullptr) {
        return;
    }
    auto size = svg::drawn_size(update->layer_texts, BOX, BOX);
    auto layers = svg::rasterize_layers(update->layer_texts, BOX, BOX);
    if (size && layers) {
        std::uint64_t pictures = update->elements.size();
        for (const auto& layer : *layers) {
            pictures += layer.has_value() ? 1 : 0;
        }
        (void)metadata::check_style_pixels({size->width, size->height, pictures, 0});
    }
    auto tree = svg::parse_svg(update->svg_text);
    if (!tree) {
        return;
    }
    std::size_t drawn = 0;
    for (const metadata::ClockElement& element : update->elements) {
        if (++drawn > 8) {
            break;
        }
        draw_part(*tree, element);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto parsed = metadata::parse_metadata(text, defaults());
    if (!parsed) {
        return 0;
    }
    std::string base_text = text;
    if (parsed->bounds) {
        auto cropped = svg::crop_to_bounds(text, *parsed->bounds);
        if (!cropped) {
            return 0;
        }
        base_text = std::move(*cropped);
    }
    renderer::svg::StyleState state{std::move(base_text), std::move(*parsed), std::nullopt};
    prepare({0, 0, 0, 0}, state);
    prepare({13, 47, 31, 500}, state);
    return 0;
}
