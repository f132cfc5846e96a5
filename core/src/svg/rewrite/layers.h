#pragma once
// The split of a drawing into still layers between its moving parts: each layer
// is the text with the moving parts cut out and only the shapes of its own
// stretch of the drawing left in, so that layers and moving parts drawn
// alternately look like the whole drawing painted in document order.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "svg/xml/document.h"
#include "util/result.h"

namespace morvelant::core::svg {

// One entry per shown moving part plus one, in draw order: entry k lies under
// moving part k. Entry 0 is always present; an absent entry holds no shape.
using LayerTexts = std::vector<std::optional<std::string>>;

// The most all layer texts of one split may take together; a split that needs
// more fails (and the caller falls back to one layer of the whole text).
inline constexpr std::size_t MAX_LAYER_TEXT_BYTES = std::size_t{256} << 20;

// `cut_ids` and the frames of `frame_prefixes` leave every layer; each key
// finds the element that ends the layer under its moving part.
Result<LayerTexts> split_layers(std::string_view text, const std::vector<std::string>& cut_ids,
                                const std::vector<std::string>& frame_prefixes, const std::vector<IdKey>& layer_keys);
// The same for a text already parsed into `doc`.
Result<LayerTexts> split_layers(std::string_view text, const Document& doc, const std::vector<std::string>& cut_ids,
                                const std::vector<std::string>& frame_prefixes, const std::vector<IdKey>& layer_keys);

}  // namespace morvelant::core::svg
