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

// No value is larger than the steps taken to make it, so whatever goes through
// it next, or a message that shows it, costs what was paid for; and every copy or
// text an operation makes is paid for anew.
TEST(EvaluationBudget, WhatIsMadeIsPaidFor) {
    const std::string ones = repeated("1", 6000, ", ");
    const std::string bytes(6000, 'a');
    const std::string cases[] = {
        "(" + ones + ")",
        "\"" + bytes + "\"",
        "\"" + bytes + "\" + \"" + bytes + "\"",
        "if(true, (" + ones + "), 0)",
        "str::trim(\" " + bytes + " \")",
        // 301 digits each, from five bytes of text.
        "str::from((" + repeated("1e300", 20, ", ") + "))",
        "str::from((" + repeated("5e-324", 20, ", ") + "))",
        // U+0390 is three characters in upper case, six bytes for two, under ICU's
        // full case mapping (Windows maps one character to one).
        "str::to_uppercase(\"" + repeated("\u0390", 3000, "") + "\")",
        "str::to_lowercase(str::to_uppercase(\"" + repeated("\u0149", 3000, "") + "\"))",
        "$o",
    };
    const OptionList options{{"o", Value::string(bytes)}};
    for (const std::string& formula : cases) {
        const Evaluated done = evaluate_unbounded(formula, options);
        EXPECT_GE(done.steps, value_steps(done.value)) << formula.substr(0, 60);
    }

    // A copy is made anew at every level, and paid for at every level.
    const std::string nested[] = {
        "if(true, if(true, if(true, (" + ones + "), 0), 0), 0)",
        "str::trim(str::trim(str::trim(\"" + bytes + "\")))",
        "str::substring(str::substring(str::substring(\"" + bytes + "\", 0), 0), 0)",
        "str::to_uppercase(str::to_lowercase(str::to_uppercase(\"" + bytes + "\")))",
        "str::from(str::from(str::from(\"" + bytes + "\")))",
        "\"\" + (\"\" + (\"\" + \"" + bytes + "\"))",
    };
    for (const std::string& formula : nested) {
        EXPECT_GE(evaluate_unbounded(formula).steps, 4 * 6000u) << formula.substr(0, 60);
    }

    // Finding a variable compares its name, however long.
    const OptionList long_name{{std::string(3000, 'n'), Value::integer(1)}};
    EXPECT_GE(evaluate_unbounded("$" + std::string(3000, 'n'), long_name).steps, 3000u);
}

}  // namespace
}  // namespace morvelant::core::metadata::formula
