/*
 * Places rotation centres and glyphs on the canvas and gives each part its sort key in the
 * document. The text overload of resolve_markers parses the drawing with the SVG library for boxes
 * and as XML for the viewBox, then calls the overload that does the work. That one maps centres
 * written as numbers through a MarkerTransform and looks up marker elements in a MarkerCentres
 * cache that lives for one call. It writes into the elements as it goes, so after an error the
 * parts before the failing one are already changed.
 */
#include "metadata/markers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include "metadata/attributes.h"
#include "metadata/moving_parts.h"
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

// Scales both axes alike and centres what is left over. For a view box of 0 0 100 50 on a 400 by
// 400 canvas the ratios are 4 and 8, so s is 4, tx is 0 and ty is (400 - 200) / 2 = 100; the point
// (50, 25) lands on (200, 200). Without a view box points stay as they are.
MarkerTransform marker_transform(const std::optional<geometry::Rect>& view_box, double width, double height) {
    if (!view_box) {
        return MarkerTransform{};
    }
    const double vx = view_box->x;
    const double vy = view_box->y;
    const double vw = view_box->width;
    const double vh = view_box->height;
    const double sx = width / vw;
    const double sy = height / vh;
    // The smaller ratio keeps the whole view box on the canvas. A ratio of 0 / 0 is not a number,
    // and then the other axis decides.
    const double s = min_number(sx, sy);
    return MarkerTransform{s, (width - vw * s) / 2 - vx * s, (height - vh * s) / 2 - vy * s};
}

// NotFound means no node has the id, NoBox that the node is there without bounds, Failed that the
// library reported a failure; marker_error words each differently.
enum class Measure { Found, NotFound, NoBox, Failed };

struct Measured {
    Measure outcome = Measure::NotFound;
    Point centre;
    std::string failure;  // why the library could not say, when Failed
};

// Each marker is measured once, however many parts share it: a measurement may
// walk everything the drawing draws.
class MarkerCentres {
public:
    explicit MarkerCentres(const svg::RenderTree& tree) : tree_(tree) {}

    const Measured& of(const std::string& id) {
        // try_emplace adds an entry just on the first request for an id. Misses and failures are
        // kept too, so they are not measured again.
        auto [found, added] = known_.try_emplace(id);
        if (added) {
            if (!tree_.has_node(id)) {
                found->second.outcome = Measure::NotFound;
            } else if (const auto box = tree_.logical_bounds(id)) {
                found->second = Measured{Measure::Found, Point{box->x + box->width / 2, box->y + box->height / 2}, {}};
            } else {
                found->second.outcome = Measure::NoBox;
            }
            // No node and no box are what a drawing process that ended answers too.
            if (const auto failure = tree_.failure()) {
                found->second = Measured{Measure::Failed, {}, *failure};
            }
        }
        // Entries of an unordered_map keep their address when it grows, so the reference stays
        // good across later calls.
        return found->second;
    }

private:
    const svg::RenderTree& tree_;
    std::unordered_map<std::string, Measured> known_;
};

// "{what} '{marker}' of element '{element}' not found", or that it cannot be
// measured when the drawing has it but the library gives it no box, or the
// library failed on the drawing.
Err<std::string> marker_error(std::string_view what, const Measured& measured, std::string_view marker,
                              std::string_view element) {
    if (measured.outcome == Measure::Failed) {
        return Err{fmt::format("{} '{}' of element '{}' cannot be measured: {}", what, marker, element,
                               measured.failure)};
    }
    if (measured.outcome == Measure::NoBox) {
        return Err{
            fmt::format("{} '{}' of element '{}' cannot be measured: it draws nothing the SVG library can "
                        "give a box to",
                        what, marker, element)};
    }
    return Err{fmt::format("{} '{}' of element '{}' not found", what, marker, element)};
}

}  // namespace

