#include "metadata/markers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include "metadata/attributes.h"
#include "svg/raster.h"
#include "util/text.h"

namespace morvelant::core::metadata {

namespace {

// Maps the root's user units (its viewBox system) to canvas units.
struct MarkerTransform {
    double scale = 1;
    double tx = 0;
    double ty = 0;

    Point apply(Point p) const {
        return Point{static_cast<float>(p.x * scale + tx), static_cast<float>(p.y * scale + ty)};
    }
};

// The smaller of two, taking the other when one is not a number.
double min_number(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

Result<MarkerTransform> marker_transform(const svg::Document& doc, double width, double height) {
    const svg::Attribute* view_box = doc.root_element().attribute("viewBox");
    if (!view_box) {
        return MarkerTransform{};
    }
    const auto numbers = parse_number_list(view_box->value);
    if (!numbers || numbers->size() != 4) {
        return Err{fmt::format("viewBox must be four numbers, got '{}'", view_box->value)};
    }
    const double vx = (*numbers)[0];
    const double vy = (*numbers)[1];
    const double vw = (*numbers)[2];
    const double vh = (*numbers)[3];
    const double sx = width / vw;
    const double sy = height / vh;
    const double s = min_number(sx, sy);
    return MarkerTransform{s, (width - vw * s) / 2 - vx * s, (height - vh * s) / 2 - vy * s};
}

std::optional<Point> marker_centre(const svg::RenderTree& tree, std::string_view id) {
    const auto box = tree.logical_bounds(id);
    if (!box) {
        return std::nullopt;
    }
    return Point{box->left + box->width() / 2, box->top + box->height() / 2};
}

// The first element outside <metadata> for each id and for each frame prefix,
// the same elements find_node_by_id gives.
class IdIndex {
public:
    explicit IdIndex(const svg::Document& doc) {
        std::vector<char> in_metadata(doc.nodes.size(), 0);
        for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
            const svg::Node& node = doc.nodes[i];
            if (node.parent) {
                const svg::Node& parent = doc.nodes[*node.parent];
                in_metadata[i] = in_metadata[*node.parent] || (parent.is_element() && parent.local_name == "metadata");
            }
            if (!node.is_element() || in_metadata[i] || node.local_name == "metadata") {
                continue;
            }
            const auto id = node.id();
            if (!id) {
                continue;
            }
            exact_.try_emplace(std::string(*id), i);
            if (const auto prefix = frame_prefix(*id)) {
                frames_.try_emplace(std::string(*prefix), i);
            }
        }
    }

    std::optional<std::size_t> exact(std::string_view id) const { return find(exact_, id); }
    std::optional<std::size_t> first_frame(std::string_view prefix) const { return find(frames_, prefix); }

private:
    using Map = std::unordered_map<std::string, std::size_t>;

    static std::optional<std::size_t> find(const Map& map, std::string_view key) {
        const auto found = map.find(std::string(key));
        return found == map.end() ? std::nullopt : std::optional<std::size_t>(found->second);
    }

    // The one prefix an id can be a frame id of: what stands before "_" and the
    // trailing run of digits.
    static std::optional<std::string_view> frame_prefix(std::string_view id) {
        std::size_t end = id.size();
        while (end > 0 && id[end - 1] >= '0' && id[end - 1] <= '9') {
            --end;
        }
        if (end == id.size() || end == 0 || id[end - 1] != '_') {
            return std::nullopt;
        }
        return id.substr(0, end - 1);
    }

    Map exact_;
    Map frames_;
};

}  // namespace

std::optional<std::vector<float>> parse_number_list(std::string_view s) {
    std::vector<float> numbers;
    std::size_t start = 0;
    std::size_t pos = 0;
    auto take = [&](std::size_t end) {
        if (end <= start) {
            return true;
        }
        const auto n = parse_float32(s.substr(start, end - start));
        if (!n) {
            return false;
        }
        numbers.push_back(*n);
        return true;
    };
    while (pos < s.size()) {
        std::size_t length = 1;
        bool separator = s[pos] == ',';
        if (const auto d = text::decode_utf8(s, pos)) {
            length = d->length;
            separator = separator || text::is_white_space(d->ch);
        }
        if (separator) {
            if (!take(pos)) {
                return std::nullopt;
            }
            start = pos + length;
        }
        pos += length;
    }
    if (!take(s.size())) {
        return std::nullopt;
    }
    return numbers;
}

Status resolve_markers(std::string_view text, std::vector<ClockElement>& elements) {
    auto tree = svg::parse_svg_without_fonts(text);
    if (!tree) {
        return Err{fmt::format("Failed to parse SVG for markers: {}", tree.error())};
    }
    auto doc = svg::parse_svg_document(text);
    if (!doc) {
        return Err{std::move(doc).error()};
    }
    auto transform = marker_transform(*doc, tree->width(), tree->height());
    if (!transform) {
        return Err{std::move(transform).error()};
    }
    for (ClockElement& element : elements) {
        if (auto* rotate = std::get_if<Rotate>(&element.transform)) {
            if (rotate->pivot && rotate->center) {
                return Err{fmt::format("Element '{}' has both pivot and center-x/center-y, use one of them",
                                       element.id)};
            }
            if (rotate->center) {
                rotate->center = transform->apply(*rotate->center);
            } else if (rotate->pivot) {
                const auto centre = marker_centre(*tree, *rotate->pivot);
                if (!centre) {
                    return Err{fmt::format("Pivot marker '{}' of element '{}' not found", *rotate->pivot, element.id)};
                }
                rotate->center = centre;
            }
        } else if (auto& glyphs = std::get<Sprite>(element.transform).glyphs) {
            const auto centre = marker_centre(*tree, glyphs->marker);
            if (!centre) {
                return Err{fmt::format("Marker '{}' of element '{}' not found", glyphs->marker, element.id)};
            }
            glyphs->position = centre;
        }
    }
    return {};
}

std::vector<OrderKey> order_keys(const std::vector<ClockElement>& elements, const svg::Document& doc) {
    // One pass indexes what find_node_by_id would find, so a face with many
    // parts costs no pass over the whole document per part.
    const IdIndex index(doc);
    std::vector<OrderKey> keys;
    keys.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const ClockElement& e = elements[i];
        std::optional<std::size_t> node;
        if (std::holds_alternative<Rotate>(e.transform)) {
            node = index.exact(e.id);
        } else if (const auto& sprite = std::get<Sprite>(e.transform); sprite.glyphs) {
            node = index.exact(sprite.glyphs->marker);
        } else {
            node = index.first_frame(sprite.frames);
        }
        const std::uint64_t offset =
            node ? static_cast<std::uint64_t>(doc.nodes[*node].range.start) : std::numeric_limits<std::uint64_t>::max();
        keys.push_back(OrderKey{offset, i});
    }
    return keys;
}

}  // namespace morvelant::core::metadata
