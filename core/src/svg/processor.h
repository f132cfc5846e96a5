#pragma once
// The split of a face into still layers between its moving parts: each layer is
// the face's text with the moving parts cut out and only the shapes of its own
// stretch of the drawing left in, so that layers and moving parts drawn
// alternately look like the whole drawing painted in document order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/records.h"
#include "svg/document.h"
#include "util/result.h"

namespace morvelant::core::svg {

// One entry per shown moving part plus one, in draw order: entry k lies under
// moving part k. Entry 0 is always present; an absent entry holds no shape.
using LayerTexts = std::vector<std::optional<std::string>>;

// Never fails: when the text cannot be split, the whole text is layer 0 and the
// moving parts stay painted in it (a warning is logged).
LayerTexts build_layers(std::string_view text, const std::vector<metadata::ClockElement>& elements,
                        const std::vector<std::string>& hidden_ids);

// `cut_ids` and the frames of `frame_prefixes` leave every layer; each key
// finds the element that ends the layer under its moving part.
Result<LayerTexts> split_layers(std::string_view text, const std::vector<std::string>& cut_ids,
                                const std::vector<std::string>& frame_prefixes, const std::vector<IdKey>& layer_keys);

// The element that a moving part stands for in the drawing: the layer under the
// part ends there, and the part is drawn in its document order. A rotating
// part's group, a sequence's first frame, or the marker of placed glyphs.
IdKey layer_key(const metadata::ClockElement& element);

// The part's id, then its pivot marker or glyph marker when it has one.
std::vector<std::string> moving_part_ids(const metadata::ClockElement& element);

struct DrawnSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const DrawnSize&, const DrawnSize&) = default;
};

// The pixel size of layer 0 fitted into the box, the size the layer pixmaps
// get. Error: layer 0 is missing or the SVG library rejects it.
Result<DrawnSize> drawn_size(const LayerTexts& layers, std::uint32_t box_width, std::uint32_t box_height);

}  // namespace morvelant::core::svg
