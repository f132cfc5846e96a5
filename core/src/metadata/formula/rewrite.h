#pragma once
// Turns a formula as the author wrote it into the evaluator's syntax: "$name"
// becomes "__name", the word operators (and, or, not, lt, le, gt, ge) their symbols,
// and colour literals such as #00FF00 string literals. String literals are kept.

#include <string>
#include <string_view>

namespace morvelant::core::metadata::formula {

std::string rewrite_formula(std::string_view text);

}  // namespace morvelant::core::metadata::formula
