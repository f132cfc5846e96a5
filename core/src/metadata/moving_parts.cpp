/*
 * Works out which nodes the moving parts take from the face, has svg::split_layers cut the text
 * accordingly, and separately checks that a style's pictures fit the memory budget. build_layers
 * depends on moving_part_ids for what to cut and on layer_key for where a visible part belongs,
 * and falls back to the uncut text. check_style_pixels gets its byte count from style_pixel_bytes,
 * where a missing value means the count passed 64 bits and is refused like a total over the
 * budget.
 */
#include "metadata/moving_parts.h"

#include <fmt/format.h>

#include <iterator>
#include <unordered_set>
#include <variant>

#include <limits>
#include <optional>

#include "log/log.h"

namespace morvelant::core::metadata {

namespace {

constexpr std::string_view LOG_TARGET = "morvelant_core::renderer::svg::layers";

}  // namespace

svg::IdKey layer_key(const ClockElement& element) {
    const auto* sprite = std::get_if<Sprite>(&element.transform);
    if (sprite == nullptr) {
        return svg::IdKey{element.id, false};
    }
    // Placed glyphs are asked for first, because a sprite with them also has frames, yet belongs
    // at its marker.
    if (sprite->glyphs) {
        return svg::IdKey{sprite->glyphs->marker, false};
    }
    return svg::IdKey{sprite->frames, true};
}

std::vector<std::string> moving_part_ids(const ClockElement& element) {
    std::vector<std::string> ids{element.id};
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
    // The set holds views into hidden_ids, which outlives it, and saves a scan of that list for
    // each part.
    const std::unordered_set<std::string_view> hidden(hidden_ids.begin(), hidden_ids.end());
    for (const ClockElement& element : elements) {
        if (hidden.count(element.id) == 0) {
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

namespace {

// x * y, or nothing past 64 bits.
std::optional<std::uint64_t> product(std::uint64_t x, std::uint64_t y) {
    // Dividing the limit avoids the very overflow being tested for, and x = 0 is kept away from
    // the division.
    if (x != 0 && y > std::numeric_limits<std::uint64_t>::max() / x) {
        return std::nullopt;
    }
    return x * y;
}

}  // namespace

std::optional<std::uint64_t> style_pixel_bytes(const StylePixels& need) {
    // Two 32-bit sides cannot overflow 64 bits once one is widened before the multiplication.
    const std::uint64_t area = std::uint64_t{need.width} * need.height;
    const std::optional<std::uint64_t> full = product(area, need.full_size_pictures);
    if (!full || *full > std::numeric_limits<std::uint64_t>::max() - need.other_pixels) return std::nullopt;
    // Ten pictures at 1920 by 1080 with 100,000 other pixels are 20,836,000 pixels, so 83,344,000
    // bytes at four each.
    return product(*full + need.other_pixels, 4);
}

Status check_style_pixels(const StylePixels& need) {
    constexpr std::uint64_t MIB = std::uint64_t{1} << 20;
    const std::optional<std::uint64_t> bytes = style_pixel_bytes(need);
    // replaced_bytes is compared first so that the subtraction cannot wrap. With a budget of 768
    // MiB and 100 MiB replaced, 668 MiB still pass and 669 do not.
    if (bytes && need.replaced_bytes <= STYLE_PIXEL_BUDGET && *bytes <= STYLE_PIXEL_BUDGET - need.replaced_bytes) {
        return {};
    }
    // Rounded up, so 83,344,000 bytes, about 79.5 MiB, read as 80 MiB.
    const std::string needed =
        bytes ? fmt::format("{} MiB", (*bytes + MIB - 1) / MIB) : std::string("more than 16 EiB");
    const std::string pictures = fmt::format(
        "The pictures of this style cannot be made: {} at {} by {} pixels and {} pixels of glyphs take {}",
        need.full_size_pictures, need.width, need.height, need.other_pixels, needed);
    if (need.replaced_bytes == 0) {
        return Err{fmt::format("{}; one style may take {} MiB", pictures, STYLE_PIXEL_BUDGET / MIB)};
    }
    return Err{fmt::format("{}, and the style they replace {} MiB; one style may take {} MiB with the one it replaces",
                           pictures, (need.replaced_bytes + MIB - 1) / MIB, STYLE_PIXEL_BUDGET / MIB)};
}

}  // namespace morvelant::core::metadata
