/*
 * Builds a ClockMetadata from a face's text in fixed stages. The text becomes one XML document,
 * and the options are resolved first because the formulas in size, bounds and the declarations are
 * compiled against them. Readers then add to out or give an error, and parse_metadata gathers the
 * errors of this stage into a single report. Only when there are none is the drawing cropped to
 * its bounds, its markers measured and the moving parts sorted by where they stand in the
 * document. A failure in the option stage or after the report returns at once.
 */
#include "metadata/parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"
#include "metadata/attributes.h"
#include "metadata/digital_clock.h"
#include "metadata/markers.h"
#include "metadata/options.h"
#include "svg/rewrite/bounds.h"
#include "svg/xml/document.h"
#include "util/numbers.h"
#include "util/text.h"

namespace morvelant::core::metadata {

namespace {

using settings::Settings;

constexpr std::string_view LOG_TARGET = "morvelant_core::metadata::parser";
constexpr std::string_view DESCRIPTION_NAME = "morvelant";

// Every description element, in document order.
std::vector<std::size_t> description_elements(const svg::Document& doc) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        if (doc.nodes[i].is_element() && doc.nodes[i].local_name == DESCRIPTION_NAME) {
            found.push_back(i);
        }
    }
    return found;
}

// Adds the size formula to `out`, or an error to `errors`.
void read_size(std::string_view written, const Settings& options, ClockMetadata& out,
               std::vector<std::string>& errors) {
    std::string_view formula_text = text::trim(written);
    // One percent sign at the end is dropped, so 80% and 80 compile alike.
    if (formula_text.ends_with("%")) {
        formula_text.remove_suffix(1);
    }
    auto tried = formula::compile_tried(formula_text, options);
    if (!tried) {
        errors.push_back(fmt::format("size: {}", tried.error()));
        return;
    }
    // The value at midnight stands for the whole day: its kind decides whether the formula is
    // accepted.
    const auto percent = as_number(tried->at_midnight);
    if (!percent) {
        errors.push_back(fmt::format("size: size '{}' must give a number of percent, it gives {}", written,
                                     formula::kind_word(tried->at_midnight)));
        return;
    }
    // Out of range is a warning, not an error. The negated test also catches a value that is not a
    // number, which fails both comparisons.
    if (!(*percent >= 10 && *percent <= 100)) {
        log::warn(LOG_TARGET, "Size {}% at midnight is taken as the nearest of {}% and {}%",
                  numbers::format_float_plain(*percent), 10, 100);
    }
    // The formula is stored, not its midnight value, and without any clamping here.
    out.size = std::move(tried->expression);
}

void read_bounds(const svg::Document& doc, std::string_view written, const Settings& options, ClockMetadata& out,
                 std::vector<std::string>& errors) {
    auto compiled = formula::compile_checked(written, options);
    if (!compiled) {
        errors.push_back(fmt::format("bounds: {}", compiled.error()));
        return;
    }
    // Evaluated with no time to read, since the rectangle is looked up once for the whole face.
    auto value = formula::evaluate_checked(*compiled, std::nullopt);
    if (!value) {
        errors.push_back(fmt::format("bounds: '{}' must not follow the time", written));
        return;
    }
    const std::string* id = value->as_text();
    if (!id) {
        errors.push_back(
            fmt::format("bounds: '{}' must give the id of a <rect>, it gives {}", written, formula::kind_word(*value)));
        return;
    }
    auto rect = svg::find_bounds_rect(doc, *id);
    if (!rect) {
        errors.push_back(fmt::format("bounds: {}", rect.error()));
        return;
    }
    out.bounds = *rect;
}

// Options hold declared names alone, so a user's background color that the face does not declare
// has to be read from the settings directly. A declared one wins, already resolved against the
// user's.
std::optional<Rgb> read_background(const Settings& options, const Settings& user_settings) {
    if (const auto c = options.get_color("backgroundcolor")) {
        return c;
    }
    return user_settings.get_color("backgroundcolor");
}

// The value formula of a declaration, compiled and tried at midnight.
Result<std::pair<ValueExpression, FormulaValue>> read_value(const svg::Node& node, const Settings& options) {
    const auto text = attribute(node, "value");
    if (!text) {
        return Err{"it needs value"};
    }
    TRY_ASSIGN(formula::TriedFormula tried, formula::compile_tried(*text, options));
    return std::pair<ValueExpression, FormulaValue>(std::move(tried.expression), std::move(tried.at_midnight));
}

