#pragma once
// The side of the formula language the rest of the engine sees: formulas compiled
// once with a face's option values, shared immutably between threads, evaluated for
// a clock time (or for no time) into a FormulaValue.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "metadata/formula/number_syntax.h"
#include "settings/option.h"
#include "settings/settings.h"
#include "timing/clock_time.h"
#include "util/result.h"

namespace morvelant::core::metadata::formula {

using settings::Rgb;
using settings::Settings;

// The formula language's name for the time it is evaluated for.
using timing::ClockTime;

inline constexpr ClockTime MIDNIGHT{};

// A number, a boolean, a colour or a text.
struct FormulaValue {
    using Data = std::variant<double, bool, Rgb, std::string>;
    Data data;

    static FormulaValue number(double v) { return {Data(std::in_place_type<double>, v)}; }
    static FormulaValue boolean(bool v) { return {Data(std::in_place_type<bool>, v)}; }
    static FormulaValue color(Rgb v) { return {Data(std::in_place_type<Rgb>, v)}; }
    static FormulaValue text(std::string v) { return {Data(std::in_place_type<std::string>, std::move(v))}; }

    const double* as_number() const { return std::get_if<double>(&data); }
    const bool* as_boolean() const { return std::get_if<bool>(&data); }
    const Rgb* as_color() const { return std::get_if<Rgb>(&data); }
    const std::string* as_text() const { return std::get_if<std::string>(&data); }

    friend bool operator==(const FormulaValue&, const FormulaValue&) = default;
};

// "a number", "true or false", "a color", "a text".
std::string_view kind_word(const FormulaValue& v);

class Formula {
public:
    virtual ~Formula() = default;
    virtual Result<FormulaValue> evaluate(std::optional<ClockTime> time) const = 0;
    virtual bool uses_variable(std::string_view name) const = 0;
};

// A formula as written with its compiled form; copies share the compiled form.
struct ValueExpression {
    std::string text;
    std::shared_ptr<const Formula> formula;
};

// Debug form: ValueExpression("...").
std::string debug_text(const ValueExpression& e);

Result<std::shared_ptr<const Formula>> compile_formula(std::string_view text, const Settings& options);
// Compiles and tries the formula once at midnight.
Result<ValueExpression> compile_checked(std::string_view text, const Settings& options);
// The same, keeping what the try at midnight gave.
struct TriedFormula {
    ValueExpression expression;
    FormulaValue at_midnight;
};
Result<TriedFormula> compile_tried(std::string_view text, const Settings& options);
Result<FormulaValue> evaluate_checked(const ValueExpression& e, std::optional<ClockTime> time);
// Never fails: an error is 0.
float evaluate_number(const ValueExpression& e, std::optional<ClockTime> time);

// read_number_text, the one reader of a number in a text, comes with number_syntax.h.

}  // namespace morvelant::core::metadata::formula
