#pragma once
// Strict number readers (the whole text must be the number, no white space, no
// overflow) and the text forms of floats used in messages and logs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvelant::numbers {

// Optional single "+" or "-", then one or more ASCII digits and nothing else;
// the value must fit. No trimming: callers trim first where the format allows.
std::optional<std::int32_t> parse_i32(std::string_view s);
std::optional<std::int64_t> parse_i64(std::string_view s);
// Optional "+", then digits. No "-".
std::optional<std::uint64_t> parse_u64(std::string_view s);

// A decimal float: digits with an optional point and fraction (".5" and "5."
// count) and an optional exponent; with `sign`, one leading "+" or "-"; with
// `words`, also inf, infinity and nan in any letter case. Nothing else, no white
// space. A value beyond the type's range reads as an infinity, one below it as zero.
struct FloatSyntax {
    bool sign = true;
    bool words = true;
};
std::optional<double> parse_f64(std::string_view s, FloatSyntax syntax = {});
std::optional<float> parse_f32(std::string_view s, FloatSyntax syntax = {});

// The value of a hexadecimal digit in either case, or -1.
int hex_digit_value(char c);

// Shortest decimal that reads back to the same double, never in exponent form
// ("2", "0.5", "0.0000001", "100000000000000000000"); NaN, inf, -inf.
std::string format_float_plain(double v);
// The same for a 32-bit float: the shortest digits that read back as that float.
std::string format_float_plain(float v);

// A duration in the short form with its unit: the largest of s, ms, µs and ns
// that leaves a whole part, with every significant fractional digit ("2s", "1.5s",
// "12.3456ms", "850ns"); zero is "0ns".
std::string format_duration(std::uint64_t seconds, std::uint32_t subsec_nanos);

// Always with a fractional part ("1.0", "-0.5") and in exponent form when the
// magnitude is at least 1e16 or below 1e-4 and not zero ("1e16", "1.5e-5");
// NaN, inf, -inf.
std::string format_float_debug(double v);

}  // namespace morvelant::numbers
