/*
 * Turns a face's moving parts into the arguments of svg::split_layers and returns the layer texts
 * it gives. build_layers asks moving_part_ids what each part takes out of the drawing and
 * layer_key which node a visible part stands for, then hands both lists over with the sprites'
 * frame prefixes. A failed split ends in a warning and a list that holds the whole text first, so
 * the caller gets a list either way.
 */
#include "metadata/layers.h"

#include <algorithm>
#include <iterator>
#include <variant>

#include "log/log.h"

namespace morvelant::core::metadata {

namespace {

constexpr std::string_view LOG_TARGET = "morvelant_core::renderer::svg::layers";

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

svg::IdKey layer_key(const ClockElement& element) {
    const auto* sprite = std::get_if<Sprite>(&element.transform);
    if (sprite == nullptr) {
        return svg::IdKey{element.id, false};
    }
    if (sprite->glyphs) {
        return svg::IdKey{sprite->glyphs->marker, false};
    }
    return svg::IdKey{sprite->frames, true};
}

std::vector<std::string> moving_part_ids(const ClockElement& element) {
    std::vector<std::string> ids{element.id};
    // The second branch uses sprite unchecked, so a transform that is not a Rotate must be a
    // Sprite; another alternative needs a branch of its own.
    if (const auto* rotate = std::get_if<Rotate>(&element.transform)) {
        if (rotate->pivot) {
            ids.push_back(*rotate->pivot);
        }
    } else if (const auto* sprite = std::get_if<Sprite>(&element.transform); sprite->glyphs) {
        ids.push_back(sprite->glyphs->marker);
    }
    return ids;
}

LayerTexts build_layers(std::string_view text, const std::vector<ClockElement>& elements,
                        const std::vector<std::string>& hidden_ids) {
    std::vector<std::string> cut_ids;
    std::vector<std::string> frame_prefixes;
    std::vector<svg::IdKey> layer_keys;
    for (const ClockElement& element : elements) {
        std::vector<std::string> ids = moving_part_ids(element);
        cut_ids.insert(cut_ids.end(), std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
    }
    cut_ids.insert(cut_ids.end(), hidden_ids.begin(), hidden_ids.end());
    for (const ClockElement& element : elements) {
        if (const auto* sprite = std::get_if<Sprite>(&element.transform)) {
            frame_prefixes.push_back(sprite->frames);
        }
    }
    for (const ClockElement& element : elements) {
        // A hidden part is still cut through cut_ids but gets no layer key: with three parts and
        // one hidden, the fallback below has 2 + 1 = 3 entries.
        if (!contains(hidden_ids, element.id)) {
            layer_keys.push_back(layer_key(element));
        }
    }

    auto split = svg::split_layers(text, cut_ids, frame_prefixes, layer_keys);
    if (split.ok()) {
        return std::move(split).value();
    }
    log::warn(LOG_TARGET, "Clock elements stay in the background: {}", split.error());
    LayerTexts fallback(layer_keys.size() + 1);
    fallback[0] = std::string(text);
    return fallback;
}

}  // namespace morvelant::core::metadata
