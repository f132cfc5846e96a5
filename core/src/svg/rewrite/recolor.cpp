#include "svg/rewrite/recolor.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <unordered_set>

#include "log/log.h"
#include "svg/css/css.h"
#include "util/numbers.h"
#include "util/text.h"

namespace morvelant::core::svg {

namespace {

constexpr std::string_view LOG_TARGET = "morvelant_core::svg::recolor";

using color::oklch_to_rgb;
using color::rgb_to_oklch;

struct Rule {
    const std::vector<std::string>* ids;
    std::variant<RecolorFill, TintRule> action;
};

// `hex` is checked by is_hex_color.
Rgb read_hex_color(std::string_view hex) {
    auto channel = [&](std::size_t at, std::size_t width) {
        const int high = numbers::hex_digit_value(hex[at]);
        return static_cast<std::uint8_t>(width == 1 ? high * 17 : high * 16 + numbers::hex_digit_value(hex[at + 1]));
    };
    if (hex.size() == 4) {
        return Rgb{channel(1, 1), channel(2, 1), channel(3, 1)};
    }
    return Rgb{channel(1, 2), channel(3, 2), channel(5, 2)};
}

// The gradient id of a url paint, in any spelling the library reads, or nothing.
std::optional<std::string> url_reference(std::string_view value) {
    const std::vector<std::string> targets = css::url_targets(value);
    if (targets.empty() || !targets.front().starts_with('#')) {
        return std::nullopt;
    }
    return targets.front().substr(1);
}

std::string_view slice(std::string_view text, ByteRange r) { return text.substr(r.start, r.end - r.start); }

}  // namespace

ByteRange trim_range(std::string_view text, ByteRange range) {
    const std::string_view value = slice(text, range);
    const std::string_view trimmed = text::trim(value);
    if (trimmed.empty()) {
        return ByteRange{range.start, range.start};
    }
    const auto start = range.start + static_cast<std::size_t>(trimmed.data() - value.data());
    return ByteRange{start, start + trimmed.size()};
}

bool is_hex_color(std::string_view text, ByteRange range) {
    const std::string_view value = slice(text, range);
    if ((value.size() != 4 && value.size() != 7) || value.front() != '#') {
        return false;
    }
    for (char c : value.substr(1)) {
        if (numbers::hex_digit_value(c) < 0) {
            return false;
        }
    }
    return true;
}

std::vector<ByteRange> paint_value_ranges(std::string_view text, const Node& element,
                                          const std::vector<std::string_view>& names) {
    auto wanted = [&](std::string_view name) {
        for (std::string_view n : names) {
            if (n == name) {
                return true;
            }
        }
        return false;
    };
    std::vector<ByteRange> out;
    for (const Attribute& a : element.attributes) {
        if (!a.has_range) {
            continue;  // from an entity or a DTD default: no bytes of its own
        }
        if (wanted(a.local_name)) {
            out.push_back(trim_range(text, a.value_range));
        } else if (a.local_name == "style") {
            const std::size_t offset = a.value_range.start;
            for (const css::Declaration& declaration : css::parse_declarations(slice(text, a.value_range))) {
                if (wanted(declaration.name)) {
                    out.push_back(
                        ByteRange{offset + declaration.value_range.start, offset + declaration.value_range.end});
                }
            }
        }
    }
    return out;
}

namespace {

// The stops of gradients, each href chain walked once per recolouring: a
// gradient without stops of its own takes those at the end of its chain.
class GradientStops {
public:
    GradientStops(const Document& doc, const IdIndex& index, std::string_view text)
        : doc_(doc), index_(index), text_(text), resolved_(doc.nodes.size(), UNKNOWN) {}

    // The hexadecimal stop-color ranges of the gradient a url paint names, the
    // first time any paint reaches that gradient's stops; nothing after that,
    // since the rule that first reached them has decided them. Warns once per
    // name when there are none; a reference cycle ends quietly.
    void collect(std::string_view id, std::vector<ByteRange>& out) {
        const std::optional<std::size_t> start = index_.find(id);
        const std::uint32_t holder = start ? resolve(*start) : NOT_FOUND;
        if (holder == NOT_FOUND) {
            if (warned_.insert(std::string(id)).second) {
                log::warn(LOG_TARGET, "Gradient {} not found or has no stops", id);
            }
            return;
        }
        if (holder == CYCLE || !collected_.insert(holder).second) {
            return;
        }
        for (std::size_t child : doc_.nodes[holder].children) {
            const Node& node = doc_.nodes[child];
            if (node.is_element() && node.local_name == "stop") {
                for (const ByteRange& r : paint_value_ranges(text_, node, {"stop-color"})) {
                    if (is_hex_color(text_, r)) {
                        out.push_back(r);
                    }
                }
            }
        }
    }

private:
    static constexpr std::uint32_t UNKNOWN = 0xffffffff;
    static constexpr std::uint32_t NOT_FOUND = 0xfffffffe;
    static constexpr std::uint32_t CYCLE = 0xfffffffd;
    static constexpr std::uint32_t ON_PATH = 0xfffffffc;

    bool has_stops(std::size_t i) const {
        const auto& children = doc_.nodes[i].children;
        return std::any_of(children.begin(), children.end(), [&](std::size_t c) {
            return doc_.nodes[c].is_element() && doc_.nodes[c].local_name == "stop";
        });
    }