// Appends to out.states as its last step, so a rule refused on the way leaves out unchanged.
Status parse_state_rule(const svg::Node& node, const Settings& options, ClockMetadata& out) {
    TRY_ASSIGN(std::vector<std::string> ids, parse_id_list(node));
    StateAction action = Show{};
    if (node.local_name == "tint") {
        const auto from_text = attribute(node, "from");
        const auto from = from_text ? settings::parse_hex_color(*from_text) : std::nullopt;
        if (!from) {
            return Err{"tint needs from, the color the parts are drawn in, as #rrggbb"};
        }
        action = Tint{*from};
    } else if (node.local_name == "fill") {
        action = Fill{};
    }
    TRY_ASSIGN(auto value, read_value(node, options));
    const bool is_show = std::holds_alternative<Show>(action);
    // Show needs true or false, tint and fill both a color; the value at midnight is what gets
    // tested.
    const bool fits = is_show ? as_boolean(value.second).has_value() : as_color(value.second).has_value();
    if (!fits) {
        return Err{fmt::format("value must be {}, it is {}", is_show ? "true or false" : "a color",
                               formula::kind_word(value.second))};
    }
    TRY_ASSIGN(const std::optional<Duration> fade, parse_fade(node));
    out.states.push_back(StateElement{std::move(ids), std::move(value.first), fade, action});
    return {};
}

Status parse_moving_part(const svg::Node& node, const Settings& options, ClockMetadata& out) {
    TRY_ASSIGN(std::vector<std::string> ids, parse_id_list(node));
    // A state rule may name several ids, a moving part just one, as it stands for a single node in
    // the layer order.
    if (ids.size() > 1) {
        return Err{"it moves one group, id names several"};
    }
    const bool is_rotate = node.local_name == "rotate";
    if (is_rotate && attribute(node, "fade")) {
        return Err{"<rotate> has no fade"};
    }
    TRY_ASSIGN(auto value, read_value(node, options));
    // A boolean formula can drive a part as well as a number can, so both kinds pass.
    if (!as_number(value.second) && !as_boolean(value.second)) {
        return Err{
            fmt::format("formula '{}' gives {}, not a number", value.first.text, formula::kind_word(value.second))};
    }
    std::string id = std::move(ids.front());
    if (is_rotate) {
        TRY_ASSIGN(const std::optional<Point> center, parse_center(node));
        std::optional<std::string> pivot;
        if (const auto p = attribute(node, "pivot")) {
            pivot = std::string(*p);
        }
        out.elements.push_back(ClockElement{std::move(id), Rotate{std::move(value.first), center, std::move(pivot)}});
        return {};
    }
    TRY_ASSIGN(std::string glyphs, parse_glyphs(node));
    const auto at = attribute(node, "at");
    // A fade belongs to placed glyphs: it is stored in the placement, which a sprite without at
    // does not have.
    if (attribute(node, "fade") && !at) {
        return Err{"fade needs at"};
    }
    TRY_ASSIGN(const std::optional<Duration> fade, parse_fade(node));
    std::optional<GlyphPlacement> placement;
    if (at) {
        // Copies glyphs, because the Sprite below takes the string itself as its frames. The
        // position stays empty until resolve_markers measures the marker.
        placement = GlyphPlacement{glyphs, std::string(*at), std::nullopt, fade};
    }
    out.elements.push_back(
        ClockElement{std::move(id), Sprite{std::move(value.first), std::move(glyphs), std::move(placement)}});
    return {};
}

Status parse_declaration(const svg::Document& doc, std::size_t index, const Settings& options, ClockMetadata& out) {
    const std::string_view name = doc.nodes[index].local_name;
    if (name == "show" || name == "tint" || name == "fill") {
        return parse_state_rule(doc.nodes[index], options, out);
    }
    if (name == "rotate" || name == "sprite") {
        return parse_moving_part(doc.nodes[index], options, out);
    }
    if (name == "digital-clock") {
        return expand_digital_clock(doc, index, options, out);
    }
    // Already read by collect_options, so it is passed over here and not reported as unknown.
    if (name == "option") {
        return {};
    }
    if (name == "element") {
        return Err{
            "the old format: the action is now the tag, such as <rotate id=\"...\" value=\"...\"/>, see docs/faces.md"};
    }
    if (name == "text") {
        return Err{"<text> is no longer supported: show a number with <sprite> and a set of frames, see docs/faces.md"};
    }
    return Err{"unknown tag"};
}

