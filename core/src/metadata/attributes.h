#pragma once
// Readers of the face description's attribute values (ids, fades, centres, frame
// prefixes, option values) with their messages, and the readers of what a formula
// gives at midnight. Shared by the parser, the digital-clock expansion and markers.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/formula/formula.h"
#include "metadata/records.h"
#include "settings/option.h"
#include "svg/xml/document.h"
#include "util/result.h"

namespace morvelant::core::metadata {

using formula::FormulaValue;

// What a formula gave, read as a bool, a colour or a number; nothing for the rest.
std::optional<bool> as_boolean(const FormulaValue& v);
std::optional<Rgb> as_color(const FormulaValue& v);
std::optional<double> as_number(const FormulaValue& v);

// Trimmed, then an optional sign and decimal digits with an optional fraction and
// exponent, or inf, infinity or nan in any case; rounded once to a 32-bit float.
std::optional<float> parse_float32(std::string_view text);

// The value of an attribute written without a namespace prefix.
std::optional<std::string_view> attribute(const svg::Node& node, std::string_view name);

// `id` split at White_Space. Error: "it needs id".
Result<std::vector<std::string>> parse_id_list(const svg::Node& node);
// `fade` in whole milliseconds, nothing when absent.
Result<std::optional<Duration>> parse_fade(const svg::Node& node);
// `center-x` and `center-y`, both or neither.
Result<std::optional<Point>> parse_center(const svg::Node& node);
// `glyphs`, the frame prefix, as written.
Result<std::string> parse_glyphs(const svg::Node& node);

// The value of an <option>: true/false, #rrggbb, a whole number or a word; the
// error names the option.
Result<settings::OptionValue> parse_option_value_text(std::string_view name, std::string_view value);

// "<name id=\"...\">" for messages: the element's local name and its `id` as written.
std::string start_tag_text(const svg::Node& node);

}  // namespace morvelant::core::metadata
