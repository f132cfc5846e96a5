#include "svg/rewrite/layers.h"

#include <fmt/format.h>

#include <algorithm>

namespace morvelant::core::svg {

namespace {

bool lies_within(ByteRange inner, ByteRange outer) { return inner.start >= outer.start && inner.end <= outer.end; }

// Ranges sorted by start, nested ones folded into the outer one and touching
// ones joined, so the bytes between two of them are never empty.
std::vector<ByteRange> merged(std::vector<ByteRange> ranges) {
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
    std::vector<ByteRange> out;
    for (const ByteRange& r : ranges) {
        if (!out.empty() && r.start <= out.back().end) {
            out.back().end = std::max(out.back().end, r.end);
        } else if (r.end > r.start) {
            out.push_back(r);
        }
    }
    return out;
}

// A text with sorted, disjoint ranges taken out, read by stretches: the cost of
// copying a stretch is the size of what it copies.
class CutText {
public:
    CutText(std::string_view text, std::vector<ByteRange> cuts) : text_(text), cuts_(std::move(cuts)) {
        removed_before_.reserve(cuts_.size() + 1);
        removed_before_.push_back(0);
        for (const ByteRange& c : cuts_) {
            removed_before_.push_back(removed_before_.back() + (c.end - c.start));
        }
    }

    // How many bytes of [from, to) are kept.
    std::size_t kept(std::size_t from, std::size_t to) const { return to - from - (removed(to) - removed(from)); }

    void append(std::size_t from, std::size_t to, std::string& out) const {
        // The first cut that ends after `from`.
        auto cut = std::upper_bound(cuts_.begin(), cuts_.end(), from,
                                    [](std::size_t pos, const ByteRange& c) { return pos < c.end; });
        std::size_t at = from;
        for (; cut != cuts_.end() && cut->start < to; ++cut) {
            if (cut->start > at) {
                out.append(text_.substr(at, cut->start - at));
            }
            at = std::max(at, cut->end);
        }
        if (at < to) {
            out.append(text_.substr(at, to - at));
        }
    }

private:
    // Bytes removed before `pos`.
    std::size_t removed(std::size_t pos) const {
        auto after = std::upper_bound(cuts_.begin(), cuts_.end(), pos,
                                      [](std::size_t p, const ByteRange& c) { return p < c.start; });
        const auto index = static_cast<std::size_t>(after - cuts_.begin());
        if (index == 0) {
            return 0;
        }
        const ByteRange& last = cuts_[index - 1];
        return removed_before_[index - 1] + (std::min(pos, last.end) - last.start);
    }

    std::string_view text_;
    std::vector<ByteRange> cuts_;
    std::vector<std::size_t> removed_before_;
};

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
    const IdMatcher cut(cut_ids, frame_prefixes);
    std::vector<ByteRange> moving;
    std::vector<char> below_cut(doc.nodes.size(), 0);
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        const Node& node = doc.nodes[i];
        const bool is_cut = node.is_element() && cut.matches(node);
        below_cut[i] = is_cut || (node.parent && below_cut[*node.parent]);
        if (is_cut && node.has_range) {
            moving.push_back(node.range);
        }
    }

    // Shapes never nest, so in document order they are sorted and disjoint.
    std::vector<ByteRange> shapes;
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

    // Outside its own stretch a layer loses every moving part and every shape;
    // inside it, the moving parts and the shapes that reach out of the stretch.
    std::vector<ByteRange> everything = moving;
    everything.insert(everything.end(), shapes.begin(), shapes.end());
    const CutText outside(text, merged(std::move(everything)));
    const std::vector<ByteRange> moving_merged = merged(std::move(moving));

    struct Plan {
        std::size_t shapes_begin = 0;
        std::size_t shapes_end = 0;  // the shapes inside the stretch
        bool present = false;
    };
    std::vector<Plan> plans(segments.size());
    std::vector<CutText> insides;
    insides.reserve(segments.size());
    std::size_t total = 0;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const ByteRange segment = segments[k];
        Plan& plan = plans[k];
        plan.shapes_begin = static_cast<std::size_t>(
            std::lower_bound(shapes.begin(), shapes.end(), segment.start,
                             [](const ByteRange& s, std::size_t pos) { return s.start < pos; }) -
            shapes.begin());
        plan.shapes_end = plan.shapes_begin;
        while (plan.shapes_end < shapes.size() && lies_within(shapes[plan.shapes_end], segment)) {
            ++plan.shapes_end;
        }
        plan.present = k == 0 || plan.shapes_end > plan.shapes_begin;
        std::vector<ByteRange> inside_cuts;
        if (plan.present) {
            auto r = std::upper_bound(moving_merged.begin(), moving_merged.end(), segment.start,
                                      [](std::size_t pos, const ByteRange& m) { return pos < m.end; });
            for (; r != moving_merged.end() && r->start < segment.end; ++r) {
                inside_cuts.push_back(*r);
            }
            // At most one shape reaches in over each end of the stretch.
            for (std::size_t s : {plan.shapes_begin - (plan.shapes_begin > 0 ? 1 : 0), plan.shapes_end}) {
                if (s < shapes.size() && shapes[s].start < segment.end && shapes[s].end > segment.start &&
                    !lies_within(shapes[s], segment)) {
                    inside_cuts.push_back(shapes[s]);
                }
            }
        }
        insides.emplace_back(text, merged(std::move(inside_cuts)));
        if (plan.present) {
            total += outside.kept(0, segment.start) + insides.back().kept(segment.start, segment.end) +
                     outside.kept(segment.end, text.size());
            if (total > MAX_LAYER_TEXT_BYTES) {
                return Err{fmt::format("the layer texts would take more than {} MiB", MAX_LAYER_TEXT_BYTES >> 20)};
            }
        }
    }

    LayerTexts layers;
    layers.reserve(segments.size());
    for (std::size_t k = 0; k < segments.size(); ++k) {
        if (!plans[k].present) {
            layers.emplace_back(std::nullopt);
            continue;
        }
        const ByteRange segment = segments[k];
        std::string layer;
        layer.reserve(outside.kept(0, segment.start) + insides[k].kept(segment.start, segment.end) +
                      outside.kept(segment.end, text.size()));
        outside.append(0, segment.start, layer);
        insides[k].append(segment.start, segment.end, layer);
        outside.append(segment.end, text.size(), layer);
        layers.emplace_back(std::move(layer));
    }
    return layers;
}

}  // namespace morvelant::core::svg
