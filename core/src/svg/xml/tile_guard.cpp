// feTile as the SVG library draws it: it cuts the region of the result it
// tiles out of that result, and asserts (ending the program) when the region
// is empty. A result's region is its primitive's subregion within the filter
// region, and the filter region within the canvas; both depend on where and
// at what transform the filtered element is drawn. This works them out as the
// library does for every element that uses the filter, and refuses a tile only
// where its input's region can be empty, or where that cannot be worked out.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "svg/css/css.h"
#include "svg/xml/data_url.h"
#include "svg/xml/library_guards.h"
#include "svg/xml/tile_geometry.h"
#include "util/text.h"

namespace morvelant::core::svg {

namespace {

using css::TokenType;

constexpr std::string_view SVG = "http://www.w3.org/2000/svg";

bool is_svg(const Node& node, std::string_view local) {
    return node.is_element() && node.namespace_uri == SVG && node.local_name == local;
}

constexpr std::array<std::string_view, 16> PRIMITIVES = {"feBlend",
                                                         "feColorMatrix",
                                                         "feComponentTransfer",
                                                         "feComposite",
                                                         "feConvolveMatrix",
                                                         "feDiffuseLighting",
                                                         "feDisplacementMap",
                                                         "feFlood",
                                                         "feGaussianBlur",
                                                         "feImage",
                                                         "feMerge",
                                                         "feMorphology",
                                                         "feOffset",
                                                         "feSpecularLighting",
                                                         "feTile",
                                                         "feTurbulence"};

bool is_primitive(const Node& node) {
    return node.is_element() && node.namespace_uri == SVG &&
           std::find(PRIMITIVES.begin(), PRIMITIVES.end(), node.local_name.view()) != PRIMITIVES.end();
}

// A primitive's subregion attributes: lengths, or nothing where not given.
struct Subregion {
    std::optional<double> x, y, width, height;
};

// One input of a primitive: the previous result (none given), a standard
// input, a result by name, or a value the library cannot read, which makes the
// primitive fail (and a merge node's, its whole filter).
struct Input {
    enum class Kind { Previous, Standard, Named, Unreadable };
    Kind kind = Kind::Previous;
    std::string name;
};

// A result's name as the library reads `in`, `in2` and `result`: the value's
// first CSS token, past white space and comments, escapes decoded, when it is
// an identifier other than a CSS-wide keyword or `default`; the rest of the
// value is ignored.
std::optional<std::string> result_name(std::string_view value) {
    css::Tokenizer tokenizer(value);
    css::Token token = tokenizer.next();
    while (token.type == TokenType::Whitespace) token = tokenizer.next();
    if (token.type != TokenType::Ident) {
        return std::nullopt;
    }
    constexpr std::array<std::string_view, 4> RESERVED = {"initial", "inherit", "unset", "default"};
    const std::string lower = text::ascii_lower(token.value);
    if (std::find(RESERVED.begin(), RESERVED.end(), lower) != RESERVED.end()) {
        return std::nullopt;
    }
    return std::move(token.value);
}

Input input_of(const Node& node, std::string_view attribute) {
    const Attribute* a = node.attribute(attribute);
    if (a == nullptr) {
        return {};
    }
    std::optional<std::string> name = result_name(a->value);
    if (!name) {
        return Input{Input::Kind::Unreadable, {}};
    }
    constexpr std::array<std::string_view, 6> STANDARD = {"sourcegraphic",   "sourcealpha", "backgroundimage",
                                                          "backgroundalpha", "fillpaint",   "strokepaint"};
    if (std::find(STANDARD.begin(), STANDARD.end(), text::ascii_lower(*name)) != STANDARD.end()) {
        return Input{Input::Kind::Standard, {}};
    }
    return Input{Input::Kind::Named, std::move(*name)};
}

// A primitive whose result's name cannot be read is in error: the library
// leaves it out of its filter.
bool left_out(const Node& node) {
    const Attribute* result = node.attribute("result");
    return result != nullptr && !result_name(result->value);
}

// The inputs whose results a primitive's subregion starts from. feTile takes
// none (its subregion is the filter region's); nor do the primitives that read
// no image.
std::vector<Input> region_inputs(const Document& doc, const Node& node) {
    const std::string_view name = node.local_name;
    if (name == "feFlood" || name == "feImage" || name == "feTurbulence" || name == "feTile") {
        return {};
    }
    if (name == "feMerge") {
        std::vector<Input> out;
        for (const std::size_t child : node.children) {
            if (is_svg(doc.nodes[child], "feMergeNode")) {
                out.push_back(input_of(doc.nodes[child], "in"));
            }
        }
        return out;
    }
    std::vector<Input> out{input_of(node, "in")};
    if (name == "feBlend" || name == "feComposite" || name == "feDisplacementMap") {
        out.push_back(input_of(node, "in2"));
    }
    return out;
}

// Primitives the library may leave without a result for reasons of their own.
bool may_fail(const Node& node) {
    const std::string_view name = node.local_name;
    return name == "feImage" || name == "feConvolveMatrix" || name == "feDiffuseLighting" ||
           name == "feSpecularLighting" || name == "feComponentTransfer" || name == "feDisplacementMap";
}

}  // namespace

class TileGuard {
public:
    explicit TileGuard(const Document& doc) : doc_(doc) {}

