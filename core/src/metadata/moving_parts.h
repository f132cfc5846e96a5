#pragma once
// A face's moving parts as the layer split sees them: the ids they take out of
// the still layers and the element each one stands for in the drawing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/records.h"
#include "svg/drawing/limits.h"
#include "svg/rewrite/layers.h"
#include "svg/xml/document.h"
#include "util/result.h"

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

// The pictures one style keeps: still layers and moving parts at the drawn
// size, and digit glyphs at sizes of their own.
struct StylePixels {
    std::uint32_t width = 0;  // the drawn size
    std::uint32_t height = 0;
    // Layers that have ink (an absent layer, or one with nothing drawn, takes
    // no picture), one per rotating part, one per frame of each frame sequence.
    std::uint64_t full_size_pictures = 0;
    // The sum of width times height over every glyph picture, and the
    // library's copies of the pictures a drawing embeds.
    std::uint64_t other_pixels = 0;
    // The bytes of the style on screen, kept while this one is made, uploaded
    // and faded in: the two live together.
    std::uint64_t replaced_bytes = 0;
};

// The most the pictures of one style may take, with the style it replaces, at
// four bytes a pixel: at 1920 by 1080 about 120 full-size pictures, at 3840 by
// 2160 about 30. The face's drawings share the rest of its memory.
inline constexpr std::uint64_t STYLE_PIXEL_BUDGET = svg::PICTURE_MEMORY_BYTES;

// Error: "The pictures of this style cannot be made: {n} at {w} by {h} pixels and
// {g} pixels of glyphs take {m} MiB; one style may take 768 MiB", and where the
// style replaces another, "... take {m} MiB, and the style they replace {r} MiB;
// one style may take 768 MiB with the one it replaces".
Status check_style_pixels(const StylePixels& need);

// The bytes of the style's own pictures; none when they pass 16 EiB.
std::optional<std::uint64_t> style_pixel_bytes(const StylePixels& need);

}  // namespace morvelant::core::metadata
