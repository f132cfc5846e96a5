#pragma once
// Reads a rewritten formula into its expression tree: tokens, then the tree by
// operator precedence, with flat tuples and chains. Refuses trees nested more
// than MAX_FORMULA_DEPTH levels deep so that nothing that walks them can run out
// of stack.

#include <string_view>

#include "metadata/formula/formula_error.h"
#include "metadata/formula/node.h"
#include "util/result.h"

namespace morvelant::core::metadata::formula {

inline constexpr int MAX_FORMULA_DEPTH = 256;

// The root is a group node.
Result<FormulaNode, FormulaError> parse_formula(std::string_view text);

}  // namespace morvelant::core::metadata::formula
