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
    auto mag = read_digits(s, negative ? max + 1 : max);
    if (!mag) return std::nullopt;
    if (negative) {
        if (*mag == max + 1) return std::numeric_limits<T>::min();
        return static_cast<T>(-static_cast<T>(*mag));
    }
    return static_cast<T>(*mag);
}

std::string shortest(double v, std::chars_format format) {
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, format);
    return std::string(buf, r.ptr);
}

}  // namespace

std::optional<std::int32_t> parse_i32(std::string_view s) { return parse_signed<std::int32_t>(s); }
std::optional<std::int64_t> parse_i64(std::string_view s) { return parse_signed<std::int64_t>(s); }

std::optional<std::uint64_t> parse_u64(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    return read_digits(s, std::numeric_limits<std::uint64_t>::max());
}

std::string format_float_plain(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    return shortest(v, std::chars_format::fixed);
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
    std::string s = shortest(v, std::chars_format::fixed);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

}  // namespace morvelant::numbers
