#pragma once
// The built-in functions of the formula language (if, min, str::trim, math::sin,
// bitand, ...), found by their exact name.

#include <string_view>

#include "metadata/formula/evaluator.h"
#include "metadata/formula/formula_error.h"
#include "metadata/formula/value.h"
#include "util/result.h"

namespace morvelant::core::metadata::formula {

// The caller has paid the steps of going once through the argument; a function
// takes whatever it does beyond that from `steps`.
using BuiltinFunction = Result<Value, FormulaError> (*)(const Value& argument, Steps& steps);

// Nothing for a name that is no built-in function.
BuiltinFunction find_builtin(std::string_view name);

}  // namespace morvelant::core::metadata::formula
