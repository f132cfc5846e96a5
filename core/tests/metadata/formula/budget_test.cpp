// The step budget of an evaluation: a formula that would run long fails on it with
// a message that names the formula and the budget, at load and while the clock
// runs; and every kind of work that grows with a formula's values takes steps.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "formula_test_support.h"
#include "metadata/formula/formula.h"

namespace morvelant::core::metadata::formula {
namespace {

std::string repeated(std::string_view item, std::size_t count, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += separator;
        out += item;
    }
    return out;
}

// A hundred case changes of a text of 120,000 bytes: 12 million bytes through the
// case mapping, which take more than a tenth of a second without a budget.
std::string long_running_formula() {
    return "len(" + repeated("str::to_uppercase(str::to_lowercase(", 50, "") + "\"" + std::string(120'000, 'a') +
           "\"" + std::string(100, ')') + ")";
}

TEST(EvaluationBudget, AFormulaThatWouldRunLongFailsOnIt) {
    const std::string text = long_running_formula();
    const std::string budget_message =
        fmt::format("the evaluation goes past its budget of {} steps", EVALUATION_STEP_BUDGET);

    // At load, as the try at midnight of any formula that fails.
    auto tried = compile_tried(text, Settings{});
    ASSERT_FALSE(tried.ok());
    EXPECT_EQ(tried.error(), fmt::format("formula '{}' fails: {}", text, budget_message));

    // While the clock runs, as any formula that fails then.
    auto formula = compile_formula(text, Settings{});
    ASSERT_TRUE(formula.ok());
    const ValueExpression e{text, *formula};
    const ClockTime noon{12, 0, 0, 0};
    EXPECT_EQ(e.formula->evaluate(noon).error(), budget_message);
    EXPECT_EQ(evaluate_checked(e, noon).error(), fmt::format("formula '{}' fails: {}", text, budget_message));
    EXPECT_EQ(evaluate_number(e, noon), 0.0f);

    // One level of the same fits.
    EXPECT_TRUE(compile_tried("len(str::to_uppercase(\"" + std::string(40'000, 'a') + "\"))", Settings{}).ok());
}

struct Evaluated {
    std::uint64_t steps = 0;
    Value value;
};

// The steps an evaluation takes without a budget, and its value.
Evaluated evaluate_unbounded(const std::string& text, const OptionList& options = {}) {
    auto tree = parse_formula(rewrite_formula(text));
    EXPECT_TRUE(tree.ok()) << text.substr(0, 80);
    if (!tree.ok()) return {};
    const FormulaContext context(FormulaContext::time_variables(1, 2, 3, 4), options);
    Steps steps(std::numeric_limits<std::uint64_t>::max());
    auto v = evaluate_tree(*tree, context, steps);
    EXPECT_TRUE(v.ok()) << text.substr(0, 80) << ": " << (v.ok() ? "" : formula_error_text(v.error()));
    return {steps.taken(), v.ok() ? std::move(*v) : Value{}};
}

// Each operation takes at least a step for each of the n elements or bytes it
// goes through, beyond the steps of making its operands (the same values in a
// tuple); and no value is larger than the steps taken to make it, so a message
// that shows it, or whatever uses it next, costs what was paid for.
TEST(EvaluationBudget, WorkThatGrowsWithTheValuesTakesSteps) {
    const std::string n_ones = repeated("1", 6000, ", ");
    const std::string n_bytes(6000, 'a');
    const std::string n_hashed = repeated("\"x\"", 3000, ", ");
    const std::string n_floats = repeated("1e300", 20, ", ");  // 301 digits each
    const struct {
        const char* what;
        std::string formula;
        std::string operands;
    } cases[] = {
        {"tuple elements", "(" + n_ones + ")", "()"},
        {"a text copied", "\"" + n_bytes + "\"", "\"\""},
        {"texts joined", "\"" + n_bytes + "\" + \"" + n_bytes + "\"", "(\"" + n_bytes + "\", \"" + n_bytes + "\")"},
        {"texts compared", "\"" + n_bytes + "\" lt \"" + n_bytes + "\"", "(\"" + n_bytes + "\", \"" + n_bytes + "\")"},
        {"tuples compared", "(" + n_ones + ") == (" + n_ones + ")", "((" + n_ones + "), (" + n_ones + "))"},
        {"an argument passed on", "if(true, (" + n_ones + "), 0)", "(true, (" + n_ones + "), 0)"},
        {"numbers written out", "str::from((" + n_floats + "))", "(" + n_floats + ")"},
        {"values hashed", "contains_any((" + n_hashed + "), (" + n_hashed + "))", "((" + n_hashed + "), (" + n_hashed + "))"},
    };
    for (const auto& c : cases) {
        const Evaluated done = evaluate_unbounded(c.formula);
        const Evaluated operands = evaluate_unbounded(c.operands);
        EXPECT_GE(done.steps, operands.steps + 6000) << c.what;
        EXPECT_GE(done.steps, value_steps(done.value)) << c.what;
    }

    // U+0390 is three characters in upper case, six bytes for two, under ICU's full
    // case mapping (Windows maps one character to one): the text made is paid for.
    const Evaluated grown = evaluate_unbounded("str::to_uppercase(\"" + repeated("\u0390", 3000, "") + "\")");
    EXPECT_GE(grown.steps, value_steps(grown.value));

    // Reading an option compares its long name and copies its long value.
    const OptionList options{{std::string(1000, 'o'), Value::string(std::string(1000, 'v'))}};
    EXPECT_GE(evaluate_unbounded("$" + std::string(1000, 'o'), options).steps, 2000u);
}

}  // namespace
}  // namespace morvelant::core::metadata::formula
