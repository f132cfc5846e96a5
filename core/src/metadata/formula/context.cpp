#include "metadata/formula/context.h"

#include "metadata/formula/color_function.h"

namespace morvelant::core::metadata::formula {

OptionList option_context_values(const settings::Settings& options) {
    OptionList out;
    out.reserve(options.size());
    for (const auto& [name, value] : options) {
        Value v;
        switch (value.kind()) {
        case settings::OptionValue::Kind::Boolean: v = Value::boolean(*value.as_boolean()); break;
        case settings::OptionValue::Kind::Color:
            v = Value::string(settings::format_hex_color(*value.as_color()));
            break;
        case settings::OptionValue::Kind::TimeFormat:
            v = Value::integer(*value.as_time_format() == settings::TimeFormat::Hours12 ? 12 : 24);
            break;
        case settings::OptionValue::Kind::Number: v = Value::integer(*value.as_number()); break;
        case settings::OptionValue::Kind::Choice: v = Value::string(std::string(*value.as_choice())); break;
        }
        out.emplace_back(name, std::move(v));
    }
    return out;
}

FormulaContext::TimeVariables FormulaContext::time_variables(std::uint32_t hour, std::uint32_t minute,
                                                             std::uint32_t second, std::uint32_t millisecond) {
    const std::int64_t h = hour;
    return {h, minute, second, millisecond, (h + 11) % 12 + 1};
}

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
    for (const auto& [option, value] : options_) {
        if (option == bare) return value;
    }
    return std::nullopt;
}

Result<Value, FormulaError> FormulaContext::call_function(std::string_view name, const Value& argument) const {
    return call_color_function(name, argument);
}

}  // namespace morvelant::core::metadata::formula
