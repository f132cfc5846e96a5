#pragma once
// The evaluation context of a compiled formula: the time variables (hour, hour12,
// minute, second, millisecond) when a time is given, the face's option values
// taken at compile time, and the colour functions.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "metadata/formula/evaluator.h"
#include "settings/settings.h"

namespace morvelant::core::metadata::formula {

using OptionList = std::vector<std::pair<std::string, Value>>;

// One pair per setting, in name order: colours as "#rrggbb" texts, hour formats
// as 12 or 24, choices as their word.
OptionList option_context_values(const settings::Settings& options);
// The same for only the settings of these names (in name order, without repeats):
// a formula keeps the options it reads, not every option of its face.
OptionList option_context_values(const settings::Settings& options, const std::vector<std::string>& names);

class FormulaContext final : public EvaluationContext {
public:
    // hour, minute, second, millisecond, hour12
    using TimeVariables = std::array<std::int64_t, 5>;

    // `options` in name order.
    FormulaContext(std::optional<TimeVariables> time, const OptionList& options) : time_(time), options_(options) {}

    static TimeVariables time_variables(std::uint32_t hour, std::uint32_t minute, std::uint32_t second,
                                        std::uint32_t millisecond);

    std::optional<Value> lookup_variable(std::string_view name) const override;
    Result<Value, FormulaError> call_function(std::string_view name, const Value& argument) const override;

private:
    std::optional<TimeVariables> time_;
    const OptionList& options_;
};

}  // namespace morvelant::core::metadata::formula
