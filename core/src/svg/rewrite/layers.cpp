#include "svg/rewrite/layers.h"

#include <algorithm>

namespace morvelant::core::svg {

namespace {

bool lies_within(ByteRange inner, ByteRange outer) { return inner.start >= outer.start && inner.end <= outer.end; }

}  // namespace

Result<LayerTexts> split_layers(std::string_view text, const std::vector<std::string>& cut_ids,
                                const std::vector<std::string>& frame_prefixes, const std::vector<IdKey>& layer_keys) {
    TRY_ASSIGN(const Document doc, parse_svg_document(text));
    return split_layers(text, doc, cut_ids, frame_prefixes, layer_keys);
}

Result<LayerTexts> split_layers(std::string_view text, const Document& doc, const std::vector<std::string>& cut_ids,
                                const std::vector<std::string>& frame_prefixes, const std::vector<IdKey>& layer_keys) {
    // Parents come before children: one forward pass marks every node inside a
    // cut element. Elements from entities have no bytes and cannot be cut.
    std::vector<ByteRange> moving;
    std::vector<char> below_cut(doc.nodes.size(), 0);
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        const Node& node = doc.nodes[i];
        const bool cut = node.is_element() && matches_ids(node, cut_ids, frame_prefixes);
        below_cut[i] = cut || (node.parent && below_cut[*node.parent]);
        if (cut && node.has_range) {
            moving.push_back(node.range);
        }
    }

    std::vector<ByteRange> shapes;  // in document order, so by start
    for (std::size_t i : shape_elements(doc)) {
        if (doc.nodes[i].has_range && !below_cut[i]) {
            shapes.push_back(doc.nodes[i].range);
        }
    }

    const IdIndex index(doc, true);
    std::vector<ByteRange> segments;
    std::size_t cursor = 0;
    for (const IdKey& key : layer_keys) {
        const std::optional<std::size_t> found = index.find(key);
        if (!found) {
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
    for (std::size_t k = 0; k < segments.size(); ++k) {
        TextEdits edits;
        bool has_shape = false;
        for (const ByteRange& shape : shapes) {
            if (lies_within(shape, segments[k])) {
                has_shape = true;
            } else {
                edits.remove(shape);
            }
        }
        if (k != 0 && !has_shape) {
            layers.emplace_back(std::nullopt);
            continue;
        }
        for (const ByteRange& part : moving) {
            edits.remove(part);
        }
        TRY_ASSIGN(std::string layer, edits.apply(text));
        layers.emplace_back(std::move(layer));
    }
    return layers;
}

}  // namespace morvelant::core::svg
