/*
 * Turns formula text into an immutable compiled object and runs it for a clock time. Text passes
 * through rewrite_formula and parse_formula into a tree, which CompiledFormula keeps together with
 * the option values picked by the variables in that tree. Each evaluation builds its own context,
 * runs evaluate_tree and converts the resulting Value to a FormulaValue. compile_tried adds a run
 * at midnight on top of compile_formula, and compile_checked keeps only the expression from it.
 * Errors leave here as plain text, and the tried and checked functions name the formula in them.
 */
#include "metadata/formula/formula.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "metadata/formula/context.h"
#include "metadata/formula/parser.h"
#include "metadata/formula/rewrite.h"
#include "util/text.h"

namespace morvelant::core::metadata::formula {

namespace {

// The names after "$" that a tree reads or writes, in name order without repeats.
std::vector<std::string> variables_of(const FormulaNode& root) {
    // Walks with an explicit stack, so a deep tree cannot exhaust the call stack; the order of
    // visits does not matter, since the names are sorted afterwards. Only names that start with
    // "__" count, and that prefix is cut: "__hour" is kept as "hour".
    std::vector<std::string> names;
    std::vector<const FormulaNode*> pending{&root};
    while (!pending.empty()) {
        const FormulaNode* n = pending.back();
        pending.pop_back();
        if ((n->op == Operator::VariableRead || n->op == Operator::VariableWrite) && n->name().starts_with("__")) {
            names.push_back(n->name().substr(2));
        }
        for (const auto& o : n->operands) pending.push_back(&o);
    }
    // uses_variable does a binary search on this list and needs it sorted; unique drops only equal
    // neighbours, so the sort must also come before it.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

class CompiledFormula final : public Formula {
public:
    // The variables are known once, here: the clock asks which a formula reads
    // every frame, and a formula needs only the options it reads.
    CompiledFormula(FormulaNode tree, const Settings& options)
        : tree_(std::move(tree)), variables_(variables_of(tree_)), options_(option_context_values(options, variables_)) {}

    Result<FormulaValue> evaluate(std::optional<ClockTime> time) const override {
        // Stays empty when no time is given, so the context is then built without time variables.
        std::optional<FormulaContext::TimeVariables> variables;
        if (time) variables = FormulaContext::time_variables(time->hour, time->minute, time->second, time->millisecond);
        const FormulaContext context(variables, options_);
        auto result = evaluate_tree(tree_, context);
        if (!result.ok()) return Err{formula_error_text(result.error())};
        Value& v = *result;
        switch (v.kind()) {
        case ValueKind::String: {
            std::string& s = *std::get_if<std::string>(&v.data);
            // A leading '#' commits the text to being a color: one that parse_hex_color refuses is
            // an error, not a text.
            if (s.starts_with('#')) {
                if (auto color = settings::parse_hex_color(s)) return FormulaValue::color(*color);
                return Err{fmt::format("gives the text {}, not a color", text::debug_quoted(s))};
            }
            // s refers into the local result, so its text can be moved out instead of copied.
            return FormulaValue::text(std::move(s));
        }
        case ValueKind::Float: return FormulaValue::number(*v.as_float());
        // A double holds every whole number only up to 2^53, so larger integers may lose their
        // last digits.
        case ValueKind::Int: return FormulaValue::number(static_cast<double>(*v.as_int()));
        case ValueKind::Boolean: return FormulaValue::boolean(*v.as_boolean());
        case ValueKind::Tuple:
        case ValueKind::Empty: break;
        }
        return Err{"gives no value"};
    }

    bool uses_variable(std::string_view name) const override {
        // The name is expected bare, as in "hour", without "$" or "__"; std::less<> compares it
        // without building a std::string.
        return std::binary_search(variables_.begin(), variables_.end(), name, std::less<>());
    }

private:
    // The order of these members matters: variables_ is computed from tree_, and options_ from
    // variables_, and members are initialized in the order declared here.
    FormulaNode tree_;
    std::vector<std::string> variables_;
    OptionList options_;
};

// Rounds to the nearest float; magnitudes past the float range become infinities
// instead of an out-of-range conversion.
float to_float(double v) {
    // A tie rounds to the even neighbour, here 2^128, so the limit itself already gives infinity.
    // Values between the largest float and the limit become the largest float, and a NaN fails
    // every comparison and reaches the cast.
    constexpr double limit = 0x1.ffffffp127;  // halfway between the largest float and 2^128
    if (v >= limit) return std::numeric_limits<float>::infinity();
    if (v <= -limit) return -std::numeric_limits<float>::infinity();
    if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::max();
    if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::max();
    return static_cast<float>(v);
}

}  // namespace

std::string_view kind_word(const FormulaValue& v) {
    if (v.as_number()) return "a number";
    if (v.as_boolean()) return "true or false";
    if (v.as_color()) return "a color";
    return "a text";
}

std::string debug_text(const ValueExpression& e) { return "ValueExpression(" + text::debug_quoted(e.text) + ")"; }

Result<std::shared_ptr<const Formula>> compile_formula(std::string_view text, const Settings& options) {
    auto tree = parse_formula(rewrite_formula(text));
    if (!tree.ok()) return Err{formula_error_text(tree.error())};
    return std::shared_ptr<const Formula>(std::make_shared<const CompiledFormula>(std::move(*tree), options));
}

Result<TriedFormula> compile_tried(std::string_view text, const Settings& options) {
    auto formula = compile_formula(text, options);
    if (!formula.ok()) return Err{fmt::format("formula '{}' does not parse: {}", text, formula.error())};
    // A failure at midnight rejects the formula; one that happens only at other times passes here
    // and shows up when the formula is evaluated later.
    auto tried = (*formula)->evaluate(MIDNIGHT);
    if (!tried.ok()) return Err{fmt::format("formula '{}' fails: {}", text, tried.error())};
    return TriedFormula{ValueExpression{std::string(text), std::move(*formula)}, std::move(*tried)};
}

Result<ValueExpression> compile_checked(std::string_view text, const Settings& options) {
    TRY_ASSIGN(TriedFormula tried, compile_tried(text, options));
    return std::move(tried.expression);
}

Result<FormulaValue> evaluate_checked(const ValueExpression& e, std::optional<ClockTime> time) {
    auto v = e.formula->evaluate(time);
    if (!v.ok()) return Err{fmt::format("formula '{}' fails: {}", e.text, v.error())};
    return v;
}

float evaluate_number(const ValueExpression& e, std::optional<ClockTime> time) {
    // A boolean counts as 1 or 0 and a text is read as a number, so the text "12" gives 12; a
    // color or an unreadable text gives 0.
    auto v = e.formula->evaluate(time);
    if (!v.ok()) return 0;
    if (const double* n = v->as_number()) return to_float(*n);
    if (const bool* b = v->as_boolean()) return *b ? 1.0f : 0.0f;
    if (const std::string* s = v->as_text()) {
        if (auto n = read_number_text(*s)) return to_float(*n);
    }
    return 0;
}

}  // namespace morvelant::core::metadata::formula
