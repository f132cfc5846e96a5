#pragma once
// The number words of the formula language: integers in four bases and floats in
// decimal notation (inf and nan included), read by the tokenizer; and the one
// reader of a number in a text, which formula.h hands on to the engine.

#include <cstdint>
#include <optional>
#include <string_view>

namespace morvelant::core::metadata::formula {

// "0x1F", "0b101", "0o17", "42": a signed 64-bit integer, nothing when too large.
std::optional<std::int64_t> read_integer_word(std::string_view word);

// Digits with an optional point and fraction (".5" and "5." count), an optional
// exponent; or inf, infinity, nan in any case. No sign.
std::optional<double> read_float_word(std::string_view word);

// The one reader of a number in a text (optional sign, the formula language's
// float notation, inf and nan included), after trimming White_Space. Used by
// evaluate_number and by the metadata's as_number alike.
std::optional<double> read_number_text(std::string_view text);

}  // namespace morvelant::core::metadata::formula
