#pragma once
// The colour functions that every formula can call (mix, darken, lighten), over
// colours held as "#rrggbb" texts. Tried before the built-in functions.

#include <string_view>

#include "metadata/formula/formula_error.h"
#include "metadata/formula/value.h"
#include "util/result.h"

namespace morvelant::core::metadata::formula {

// The UnknownFunction error for any other name.
Result<Value, FormulaError> call_color_function(std::string_view name, const Value& argument);

}  // namespace morvelant::core::metadata::formula
