/*
 * Supplies a formula with its variables and colour functions. Option values are first turned into
 * formula Values, for all settings or for a list of names; a FormulaContext then answers lookups
 * from that list and from the time, if it has one. It holds the list by reference, so the list
 * must outlive the context and stay in name order.
 */
#include "metadata/formula/context.h"

#include <algorithm>

#include "metadata/formula/color_function.h"

namespace morvelant::core::metadata::formula {

namespace {

Value context_value(const settings::OptionValue& value) {
    switch (value.kind()) {
    case settings::OptionValue::Kind::Boolean: return Value::boolean(*value.as_boolean());
    case settings::OptionValue::Kind::Color: return Value::string(settings::format_hex_color(*value.as_color()));
    case settings::OptionValue::Kind::TimeFormat:
        return Value::integer(*value.as_time_format() == settings::TimeFormat::Hours12 ? 12 : 24);
    case settings::OptionValue::Kind::Number: return Value::integer(*value.as_number());
    case settings::OptionValue::Kind::Choice: return Value::string(std::string(*value.as_choice()));
    }
    return Value::empty();
}

}  // namespace

OptionList option_context_values(const settings::Settings& options) {
    OptionList out;
    out.reserve(options.size());
    for (const auto& [name, value] : options) out.emplace_back(name, context_value(value));
    return out;
}

OptionList option_context_values(const settings::Settings& options, const std::vector<std::string>& names) {
    OptionList out;
    for (const std::string& name : names) {
        // A name without a setting is left out, so reading it later is an unknown variable. The
        // result follows the order of `names`, which lookup_variable's binary search relies on.
        if (auto value = options.get(name)) out.emplace_back(name, context_value(*value));
    }
    return out;
}

FormulaContext::TimeVariables FormulaContext::time_variables(std::uint32_t hour, std::uint32_t minute,
                                                             std::uint32_t second, std::uint32_t millisecond) {
    const std::int64_t h = hour;
    // The last item is the 12-hour form: 0 gives 11 % 12 + 1 = 12, 12 gives 12, and 13 gives 24 %
    // 12 + 1 = 1.
    return {h, minute, second, millisecond, (h + 11) % 12 + 1};
}

// Variables carry a "__" prefix that the option list lacks. With a time set, its names hide
// options of the same name; without one, they are looked up as options.
std::optional<Value> FormulaContext::lookup_variable(std::string_view name) const {
    if (!name.starts_with("__")) return std::nullopt;
    const std::string_view bare = name.substr(2);
    if (time_) {
        const TimeVariables& t = *time_;
        if (bare == "hour") return Value::integer(t[0]);
        if (bare == "minute") return Value::integer(t[1]);
        if (bare == "second") return Value::integer(t[2]);
        if (bare == "millisecond") return Value::integer(t[3]);
        if (bare == "hour12") return Value::integer(t[4]);
    }
    // A formula keeps only the options it reads: mostly a few, which are found
    // fastest one by one; a formula that reads thousands must not pay for each.
    if (options_.size() <= 8) {
        for (const auto& [option, value] : options_) {
            if (option == bare) return value;
        }
        return std::nullopt;
    }
    const auto it = std::lower_bound(options_.begin(), options_.end(), bare,
                                     [](const auto& option, std::string_view n) { return option.first < n; });
    if (it != options_.end() && it->first == bare) return it->second;
    return std::nullopt;
}

// The UnknownFunction error for other names must pass through unchanged, as apply_function tests
// for it.
Result<Value, FormulaError> FormulaContext::call_function(std::string_view name, const Value& argument) const {
    return call_color_function(name, argument);
}

}  // namespace morvelant::core::metadata::formula
