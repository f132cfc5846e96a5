// Frame sequences in the drawing: the numbers that ids carry for a prefix, and
// how many frames a sequence has.

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "renderer/svg/element/element.h"
#include "svg/xml/document.h"
#include "util/numbers.h"

namespace morvelant::core::renderer::svg::element {

std::optional<std::uint32_t> frame_number(std::string_view id, std::string_view prefix) {
    if (!core::svg::matches_frame_id(id, prefix)) return std::nullopt;
    // Skips the prefix and the separator: "hour_12" with the prefix "hour" leaves "12". The match
    // has to be tested first, as substr throws when the id is shorter than that start.
    const auto value = numbers::parse_u64(id.substr(prefix.size() + 1));
    // A number beyond 32 bits is no frame at all; a plain cast would wrap it onto a small, valid
    // one.
    if (!value || *value > 0xFFFF'FFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

Result<std::uint32_t> count_frames(std::string_view svg_text, std::string_view prefix) {
    TRY_ASSIGN(const core::svg::Document doc, core::svg::parse_svg_document(svg_text));
    // Every element counts, in <metadata> and <defs> too.
    std::vector<std::uint32_t> numbers;
    for (const auto& node : doc.nodes) {
        if (!node.is_element()) continue;
        if (const auto id = node.id()) {
            if (const auto n = frame_number(*id, prefix)) numbers.push_back(*n);
        }
    }
    // Sorted first because unique drops only equal neighbours. An id that occurs twice therefore
    // counts as one frame.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    if (numbers.empty()) {
        return Err{fmt::format("no frames {}_0, {}_1 and on in the drawing", prefix, prefix)};
    }
    // In a sorted list without duplicates or gaps each number equals its index. With 0, 1 and 3
    // the test fails at index 2, and the error names frame 2, the first one missing.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] != i) {
            return Err{fmt::format("frame {}_{} is missing: frames are numbered from 0 without gaps", prefix, i)};
        }
    }
    return static_cast<std::uint32_t>(numbers.size());
}

}  // namespace morvelant::core::renderer::svg::element