std::optional<std::vector<float>> parse_number_list(std::string_view s) {
    std::vector<float> numbers;
    std::size_t start = 0;
    std::size_t pos = 0;
    // Reads the piece from start up to end. An empty piece passes and adds nothing, so in "0, 0
    // 100,50" the gap between the comma and the space is no error and the result is four numbers.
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
        // Bytes that do not decode as UTF-8 advance by one and stay in the piece, where
        // parse_float32 has to judge them.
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
    // The last piece has no separator after it. An empty text passes here too and gives an empty
    // list, not nullopt.
    if (!take(s.size())) {
        return std::nullopt;
    }
    return numbers;
}

Result<std::optional<geometry::Rect>> read_view_box(const svg::Document& doc) {
    const svg::Attribute* view_box = doc.root_element().attribute("viewBox");
    if (!view_box) {
        return std::optional<geometry::Rect>();
    }
    const auto numbers = parse_number_list(view_box->value);
    if (!numbers || numbers->size() != 4) {
        return Err{fmt::format("viewBox must be four numbers, got '{}'", view_box->value)};
    }
    return std::optional<geometry::Rect>(geometry::Rect{(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]});
}

Result<svg::RenderTree> parse_marker_drawing(std::string_view text) {
    auto tree = svg::parse_svg_without_fonts(text);
    if (!tree) {
        return Err{fmt::format("Failed to parse SVG for markers: {}", tree.error())};
    }
    return tree;
}

Status resolve_markers(std::string_view text, std::vector<ClockElement>& elements) {
    TRY_ASSIGN(const svg::RenderTree tree, parse_marker_drawing(text));
    TRY_ASSIGN(const svg::Document doc, svg::parse_svg_document(text));
    TRY_ASSIGN(const auto view_box, read_view_box(doc));
    return resolve_markers(tree, view_box, elements);
}

Status resolve_markers(const svg::RenderTree& tree, const std::optional<geometry::Rect>& view_box,
                       std::vector<ClockElement>& elements) {
    const MarkerTransform transform = marker_transform(view_box, tree.width(), tree.height());
    MarkerCentres centres(tree);
    for (ClockElement& element : elements) {
        if (auto* rotate = std::get_if<Rotate>(&element.transform)) {
            // Checked before the centre is filled in below, since from then on a part with a pivot
            // has both. A second pass over the same elements would stop here, so resolve a list
            // once.
            if (rotate->pivot && rotate->center) {
                return Err{
                    fmt::format("Element '{}' has both pivot and center-x/center-y, use one of them", element.id)};
            }
            if (rotate->center) {
                // A written centre is in the root's user units, while a measured marker centre is
                // used as it comes, without the transform.
                rotate->center = transform.apply(*rotate->center);
            } else if (rotate->pivot) {
                const Measured& pivot = centres.of(*rotate->pivot);
                if (pivot.outcome != Measure::Found) {
                    return marker_error("Pivot marker", pivot, *rotate->pivot, element.id);
                }
                rotate->center = pivot.centre;
            }
        } else if (auto& glyphs = std::get_if<Sprite>(&element.transform)->glyphs) {
            const Measured& marker = centres.of(glyphs->marker);
            if (marker.outcome != Measure::Found) {
                return marker_error("Marker", marker, glyphs->marker, element.id);
            }
            glyphs->position = marker.centre;
        }
    }
    return {};
}

std::vector<OrderKey> order_keys(const std::vector<ClockElement>& elements, const svg::Document& doc) {
    // One pass indexes the ids outside <metadata>, so a face with many parts
    // costs no pass over the whole document per part.
    const svg::IdIndex index(doc, true);
    std::vector<OrderKey> keys;
    keys.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const std::optional<std::size_t> node = index.find(layer_key(elements[i]));
        // A part whose node is not in the index gets the largest offset and so sorts after those
        // that were found.
        const std::uint64_t offset =
            node ? static_cast<std::uint64_t>(doc.nodes[*node].range.start) : std::numeric_limits<std::uint64_t>::max();
        keys.push_back(OrderKey{offset, i});
    }
    return keys;
}

}  // namespace morvelant::core::metadata