    Status check(Canvas canvas) {
        for (std::size_t i = 0; i < doc_.nodes.size(); ++i) {
            const Node& filter = doc_.nodes[i];
            if (!is_svg(filter, "filter")) {
                continue;
            }
            const std::optional<std::size_t> tile = risky_tile(filter);
            if (!tile) {
                continue;
            }
            if (canvas == Canvas::Unknown) {
                return unknown(*tile, "it is in a document another document places");
            }
            TRY(check_filter(i, *tile));
        }
        return {};
    }

private:
    // The first feTile that tiles another primitive's result.
    std::optional<std::size_t> risky_tile(const Node& filter) const {
        bool earlier = false;
        for (const std::size_t child : filter.children) {
            const Node& node = doc_.nodes[child];
            if (!is_primitive(node) || left_out(node)) {
                continue;
            }
            const Input::Kind in = input_of(node, "in").kind;
            if (node.local_name == "feTile" && (in == Input::Kind::Named || (in == Input::Kind::Previous && earlier))) {
                return child;
            }
            earlier = true;
        }
        return std::nullopt;
    }

    Err<> unknown(std::size_t tile, std::string_view why) const {
        return Err{fmt::format(
            "{} tiles the result of another filter primitive where the drawing cannot be worked out before the SVG "
            "library draws it ({}): the library ends the program when that result covers no pixel, so there only "
            "SourceGraphic, SourceAlpha, BackgroundImage, BackgroundAlpha, FillPaint or StrokePaint may be tiled",
            tag_of(doc_.nodes[tile]), why)};
    }

    Status check_filter(std::size_t filter, std::size_t tile) {
        if (has_style_sheets()) {
            return unknown(tile, "the drawing has style sheets");
        }
        const std::optional<std::string_view> id = doc_.nodes[filter].id();
        const auto& users = filter_users();
        const auto found_users = id ? users.find(*id) : users.end();
        if (found_users == users.end() || first_ids_.at(*id) != filter) {
            return {};  // nothing draws it
        }
        // Each element that uses the filter runs its primitives once more.
        if (found_users->second.size() * doc_.nodes[filter].children.size() > MOST_PRIMITIVE_RUNS) {
            return unknown(tile, "too many elements use the filter to work each out");
        }
        for (const std::size_t element : found_users->second) {
            const Worked<std::optional<std::size_t>> empty = empty_tile(filter, element);
            if (const auto* why = std::get_if<Unknown>(&empty)) {
                return unknown(tile, why->why);
            }
            if (const auto& found = std::get<std::optional<std::size_t>>(empty)) {
                return Err{fmt::format(
                    "{} tiles a result that covers no pixel where {} is drawn (its primitive's subregion lies "
                    "outside the filter region or the canvas): the SVG library ends the program on such a tile",
                    tag_of(doc_.nodes[*found]), tag_of(doc_.nodes[element]))};
            }
        }
        return {};
    }

