#pragma once
// The number words of the formula language: integers in four bases and floats in
// decimal notation (inf and nan included). Shared by the tokenizer and by the one
// reader of a number in a text (read_number_text in formula.h).

#include <cstdint>
#include <optional>
#include <string_view>

namespace morvelant::core::metadata::formula {

// "0x1F", "0b101", "0o17", "42": a signed 64-bit integer, nothing when too large.
std::optional<std::int64_t> read_integer_word(std::string_view word);

// Digits with an optional point and fraction (".5" and "5." count), an optional
// exponent; or inf, infinity, nan in any case. No sign.
std::optional<double> read_float_word(std::string_view word);

}  // namespace morvelant::core::metadata::formula
