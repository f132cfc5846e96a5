#pragma once
// Evaluates an expression tree against an evaluation context, which answers
// variable reads and may offer functions of its own ahead of the built-in ones.
// Evaluation changes nothing, so one tree may be evaluated on many threads.

#include <optional>
#include <string_view>

#include "metadata/formula/formula_error.h"
#include "metadata/formula/node.h"
#include "metadata/formula/value.h"
#include "util/result.h"

namespace morvelant::core::metadata::formula {

class EvaluationContext {
public:
    virtual ~EvaluationContext() = default;
    // `name` as written after the rewrite, such as "__hour".
    virtual std::optional<Value> lookup_variable(std::string_view name) const = 0;
    // The UnknownFunction error for a name that is not one of the context's functions.
    virtual Result<Value, FormulaError> call_function(std::string_view name, const Value& argument) const = 0;
};

Result<Value, FormulaError> evaluate_tree(const FormulaNode& root, const EvaluationContext& context);

}  // namespace morvelant::core::metadata::formula