    bool has_style_sheets() {
        if (!style_sheets_) {
            style_sheets_ = std::any_of(doc_.nodes.begin(), doc_.nodes.end(), [&](const Node& node) {
                if (node.type == Node::Type::ProcessingInstruction && node.local_name == "xml-stylesheet") {
                    return true;
                }
                return is_svg(node, "style") && std::any_of(node.children.begin(), node.children.end(), [&](auto c) {
                           return !text::trim(doc_.nodes[c].text).empty();
                       });
            });
        }
        return *style_sheets_;
    }

    // The elements each filter id is used by, through their filter attribute or
    // style attribute; and the first element of each id, which the library takes.
    const std::unordered_map<std::string_view, std::vector<std::size_t>>& filter_users() {
        if (users_) {
            return *users_;
        }
        users_.emplace();
        auto note = [&](std::size_t element, std::string_view value) {
            for (const std::string& url : css::url_targets(value)) {
                const ElementReference target = element_reference(url);
                if (target.kind != ElementReference::Kind::Internal) {
                    continue;
                }
                if (const auto named = first_ids_.find(target.id); named != first_ids_.end()) {
                    std::vector<std::size_t>& users = (*users_)[named->first];
                    if (users.empty() || users.back() != element) {
                        users.push_back(element);
                    }
                }
            }
        };
        for (std::size_t i = 0; i < doc_.nodes.size(); ++i) {
            if (const auto id = doc_.nodes[i].id(); id && doc_.nodes[i].is_element()) {
                first_ids_.try_emplace(*id, i);
            }
        }
        for (std::size_t i = 0; i < doc_.nodes.size(); ++i) {
            const Node& node = doc_.nodes[i];
            if (!node.is_element()) {
                continue;
            }
            if (const Attribute* a = node.attribute("filter")) {
                note(i, a->value);
            }
            if (const Attribute* style = node.attribute("style")) {
                for (const css::Declaration& d : css::parse_declarations(style->value)) {
                    if (text::ascii_lower(d.name) == "filter") {
                        note(i, style->value.substr(d.value_range.start, d.value_range.end - d.value_range.start));
                    }
                }
            }
        }
        return *users_;
    }

    // The ids references in the drawing name: what they name is drawn again elsewhere.
    const std::unordered_set<std::string_view>& referenced() {
        if (referenced_) {
            return *referenced_;
        }
        referenced_.emplace();
        for (const Node& node : doc_.nodes) {
            for (const Attribute& a : node.attributes) {
                if (a.local_name == "href" || a.local_name == "path") {
                    if (const ElementReference r = element_reference(a.value);
                        r.kind == ElementReference::Kind::Internal) {
                        referenced_->insert(r.id);
                    }
                }
            }
        }
        return *referenced_;
    }

    // The element's transform to the root's user space, through its ancestors.
    Worked<Affine> placement(std::size_t element) {
        Affine out;
        for (std::optional<std::uint32_t> at = static_cast<std::uint32_t>(element); at;) {
            const Node& node = doc_.nodes[*at];
            if (node.id() && referenced().contains(*node.id())) {
                return Unknown{fmt::format("{} is drawn through a reference too", tag_of(node))};
            }
            if (*at != element && !node.parent) {
                break;  // the root: its viewBox makes the canvas
            }
            if (*at != element && !is_svg(node, "g") && !is_svg(node, "a") && !is_svg(node, "switch")) {
                return Unknown{fmt::format("{} is drawn inside {}", tag_of(doc_.nodes[element]), tag_of(node))};
            }
            if (const Attribute* style = node.attribute("style")) {
                for (const css::Declaration& d : css::parse_declarations(style->value)) {
                    if (text::ascii_lower(d.name) == "transform") {
                        return Unknown{fmt::format("{} has a transform in its style", tag_of(node))};
                    }
                }
            }
            if (const Attribute* t = node.attribute("transform")) {
                const std::optional<Affine> step = transform_of(t->value);
                if (!step || !std::isnormal(step->determinant())) {
                    return Unknown{fmt::format("the transform of {} cannot be read", tag_of(node))};
                }
                out = step->after(out);
            }
            at = node.parent;
        }
        if (doc_.root_element().attribute("transform") != nullptr) {
            return Unknown{"the root has a transform"};
        }
        return out;
    }

