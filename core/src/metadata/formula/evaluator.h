#pragma once
// Evaluates an expression tree against an evaluation context, which answers
// variable reads and may offer functions of its own ahead of the built-in ones.
// Evaluation changes nothing, so one tree may be evaluated on many threads.
// Every evaluation has a budget of steps, so that no formula can hold the thread
// that evaluates it, however large its values grow.

#include <cstdint>
#include <optional>
#include <string_view>

#include "metadata/formula/formula_error.h"
#include "metadata/formula/node.h"
#include "metadata/formula/value.h"
#include "util/result.h"

namespace morvelant::core::metadata::formula {

// The steps one evaluation may take. Every node of the tree evaluated takes a
// step, and every byte or element that an operation makes anew (a constant's
// copy, a copied or joined text, a number written out) one more; a hash table
// takes one for each probe past the first. Each value is gone through by the one
// operation it is given to, a few times at most, so the steps bound the work:
// past the budget, no more than one operation's work is done. How the number
// was chosen: bench_formula's BM_AtTheBudget times every built-in and operator
// on values as large as the budget lets them be. A step of work takes at most about 25 ns here; the slowest evaluations end
// on an error whose message shows their value, and a Float of 17 digits takes
// about 210 ns to show. 150,000 steps thus end within about 32 ms (measured on a
// loaded machine), a third under the 50 ms that input may wait, while a clock's
// formulas take tens of steps.
inline constexpr std::uint64_t EVALUATION_STEP_BUDGET = 150'000;

// The steps an evaluation has left.
class Steps {
public:
    explicit Steps(std::uint64_t budget) : budget_(budget), left_(budget) {}

    // Takes n steps before the work they stand for; false, and nothing left, when
    // they go past the budget: the evaluation must then end with exhausted().
    bool take(std::uint64_t n) {
        if (n > left_) {
            left_ = 0;
            return false;
        }
        left_ -= n;
        return true;
    }
    FormulaError exhausted() const;
    std::uint64_t taken() const { return budget_ - left_; }

private:
    std::uint64_t budget_;
    std::uint64_t left_;
};

// The size of a value in steps: one for the value, one per byte of a text, and
// those of each element of a tuple. No value is larger than the steps taken to
// make it.
std::uint64_t value_steps(const Value& v);

class EvaluationContext {
public:
    virtual ~EvaluationContext() = default;
    // `name` as written after the rewrite, such as "__hour".
    virtual std::optional<Value> lookup_variable(std::string_view name) const = 0;
    // The UnknownFunction error for a name that is not one of the context's functions.
    virtual Result<Value, FormulaError> call_function(std::string_view name, const Value& argument) const = 0;
};

Result<Value, FormulaError> evaluate_tree(const FormulaNode& root, const EvaluationContext& context,
                                          std::uint64_t budget = EVALUATION_STEP_BUDGET);
// The same, taking from steps of the caller's.
Result<Value, FormulaError> evaluate_tree(const FormulaNode& root, const EvaluationContext& context, Steps& steps);

}  // namespace morvelant::core::metadata::formula
