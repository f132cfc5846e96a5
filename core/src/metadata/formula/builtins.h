#pragma once
// The built-in functions of the formula language (if, min, str::trim, math::sin,
// bitand, ...), found by their exact name.

#include <string_view>

#include "metadata/formula/evaluator.h"
#include "metadata/formula/formula_error.h"
#include "metadata/formula/value.h"
#include "util/result.h"

namespace morvelant::core::metadata::formula {

// The argument is the function's own and was paid for when it was made: a
// function may go through it a few times, and takes from `steps` only what it
// makes beyond its size (a text longer than the argument) or does beyond going
// through it (the probes of a hash table).
using BuiltinFunction = Result<Value, FormulaError> (*)(const Value& argument, Steps& steps);

// Nothing for a name that is no built-in function.
BuiltinFunction find_builtin(std::string_view name);

}  // namespace morvelant::core::metadata::formula
