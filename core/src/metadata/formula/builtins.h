#pragma once
// The built-in functions of the formula language (if, min, str::trim, math::sin,
// bitand, ...), found by their exact name.

#include <string_view>

#include "metadata/formula/formula_error.h"
#include "metadata/formula/value.h"
#include "util/result.h"

namespace morvelant::core::metadata::formula {

using BuiltinFunction = Result<Value, FormulaError> (*)(const Value& argument);

// Nothing for a name that is no built-in function.
BuiltinFunction find_builtin(std::string_view name);

}  // namespace morvelant::core::metadata::formula
