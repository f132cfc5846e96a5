/*
 * Evaluates a face's state rules and size formula for a given time and turns the results into the
 * SVG text, layers and moving parts to draw. refresh_state drives the rest: it evaluates each
 * rule, compares the values with those kept in StyleState, and on a change recolours the base
 * text, builds the layers and drops the hidden parts. The kept values are the only state carried
 * between calls. While they are empty, a refresh that succeeds yields a full update without a
 * fade, which is how the first style is made and how a caller forces a new one.
 */
#include "renderer/svg/style.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "settings/option.h"
#include "util/text.h"

namespace morvelant::core::renderer::svg {

namespace {

using metadata::ValueExpression;

// The formula language's time variables; with a time given they hide options of
// the same names.
constexpr std::array<std::string_view, 5> TIME_VARIABLES = {"hour", "minute", "second", "millisecond", "hour12"};

// Asking the formula which variables it reads, not whether it fails without a
// time: a face option named like a time variable answers a timeless evaluation
// and would freeze a rule that reads the time.
bool follows_time(const ValueExpression& expr) {
    // A value without a formula cannot change with the time.
    if (!expr.formula) return false;
    for (std::string_view name : TIME_VARIABLES) {
        if (expr.formula->uses_variable(name)) return true;
    }
    // A formula that fails without a time for another reason is checked every time too.
    return !expr.formula->evaluate(std::nullopt).ok();
}

// A missing formula and a failed evaluation both come out as no value, so callers treat a broken
// rule like one that has nothing to say.
std::optional<FormulaValue> evaluate(const ValueExpression& expr, const ClockTime& time) {
    if (!expr.formula) return std::nullopt;
    auto value = expr.formula->evaluate(time);
    if (!value.ok()) return std::nullopt;
    return std::move(value).value();
}

}  // namespace

bool states_follow_time(const ClockMetadata& metadata) {
    for (const StateElement& rule : metadata.states) {
        if (follows_time(rule.value)) return true;
    }
    return metadata.size && follows_time(*metadata.size);
}

// A show rule accepts a boolean or the words "true" and "false" with spaces around them; any other
// rule accepts a colour or hex colour text. Anything else gives no value, and state_changes then
// leaves the rule's elements as the face has them.
std::optional<FormulaValue> evaluate_state(const StateElement& rule, const ClockTime& time) {
    auto value = evaluate(rule.value, time);
    if (!value) return std::nullopt;
    const std::string* text_value = value->as_text();
    if (std::holds_alternative<metadata::Show>(rule.action)) {
        if (value->as_boolean()) return value;
        if (text_value) {
            const std::string_view word = text::trim(*text_value);
            if (word == "true") return FormulaValue::boolean(true);
            if (word == "false") return FormulaValue::boolean(false);
        }
        return std::nullopt;
    }
    if (value->as_color()) return value;
    if (text_value) {
        if (auto color = settings::parse_hex_color(*text_value)) return FormulaValue::color(*color);
    }
    return std::nullopt;
}

// Gives the size as a fraction from 0.1 to 1.0, read from a number or numeric text in percent: 75
// gives 0.75, 250 gives 1.0 and 3 gives 0.1. Without a usable number it gives none, and
// refresh_state falls back to 0.9.
std::optional<float> evaluate_size(const ClockMetadata& metadata, const ClockTime& time) {
    if (!metadata.size) return std::nullopt;
    auto value = evaluate(*metadata.size, time);
    if (!value) return std::nullopt;
    std::optional<double> number;
    if (const double* n = value->as_number()) {
        number = *n;
    } else if (const std::string* t = value->as_text()) {
        number = metadata::formula::read_number_text(*t);
    }
    // NaN is no size: it would never equal the last size and restyle every frame.
    if (!number || std::isnan(*number)) return std::nullopt;
    const double percent = std::min(100.0, std::max(10.0, *number));
    return static_cast<float>(percent) / 100.0f;
}

// values[i] belongs to metadata.states[i], so both lists must keep the same order. Only an
// explicit false hides elements; true adds nothing, as shown is the normal state.
StateChanges state_changes(const ClockMetadata& metadata, const StateValues& values) {
    StateChanges out;
    const std::size_t n = std::min(metadata.states.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) {
        const StateElement& rule = metadata.states[i];
        const std::optional<FormulaValue>& value = values[i];
        if (!value) continue;
        if (std::holds_alternative<metadata::Show>(rule.action)) {
            if (const bool* shown = value->as_boolean(); shown && !*shown) {
                out.hidden_ids.insert(out.hidden_ids.end(), rule.ids.begin(), rule.ids.end());
            }
        } else if (const settings::Rgb* color = value->as_color()) {
            if (const auto* tint = std::get_if<metadata::Tint>(&rule.action)) {
                out.entries.push_back({rule.ids, core::svg::RecolorTint{tint->from, *color}});
            } else {
                out.entries.push_back({rule.ids, core::svg::RecolorFill{*color}});
            }
        }
    }
    return out;
}

// Only rules whose value changed and that have a fade count: if rules of 200 ms and 500 ms both
// change, the result is 500 ms. None means the new style replaces the old at once.
std::optional<Duration> longest_changed_fade(const ClockMetadata& metadata, const StateValues& previous,
                                             const StateValues& next) {
    std::optional<Duration> longest;
    const std::size_t n = std::min({metadata.states.size(), previous.size(), next.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const auto& fade = metadata.states[i].fade;
        if (!fade || previous[i] == next[i]) continue;
        if (!longest || *fade > *longest) longest = *fade;
    }
    return longest;
}

bool values_equal(const StateValues& a, const StateValues& b) {
    // Optional and variant equality: both absent, or the same kind with equal
    // payloads; a NaN number equals nothing.
    return a == b;
}

// Works on its own copy of the list, so the metadata keeps the hidden elements and a later refresh
// can show them again.
std::vector<ClockElement> drop_hidden_elements(std::vector<ClockElement> elements,
                                               const std::vector<std::string>& hidden_ids) {
    std::erase_if(elements, [&](const ClockElement& e) {
        return std::find(hidden_ids.begin(), hidden_ids.end(), e.id) != hidden_ids.end();
    });
    return elements;
}

Result<StyleRefresh> refresh_state(StyleState& state, const ClockTime& time) {
    const ClockMetadata& metadata = state.metadata;
    // Without time-dependent rules the first result holds for good, so nothing is evaluated again
    // until the kept values are reset.
    if (state.last && !states_follow_time(metadata)) return StyleRefresh(Unchanged{});

    StateValues values;
    values.reserve(metadata.states.size());
    for (const StateElement& rule : metadata.states) values.push_back(evaluate_state(rule, time));
    const float size = evaluate_size(metadata, time).value_or(0.9f);

    std::optional<Duration> fade;
    if (state.last) {
        // Exact float comparison works here because the same formula result always passes through
        // the same arithmetic.
        if (size == state.last->size_fraction && values_equal(state.last->values, values)) {
            return StyleRefresh(Unchanged{});
        }
        // Must run before the kept values are overwritten below. A change of size alone finds no
        // changed rule and so gets no fade.
        fade = longest_changed_fade(metadata, state.last->values, values);
    }
    // Stored before recolouring, which can fail: after such an error, a call that finds the same
    // values returns Unchanged and does not try again.
    state.last = StyleValues{values, size};

    StateChanges changes = state_changes(metadata, values);
    // Starts from the base text each time, not from the last result, so a rule that no longer
    // gives a colour falls back to the face's own and tints do not pile up.
    TRY_ASSIGN(std::string text, core::svg::recolor(state.base_text, changes.entries));
    core::svg::LayerTexts layers = metadata::build_layers(text, metadata.elements, changes.hidden_ids);
    std::vector<ClockElement> elements = drop_hidden_elements(metadata.elements, changes.hidden_ids);
    return StyleRefresh(StyleUpdate{std::move(text), std::move(layers), std::move(elements), fade, size});
}

}  // namespace morvelant::core::renderer::svg