    // A primitive's own subregion attributes, in primitive units.
    static Worked<Subregion> subregion_of(const Node& node, bool bounding_box_units, const Viewport& viewport) {
        Subregion out;
        for (auto [name, field, whole] :
             {std::tuple{"x", &out.x, viewport.width}, std::tuple{"y", &out.y, viewport.height},
              std::tuple{"width", &out.width, viewport.width}, std::tuple{"height", &out.height, viewport.height}}) {
            if (const Attribute* a = node.attribute(name)) {
                *field = length_of(a->value, bounding_box_units ? 1 : whole);
                if (!*field) {
                    return Unknown{fmt::format("the {} of {} cannot be read", name, tag_of(node))};
                }
            }
        }
        return out;
    }

    // The first tile, if any, whose input can be empty where `element` draws the filter.
    Worked<std::optional<std::size_t>> empty_tile(std::size_t filter_index, std::size_t element) {
        const Node& filter = doc_.nodes[filter_index];
        const Worked<Viewport> shown = canvas(doc_.root_element());
        if (const auto* why = std::get_if<Unknown>(&shown)) return *why;
        const Viewport& viewport = std::get<Viewport>(shown);
        const Worked<Affine> placed = placement(element);
        if (const auto* why = std::get_if<Unknown>(&placed)) return *why;
        const Affine& ctm = std::get<Affine>(placed);

        auto units = [&](std::string_view name, bool by_default) -> std::optional<bool> {
            const Attribute* a = filter.attribute(name);
            if (a == nullptr) return by_default;
            const std::string v = text::ascii_lower(text::trim(a->value));
            if (v == "objectboundingbox") return true;
            if (v == "userspaceonuse") return false;
            return std::nullopt;
        };
        const std::optional<bool> filter_box_units = units("filterUnits", true);
        const std::optional<bool> primitive_box_units = units("primitiveUnits", false);
        if (!filter_box_units || !primitive_box_units) {
            return Unknown{fmt::format("the units of {} cannot be read", tag_of(filter))};
        }
        Affine to_box;  // bounding-box units to the element's user space
        if (*filter_box_units || *primitive_box_units) {
            const Worked<Box> box = bounding_box(doc_.nodes[element], viewport);
            if (const auto* why = std::get_if<Unknown>(&box)) return *why;
            const Box& b = std::get<Box>(box);
            if (b.empty()) {
                return std::optional<std::size_t>();  // the library filters nothing without a box
            }
            to_box = Affine{b.x1 - b.x0, 0, 0, b.y1 - b.y0, b.x0, b.y0};
        }
        const Affine affine = *filter_box_units ? ctm.after(to_box) : ctm;
        const Affine paffine = *primitive_box_units ? ctm.after(to_box) : ctm;

        // The filter region.
        const Worked<Subregion> region = subregion_of(filter, *filter_box_units, viewport);
        if (const auto* why = std::get_if<Unknown>(&region)) return *why;
        const Subregion& r = std::get<Subregion>(region);
        const double unit_w = *filter_box_units ? 1 : viewport.width;
        const double unit_h = *filter_box_units ? 1 : viewport.height;
        const double fx = r.x.value_or(-0.1 * unit_w);
        const double fy = r.y.value_or(-0.1 * unit_h);
        const Box filter_box{fx, fy, fx + r.width.value_or(1.2 * unit_w), fy + r.height.value_or(1.2 * unit_h)};
        const Box effects = affine.apply(filter_box).intersection(viewport.shown);
        return run_primitives(filter, paffine, effects, viewport, *primitive_box_units);
    }