    // The element whose stops gradient i uses, NOT_FOUND or CYCLE; every
    // element on the walk keeps the answer.
    std::uint32_t resolve(std::size_t start) {
        std::vector<std::size_t> path;
        std::uint32_t answer = NOT_FOUND;
        std::optional<std::size_t> current = start;
        while (current) {
            const std::uint32_t known = resolved_[*current];
            if (known == ON_PATH) {
                answer = CYCLE;
                break;
            }
            if (known != UNKNOWN) {
                answer = known;
                break;
            }
            if (has_stops(*current)) {
                answer = static_cast<std::uint32_t>(*current);
                break;
            }
            resolved_[*current] = ON_PATH;
            path.push_back(*current);
            const std::optional<std::string_view> href = href_of(doc_.nodes[*current]);
            if (!href || !href->starts_with("#")) {
                break;
            }
            current = index_.find(href->substr(1));
        }
        for (const std::size_t i : path) {
            resolved_[i] = answer;
        }
        return answer;
    }

    static std::optional<std::string_view> href_of(const Node& gradient) {
        if (const Attribute* href = gradient.attribute("href")) {
            return href->value;
        }
        for (const Attribute& a : gradient.attributes) {
            if (a.local_name == "href" && a.namespace_uri == "http://www.w3.org/1999/xlink") {
                return a.value;
            }
        }
        return std::nullopt;
    }

    const Document& doc_;
    const IdIndex& index_;
    std::string_view text_;
    std::vector<std::uint32_t> resolved_;
    std::unordered_set<std::size_t> collected_;
    std::unordered_set<std::string> warned_;
};

}  // namespace

Rgb tint_color(Rgb color, const TintRule& rule) {
    const color::Oklch c = rgb_to_oklch(color);
    const double k = rule.from.l > 0 ? std::min(rule.to.l / rule.from.l, 1.0) : 1.0;
    double chroma = 0;
    double hue = 0;
    if (rule.from.c < 0.0001) {
        chroma = rule.to.c;
        hue = rule.to.h;
    } else {
        constexpr double TAU = 2 * std::numbers::pi;
        chroma = c.c * rule.to.c / rule.from.c;
        hue = std::fmod(c.h + rule.to.h - rule.from.h, TAU);
        if (hue < 0) {
            hue += TAU;
        }
    }
    return oklch_to_rgb(color::Oklch{c.l * k, chroma, hue});
}

Result<std::string> recolor(std::string_view text, const std::vector<RecolorEntry>& entries) {
    const bool changes = std::any_of(entries.begin(), entries.end(), [](const RecolorEntry& entry) {
        const auto* tint = std::get_if<RecolorTint>(&entry.action);
        return tint == nullptr || tint->from != tint->to;
    });
    if (!changes) {
        return std::string(text);
    }
    TRY_ASSIGN(const Document doc, parse_svg_document(text));
    return recolor(text, doc, entries);
}

Result<std::string> recolor(std::string_view text, const Document& doc, const std::vector<RecolorEntry>& entries) {
    std::vector<Rule> rules;
    for (const RecolorEntry& entry : entries) {
        if (const auto* fill = std::get_if<RecolorFill>(&entry.action)) {
            rules.push_back(Rule{&entry.ids, *fill});
        } else if (const auto* tint = std::get_if<RecolorTint>(&entry.action); tint->from != tint->to) {
            rules.push_back(Rule{&entry.ids, TintRule{rgb_to_oklch(tint->from), rgb_to_oklch(tint->to)}});
        }
    }
    if (rules.empty()) {
        return std::string(text);
    }
    const IdIndex index(doc, false);
    const std::vector<char> in_metadata = metadata_marks(doc);
    GradientStops gradients(doc, index, text);

    // The first rule that reaches a colour decides it, so an element whose
    // paints one rule collected has nothing left for the next: each element,
    // and each gradient's stops, is collected once, however many ids and rules
    // reach it.
    TextEdits edits;
    std::unordered_set<std::size_t> decided;
    std::vector<char> visited(doc.nodes.size(), 0);
    for (const Rule& rule : rules) {
        std::vector<ByteRange> ranges;
        for (const std::string& id : *rule.ids) {
            const std::optional<std::size_t> target = index.find(id);
            // The first element with the id, as the library finds it. A face's
            // rules sit in <metadata> with the ids they name, so a rule whose id
            // names nothing else finds itself there: nothing of the drawing.
            if (!target || in_metadata[*target]) {
                log::warn(LOG_TARGET, "Recolor target {} not found in the drawing", id);
                continue;
            }
            for (std::size_t i = *target; i < doc.nodes[*target].subtree_end;) {
                if (visited[i]) {
                    i = doc.nodes[i].subtree_end;  // its whole subtree was walked with it
                    continue;
                }
                visited[i] = 1;
                if (doc.nodes[i].is_element()) {
                    for (const ByteRange& r : paint_value_ranges(text, doc.nodes[i], {"fill", "stroke"})) {
                        if (const auto reference = url_reference(slice(text, r))) {
                            gradients.collect(*reference, ranges);
                        } else if (is_hex_color(text, r)) {
                            ranges.push_back(r);
                        }
                    }
                }
                ++i;
            }
        }
        for (const ByteRange& r : ranges) {
            if (!decided.insert(r.start).second) {
                continue;
            }
            const auto* fill = std::get_if<RecolorFill>(&rule.action);
            const Rgb new_color =
                fill ? fill->color : tint_color(read_hex_color(slice(text, r)), std::get<TintRule>(rule.action));
            edits.replace(r, color::format_hex_color(new_color));
        }
    }
    return edits.apply(text);
}

}  // namespace morvelant::core::svg