// Tells whether the SVG library has to read the drawing for markers at all. A center given in
// numbers counts too, because mapping it to canvas units takes the drawing's size.
bool needs_markers(const std::vector<ClockElement>& elements) {
    return std::any_of(elements.begin(), elements.end(), [](const ClockElement& e) {
        if (const auto* r = std::get_if<Rotate>(&e.transform)) {
            return r->pivot.has_value() || r->center.has_value();
        }
        return std::get_if<Sprite>(&e.transform)->glyphs.has_value();
    });
}

void order_elements(std::vector<ClockElement>& elements, const svg::Document& doc) {
    const std::vector<OrderKey> keys = order_keys(elements, doc);
    std::vector<std::size_t> order(elements.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Sorts indexes, as the keys refer to the old places. The position breaks ties, so parts on
    // the same node, or not found, keep the order they were read in. Offsets 900, 120 and not
    // found give the order 1, 0, 2.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::pair(keys[a].offset, keys[a].position) < std::pair(keys[b].offset, keys[b].position);
    });
    std::vector<ClockElement> sorted;
    sorted.reserve(elements.size());
    for (const std::size_t i : order) {
        sorted.push_back(std::move(elements[i]));
    }
    elements = std::move(sorted);
}

}  // namespace

Result<ClockMetadata> parse_metadata(std::string_view text, const Settings& user_settings) {
    // The text is read once by the XML access; every step below works on this
    // document, and the SVG library reads the drawing once, for the markers.
    TRY_ASSIGN(const svg::Document doc, svg::parse_svg_document(text));
    const std::vector<std::size_t> descriptions = description_elements(doc);

    // Broken options end the parse here: without them the formulas below could fail for reasons
    // that are not their own.
    TRY_ASSIGN(const std::vector<OptionDeclaration> declarations, collect_options(doc, descriptions));
    const Settings options = resolve_options(declarations, user_settings);

    std::vector<std::string> errors;
    ClockMetadata out;
    // Size and bounds come from the first description alone, declarations from each of them.
    const svg::Node* first = descriptions.empty() ? nullptr : &doc.nodes[descriptions.front()];
    if (first) {
        if (const auto size = attribute(*first, "size")) {
            read_size(*size, options, out, errors);
        }
    }
    out.background = read_background(options, user_settings);
    if (first) {
        if (const auto bounds = attribute(*first, "bounds")) {
            read_bounds(doc, *bounds, options, out, errors);
        }
    }
    for (const std::size_t d : descriptions) {
        for (const std::size_t child : doc.nodes[d].children) {
            const svg::Node& node = doc.nodes[child];
            if (!node.is_element()) {
                continue;
            }
            // A failed declaration is noted under its start tag and the loop goes on, so later
            // mistakes are found in the same parse.
            if (Status read = parse_declaration(doc, child, options, out); !read) {
                errors.push_back(fmt::format("{}: {}", start_tag_text(node), read.error()));
            }
        }
    }
    if (!errors.empty()) {
        return Err{error_report(errors)};
    }

    // Markers are measured in the drawing as it will be shown: cropped, its
    // viewBox is the bounds.
    std::string cropped_text;
    // A view into text or into cropped_text, which is declared outside the branch so that it lives
    // as long as the view.
    std::string_view drawing = text;
    std::optional<geometry::Rect> view_box;
    if (out.bounds) {
        TRY_ASSIGN(cropped_text, svg::crop_to_bounds(text, doc, *out.bounds));
        drawing = cropped_text;
        view_box = out.bounds;
    }
    if (needs_markers(out.elements)) {
        TRY_ASSIGN(const svg::RenderTree tree, parse_marker_drawing(drawing));
        // With bounds, the viewBox in doc is still that of the uncropped text and would give a
        // wrong mapping, so it is read just without them.
        if (!out.bounds) {
            TRY_ASSIGN(view_box, read_view_box(doc));
        }
        TRY(resolve_markers(tree, view_box, out.elements));
    }
    if (out.elements.size() >= 2) {
        order_elements(out.elements, doc);
    }
    return out;
}

}  // namespace morvelant::core::metadata
