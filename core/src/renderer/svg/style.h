#pragma once
// The style of a clock: which parts its state rules hide, which they recolour,
// and how large its size formula draws the face. The check evaluates those
// formulas for a time, compares with the last evaluation and, on a change,
// rewrites the drawing's text for the new style. No GPU work, no rasterising.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "metadata/formula/formula.h"
#include "metadata/moving_parts.h"
#include "metadata/records.h"
#include "svg/rewrite/recolor.h"
#include "util/result.h"

namespace morvelant::core::renderer::svg {

using metadata::ClockElement;
using metadata::ClockMetadata;
using metadata::Duration;
using metadata::StateElement;
using metadata::formula::ClockTime;
using metadata::formula::FormulaValue;

// One value per state rule, in the metadata's order; absent where the rule gave
// nothing usable.
using StateValues = std::vector<std::optional<FormulaValue>>;

// The evaluation a style was made from.
struct StyleValues {
    StateValues values;
    float size_fraction = 0.9f;
};

struct StyleState {
    std::string base_text;  // cropped to the bounds, never recoloured
    ClockMetadata metadata;
    std::optional<StyleValues> last;  // absent before the first check
};

struct StyleUpdate {
    std::string svg_text;
    core::svg::LayerTexts layer_texts;
    std::vector<ClockElement> elements;  // the shown moving parts
    std::optional<Duration> fade;
    float size_fraction = 0.9f;
};

struct Unchanged {};
using StyleRefresh = std::variant<Unchanged, StyleUpdate>;

// Error: the recolouring's text. `last` is updated before the recolouring, so a
// failing style is not tried again until a value changes once more.
Result<StyleRefresh> refresh_state(StyleState& state, const ClockTime& time);

// Whether a state rule or the size formula reads the time (or fails without it).
bool states_follow_time(const ClockMetadata& metadata);

std::optional<FormulaValue> evaluate_state(const StateElement& rule, const ClockTime& time);
// The face size as a fraction of the window, 0.1 to 1.0; nothing when there is
// no size formula or it gives no usable number.
std::optional<float> evaluate_size(const ClockMetadata& metadata, const ClockTime& time);

struct StateChanges {
    std::vector<std::string> hidden_ids;
    std::vector<core::svg::RecolorEntry> entries;
};
StateChanges state_changes(const ClockMetadata& metadata, const StateValues& values);

// The longest fade among the changed rules that declare one.
std::optional<Duration> longest_changed_fade(const ClockMetadata& metadata, const StateValues& previous,
                                             const StateValues& next);

bool values_equal(const StateValues& a, const StateValues& b);

std::vector<ClockElement> drop_hidden_elements(std::vector<ClockElement> elements,
                                               const std::vector<std::string>& hidden_ids);

}  // namespace morvelant::core::renderer::svg
