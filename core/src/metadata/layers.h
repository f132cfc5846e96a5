#pragma once
// A face's moving parts as the layer split sees them: the ids they take out of
// the still layers and the element each one stands for in the drawing.

#include <string>
#include <string_view>
#include <vector>

#include "metadata/records.h"
#include "svg/rewrite/layers.h"
#include "svg/xml/document.h"

namespace morvelant::core::metadata {

using svg::LayerTexts;

// Never fails: when the text cannot be split, the whole text is layer 0 and the
// moving parts stay painted in it (a warning is logged).
LayerTexts build_layers(std::string_view text, const std::vector<ClockElement>& elements,
                        const std::vector<std::string>& hidden_ids);

// The element that a moving part stands for in the drawing: the layer under the
// part ends there, and the part is drawn in its document order. A rotating
// part's group, a sequence's first frame, or the marker of placed glyphs.
svg::IdKey layer_key(const ClockElement& element);

// The part's id, then its pivot marker or glyph marker when it has one.
std::vector<std::string> moving_part_ids(const ClockElement& element);

}  // namespace morvelant::core::metadata
