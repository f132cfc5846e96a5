/*
 * Turns one SVG text into the texts of its still layers, working in byte offsets into that text.
 * build_layers gathers from the clock elements what must be cut and where each layer ends, then
 * hands this to split_layers. That parses the text once, lays one stretch between each two keyed
 * elements, and makes each layer by removing the moving parts and the shapes of the other
 * stretches. drawn_size then measures the first layer. Nothing is kept between calls.
 */
#include "svg/processor.h"

#include <algorithm>
#include <iterator>
#include <variant>

#include "log/log.h"
#include "svg/raster.h"

namespace morvelant::core::svg {

namespace {

constexpr std::string_view LOG_TARGET = "morvelant_core::renderer::svg::layers";

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Both ends may touch. A shape that crosses a stretch's edge is not within it, and an empty
// stretch holds no shape of nonzero length.
bool lies_within(ByteRange inner, ByteRange outer) { return inner.start >= outer.start && inner.end <= outer.end; }

}  // namespace

IdKey layer_key(const metadata::ClockElement& element) {
    if (std::holds_alternative<metadata::Rotate>(element.transform)) {
        return IdKey{element.id, false};
    }
    // Reached only when the transform is no Rotate; std::get throws if it is not a Sprite either,
    // so a further kind of transform needs its own branch above.
    const auto& sprite = std::get<metadata::Sprite>(element.transform);
    if (sprite.glyphs) {
        return IdKey{sprite.glyphs->marker, false};
    }
    return IdKey{sprite.frames, true};
}

std::vector<std::string> moving_part_ids(const metadata::ClockElement& element) {
    std::vector<std::string> ids{element.id};
    if (const auto* rotate = std::get_if<metadata::Rotate>(&element.transform)) {
        if (rotate->pivot) {
            ids.push_back(*rotate->pivot);
        }
    } else if (const auto& sprite = std::get<metadata::Sprite>(element.transform); sprite.glyphs) {
        ids.push_back(sprite.glyphs->marker);
    }
    return ids;
}

Result<LayerTexts> split_layers(std::string_view text, const std::vector<std::string>& cut_ids,
                                const std::vector<std::string>& frame_prefixes, const std::vector<IdKey>& layer_keys) {
    auto parsed = parse_svg_document(text);
    if (!parsed.ok()) {
        return Err{std::move(parsed).error()};
    }
    const Document& doc = *parsed;

    // Parents come before children: one forward pass marks every node inside a
    // cut element. Elements from entities have no bytes and cannot be cut.
    std::vector<ByteRange> moving;
    std::vector<char> below_cut(doc.nodes.size(), 0);
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        const Node& node = doc.nodes[i];
        const bool cut = node.is_element() && matches_ids(node, cut_ids, frame_prefixes);
        below_cut[i] = cut || (node.parent && below_cut[*node.parent]);
        // A cut element inside another cut one adds its own range too, so these ranges may nest.
        if (cut && node.has_range) {
            moving.push_back(node.range);
        }
    }
    // std::merge below needs both of its inputs sorted by start.
    std::stable_sort(moving.begin(), moving.end(),
                     [](const ByteRange& l, const ByteRange& r) { return l.start < r.start; });

    std::vector<ByteRange> shapes;  // in document order, so by start
    for (std::size_t i : shape_elements(doc)) {
        // Shapes inside a cut element leave with it; counted here, they would make an otherwise
        // empty layer look filled.
        if (doc.nodes[i].has_range && !below_cut[i]) {
            shapes.push_back(doc.nodes[i].range);
        }
    }

    std::vector<ByteRange> segments;
    std::size_t cursor = 0;
    // With 100 bytes and keyed elements at [20, 30) and [60, 70), the stretches are [0, 20), [30,
    // 60) and [70, 100). The cursor never moves back: if the key for [60, 70) came first, they
    // would be [0, 60), [70, 70) and [70, 100).
    for (const IdKey& key : layer_keys) {
        const std::optional<std::size_t> found = find_node_by_id(doc, key);
        if (!found) {
            // A key that finds nothing still gets an empty stretch, so that entry k keeps matching
            // key k.
            segments.push_back(ByteRange{cursor, cursor});
            continue;
        }
        const ByteRange element = doc.nodes[*found].range;
        segments.push_back(ByteRange{cursor, std::max(cursor, element.start)});
        cursor = std::max(cursor, element.end);
    }
    segments.push_back(ByteRange{cursor, text.size()});

    LayerTexts layers;
    layers.reserve(segments.size());
    std::vector<ByteRange> outside;
    std::vector<ByteRange> cuts;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        outside.clear();
        bool has_shape = false;
        for (const ByteRange& shape : shapes) {
            if (lies_within(shape, segments[k])) {
                has_shape = true;
            } else {
                outside.push_back(shape);
            }
        }
        // Layer 0 is made even without a shape, because drawn_size measures it.
        if (k != 0 && !has_shape) {
            layers.emplace_back(std::nullopt);
            continue;
        }
        cuts.clear();
        // Text in neither list stays in each layer made, so definitions outside the cuts remain
        // there for its shapes to use.
        std::merge(moving.begin(), moving.end(), outside.begin(), outside.end(), std::back_inserter(cuts),
                   [](const ByteRange& l, const ByteRange& r) { return l.start < r.start; });
        layers.emplace_back(remove_ranges(text, cuts));
    }
    return layers;
}

LayerTexts build_layers(std::string_view text, const std::vector<metadata::ClockElement>& elements,
                        const std::vector<std::string>& hidden_ids) {
    std::vector<std::string> cut_ids;
    std::vector<std::string> frame_prefixes;
    std::vector<IdKey> layer_keys;
    for (const metadata::ClockElement& element : elements) {
        std::vector<std::string> ids = moving_part_ids(element);
        cut_ids.insert(cut_ids.end(), std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
    }
    cut_ids.insert(cut_ids.end(), hidden_ids.begin(), hidden_ids.end());
    for (const metadata::ClockElement& element : elements) {
        if (const auto* sprite = std::get_if<metadata::Sprite>(&element.transform)) {
            frame_prefixes.push_back(sprite->frames);
        }
    }
    // A hidden element gets no key, yet the loops above still cut its parts and frames; the shapes
    // before and after it then share one layer.
    for (const metadata::ClockElement& element : elements) {
        if (!contains(hidden_ids, element.id)) {
            layer_keys.push_back(layer_key(element));
        }
    }

    auto split = split_layers(text, cut_ids, frame_prefixes, layer_keys);
    if (split.ok()) {
        return std::move(split).value();
    }
    log::warn(LOG_TARGET, "Clock elements stay in the background: {}", split.error());
    // As long as a successful split: three shown elements give four entries, the last three
    // absent.
    LayerTexts fallback(layer_keys.size() + 1);
    fallback[0] = std::string(text);
    return fallback;
}

Result<DrawnSize> drawn_size(const LayerTexts& layers, std::uint32_t box_width, std::uint32_t box_height) {
    if (layers.empty() || !layers.front()) {
        return Err{std::string("Cannot measure the drawing: there is no first layer")};
    }
    auto tree = parse_svg(*layers.front());
    if (!tree.ok()) {
        return Err{std::move(tree).error()};
    }
    // fit_tree makes the same fit_size call when it draws, so this size matches the pixmap's
    // without drawing anything.
    const FittedSize fitted = fit_size(tree->width(), tree->height(), box_width, box_height);
    return DrawnSize{fitted.width, fitted.height};
}

}  // namespace morvelant::core::svg
