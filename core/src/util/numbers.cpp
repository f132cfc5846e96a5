/*
 * Reads numbers from text and writes them back. The integer readers share one digit loop that
 * checks for overflow before each step, while the float readers check the syntax themselves and
 * then leave the conversion to std::from_chars. In the other direction std::to_chars supplies the
 * shortest round-trip digits, and the code here places the point, zeros and exponent around them.
 * The parse functions answer bad input with an empty optional, and no state is kept between calls.
 */
#include "util/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace morvelant::numbers {

namespace {

// Digits only, accumulated with overflow checks against `limit` (the magnitude).
std::optional<std::uint64_t> read_digits(std::string_view s, std::uint64_t limit) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Dividing the limit avoids a product that could wrap. With limit 127 and v 12, digit 7
        // passes because (127 - 7) / 10 is 12, while digit 8 gives 11 and fails. The limit must be
        // at least 9, or the subtraction itself would wrap.
        if (v > (limit - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

template <typename T>
std::optional<T> parse_signed(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    // The negative side reaches one further, so for 32 bits 2147483648 is accepted only after a
    // minus.
    auto mag = read_digits(s, negative ? max + 1 : max);
    if (!mag) return std::nullopt;
    if (negative) {
        // This magnitude does not fit T, so the minimum is returned directly instead of being
        // negated.
        if (*mag == max + 1) return std::numeric_limits<T>::min();
        return static_cast<T>(-static_cast<T>(*mag));
    }
    return static_cast<T>(*mag);
}

template <typename T>
std::string shortest(T v, std::chars_format format) {
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, format);
    return std::string(buf, r.ptr);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only `s` is folded; `lower` must already be in lower case.
bool equals_ignoring_case(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// Checks the digits, point and exponent of an unsigned decimal and gives the power
// of ten of its first significant digit (clamped), which tells an overflow from an
// underflow when the library reader finds the value out of range.
std::optional<std::int64_t> decimal_shape(std::string_view s) {
    std::size_t i = 0;
    std::size_t digits = 0;
    std::int64_t place = 0;  // power of ten of the first significant digit, before the exponent
    bool significant = false;
    std::int64_t integer_digits = 0;
    while (i < s.size() && is_digit(s[i])) {
        significant = significant || s[i] != '0';
        if (significant) ++integer_digits;
        ++i;
        ++digits;
    }
    // For 0012.5 two digits count, giving place 1; the leading zeros do not.
    place = integer_digits - 1;
    if (i < s.size() && s[i] == '.') {
        ++i;
        std::int64_t zeros = 0;
        while (i < s.size() && is_digit(s[i])) {
            if (!significant) {
                significant = s[i] != '0';
                if (!significant) ++zeros;
            }
            ++i;
            ++digits;
        }
        // 0.004 has two zeros after the point, so its place is -3.
        if (integer_digits == 0) place = -(zeros + 1);
    }
    if (digits == 0) return std::nullopt;
    std::int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        const std::size_t first = i;
        while (i < s.size() && is_digit(s[i])) {
            // Stops growing once past a thousand million, which keeps the final sum within 64 bits
            // however many digits follow; the remaining digits are still consumed and checked.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
            ++i;
        }
        if (i == first) return std::nullopt;
        if (negative) exponent = -exponent;
    }
    if (i != s.size()) return std::nullopt;
    return exponent + place;
}

template <typename T>
std::optional<T> parse_decimal(std::string_view s, FloatSyntax syntax) {
    bool negative = false;
    if (syntax.sign && !s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    T v = 0;
    if (syntax.words && (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity"))) {
        v = std::numeric_limits<T>::infinity();
    } else if (syntax.words && equals_ignoring_case(s, "nan")) {
        v = std::numeric_limits<T>::quiet_NaN();
    } else {
        // from_chars itself accepts inf, nan and a leading minus, so this check is what rejects
        // them here, such as the second sign in --1.
        const auto magnitude = decimal_shape(s);
        if (!magnitude) return std::nullopt;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) {
            // from_chars leaves v unchanged and does not say which end of the range was passed.
            // 1e400 has magnitude 400 and becomes infinity; 1e-400 has -400 and becomes zero.
            v = *magnitude >= 0 ? std::numeric_limits<T>::infinity() : T(0);
        } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
            return std::nullopt;
        }
    }
    // The sign is applied last, so -0 keeps its sign and -inf needs no case of its own.
    return negative ? -v : v;
}

// Shortest round-trip digits with the point put in place, never an exponent.
// (to_chars's own fixed form writes large values with all their exact digits.)
template <typename T>
std::string plain_decimal(T v) {
    const std::string sci = shortest(v, std::chars_format::scientific);  // "-1.25e+02"
    const std::size_t e = sci.find('e');
    std::string_view mantissa = std::string_view(sci).substr(0, e);
    const bool negative = mantissa.front() == '-';
    if (negative) mantissa.remove_prefix(1);
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits.push_back(c);
    }
    const auto exponent = parse_i32(std::string_view(sci).substr(e + 1));
    // The value is 0.digits times ten to the power `point`.
    const long point = static_cast<long>(exponent.value_or(0)) + 1;
    std::string out = negative ? "-" : "";
    // For 0.05 the text 5e-02 gives digits 5 and point -1, so one zero goes between.
    if (point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // 1e+20 gives point 21 and one digit, so twenty zeros are appended.
        out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        // 1.25e+01 gives digits 125 and point 2, hence 12.5.
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace

std::optional<std::int32_t> parse_i32(std::string_view s) { return parse_signed<std::int32_t>(s); }
std::optional<std::int64_t> parse_i64(std::string_view s) { return parse_signed<std::int64_t>(s); }

std::optional<std::uint64_t> parse_u64(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    return read_digits(s, std::numeric_limits<std::uint64_t>::max());
}

std::optional<double> parse_f64(std::string_view s, FloatSyntax syntax) { return parse_decimal<double>(s, syntax); }
std::optional<float> parse_f32(std::string_view s, FloatSyntax syntax) { return parse_decimal<float>(s, syntax); }

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string format_float_plain(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    return plain_decimal(v);
}

// Needs its own overload because widening to double first would bring out the double's digits,
// such as 0.10000000149011612 for 0.1f.
std::string format_float_plain(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    return plain_decimal(v);
}

// `subsec_nanos` must stay below 1'000'000'000, since the padding further down relies on the
// fraction having no more digits than the unit allows.
std::string format_duration(std::uint64_t seconds, std::uint32_t subsec_nanos) {
    std::uint64_t whole = subsec_nanos;
    std::uint32_t fraction = 0;  // below the unit, in nanoseconds
    int digits = 0;              // fractional digits the unit has
    const char* unit = "ns";
    if (seconds > 0) {
        whole = seconds;
        fraction = subsec_nanos;
        digits = 9;
        unit = "s";
    } else if (subsec_nanos >= 1'000'000u) {
        whole = subsec_nanos / 1'000'000u;
        fraction = subsec_nanos % 1'000'000u;
        digits = 6;
        unit = "ms";
    } else if (subsec_nanos >= 1'000u) {
        whole = subsec_nanos / 1'000u;
        fraction = subsec_nanos % 1'000u;
        digits = 3;
        unit = "\u00b5s";
    }
    std::string out = std::to_string(whole);
    if (fraction != 0) {
        std::string f = std::to_string(fraction);
        // Leading zeros are restored before trailing ones go: 1 s and 50'000'000 ns gives
        // 050000000, then 05, so 1.05s. The non-zero test above guarantees that the stripping
        // stops at a digit.
        f.insert(0, static_cast<std::size_t>(digits) - f.size(), '0');
        while (f.back() == '0') f.pop_back();
        out += '.';
        out += f;
    }
    return out + unit;
}

std::string format_float_debug(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    const double a = std::fabs(v);
    if (a != 0 && (a >= 1e16 || a < 1e-4)) {
        // "1.5e-05" from to_chars becomes "1.5e-5"; "1e+16" becomes "1e16".
        std::string s = shortest(v, std::chars_format::scientific);
        const auto e = s.find('e');
        std::string mantissa = s.substr(0, e);
        std::string exponent = s.substr(e + 1);
        bool neg = false;
        if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
            neg = exponent[0] == '-';
            exponent.erase(0, 1);
        }
        while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
        return mantissa + "e" + (neg ? "-" : "") + exponent;
    }
    // Formats v rather than a, so the sign survives, even for negative zero, which gives -0.0. A
    // whole number such as 2 comes out without a point and gets the .0 below.
    std::string s = shortest(v, std::chars_format::fixed);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

}  // namespace morvelant::numbers