    // The primitives in order, each input and result one of the boxes it may
    // have (nothing standing for a standard input). The first tile one of
    // whose inputs may be empty, if any.
    Worked<std::optional<std::size_t>> run_primitives(const Node& filter, const Affine& paffine, const Box& effects,
                                                      const Viewport& viewport, bool box_units) {
        constexpr std::size_t MOST_OUTCOMES = 16;
        using Outcomes = std::vector<std::optional<Box>>;
        Outcomes last{std::nullopt};  // the first primitive reads the source graphic
        struct Named {
            Outcomes outcomes;
            bool may_be_absent = true;
        };
        std::unordered_map<std::string, Named> named;
        const Affine back = paffine.inverse();
        for (const std::size_t child : filter.children) {
            const Node& node = doc_.nodes[child];
            if (!is_primitive(node) || left_out(node)) {
                continue;
            }
            // An input missing by name, or unreadable, makes the primitive fail.
            bool missing = false;
            auto outcomes_of = [&](const Input& in) -> Outcomes {
                switch (in.kind) {
                case Input::Kind::Standard: return {std::nullopt};
                case Input::Kind::Previous: return last;
                case Input::Kind::Unreadable: missing = true; return {};
                case Input::Kind::Named: break;
                }
                const auto found = named.find(in.name);
                missing = missing || found == named.end() || found->second.may_be_absent;
                return found == named.end() ? Outcomes() : found->second.outcomes;
            };
            if (node.local_name == "feTile") {
                for (const std::optional<Box>& input : outcomes_of(input_of(node, "in"))) {
                    if (input && input->empty()) {
                        return std::optional<std::size_t>(child);
                    }
                }
            }
            const Worked<Subregion> sub = subregion_of(node, box_units, viewport);
            if (const auto* why = std::get_if<Unknown>(&sub)) return *why;
            const Subregion& s = std::get<Subregion>(sub);
            // The subregion starts from the union of the inputs' boxes, or
            // from the filter region when a standard input is among them or
            // there is none: one start for each choice of one outcome per input.
            struct Start {
                Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
                bool standard = false;
            };
            std::vector<Start> starts{Start{}};
            for (const Input& in : region_inputs(doc_, node)) {
                std::vector<Start> next;
                for (const Start& so_far : starts) {
                    for (const std::optional<Box>& option : outcomes_of(in)) {
                        next.push_back(option ? Start{so_far.box.united(back.apply(*option)), so_far.standard}
                                              : Start{so_far.box, true});
                    }
                }
                if (next.size() > MOST_OUTCOMES) {
                    return Unknown{fmt::format("{} may take too many inputs", tag_of(node))};
                }
                starts = std::move(next);
            }
            Outcomes own;
            for (const Start& start : starts) {
                const bool from_filter_region = start.standard || start.box.x0 == INFINITY;
                // A width without an x keeps the start's x, which the library's
                // rounding to pixels and a turn may move: then the box is not known.
                if ((!from_filter_region || !paffine.axis_aligned()) && ((s.width && !s.x) || (s.height && !s.y))) {
                    return Unknown{fmt::format("the subregion of {} is given only in part", tag_of(node))};
                }
                Box box = from_filter_region ? back.apply(effects) : start.box;
                if (s.x) box = {*s.x, box.y0, *s.x + (box.x1 - box.x0), box.y1};
                if (s.y) box = {box.x0, *s.y, box.x1, *s.y + (box.y1 - box.y0)};
                if (s.width) box.x1 = box.x0 + *s.width;
                if (s.height) box.y1 = box.y0 + *s.height;
                own.push_back(paffine.apply(box).intersection(effects));
            }
            // A primitive that fails leaves the results as they were.
            const bool fails = missing || may_fail(node);
            if (const Attribute* result = node.attribute("result")) {
                Named& kept = named[*result_name(result->value)];
                if (fails) {
                    kept.outcomes.insert(kept.outcomes.end(), own.begin(), own.end());
                } else {
                    kept = Named{own, false};
                }
                if (kept.outcomes.size() > MOST_OUTCOMES) {
                    return Unknown{fmt::format("{} may have too many results", tag_of(node))};
                }
            }
            if (fails) {
                own.insert(own.end(), last.begin(), last.end());
            }
            if (own.size() > MOST_OUTCOMES) {
                return Unknown{fmt::format("{} may have too many results", tag_of(node))};
            }
            last = std::move(own);
        }
        return std::optional<std::size_t>();
    }

    // Runs of a primitive for one element past which the guard gives up.
    static constexpr std::size_t MOST_PRIMITIVE_RUNS = 1'000'000;

    const Document& doc_;
    std::optional<std::unordered_set<std::string_view>> referenced_;
    std::optional<bool> style_sheets_;
    std::optional<std::unordered_map<std::string_view, std::vector<std::size_t>>> users_;
    std::unordered_map<std::string_view, std::size_t> first_ids_;
};

Status check_tiles(const Document& doc, Canvas canvas) { return TileGuard(doc).check(canvas); }

}  // namespace morvelant::core::svg
