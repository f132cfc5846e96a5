#include "metadata/formula/number_syntax.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "metadata/formula/formula.h"
#include "util/text.h"

namespace morvelant::core::metadata::formula {

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// For a text that from_chars found out of range: whether its magnitude is huge
// (infinity) rather than tiny (zero). The text is already known to be well formed.
bool overflows(std::string_view s) {
    std::size_t i = 0;
    std::int64_t leading = 0;  // digits before the point, leading zeros dropped
    bool seen_nonzero = false;
    std::int64_t zeros_after_point = 0;
    while (i < s.size() && is_digit(s[i])) {
        if (s[i] != '0') seen_nonzero = true;
        if (seen_nonzero) ++leading;
        ++i;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) {
            if (!seen_nonzero) {
                if (s[i] != '0') seen_nonzero = true;
                else ++zeros_after_point;
            }
            ++i;
        }
    }
    std::int64_t exponent = 0;
    if (i < s.size()) {
        ++i;  // e or E
        bool negative = false;
        if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
        for (; i < s.size(); ++i) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    const std::int64_t magnitude = leading > 0 ? leading + exponent : exponent - zeros_after_point;
    return magnitude > 0;
}

}  // namespace

std::optional<std::int64_t> read_integer_word(std::string_view word) {
    int base = 10;
    if (word.size() >= 2 && word[0] == '0') {
        if (word[1] == 'x') base = 16;
        else if (word[1] == 'b') base = 2;
        else if (word[1] == 'o') base = 8;
        if (base != 10) word.remove_prefix(2);
    }
    if (word.empty()) return std::nullopt;
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t v = 0;
    for (char c : word) {
        const int d = digit_value(c);
        if (d >= base) return std::nullopt;
        const auto ud = static_cast<std::uint64_t>(d);
        if (v > (limit - ud) / static_cast<std::uint64_t>(base)) return std::nullopt;
        v = v * static_cast<std::uint64_t>(base) + ud;
    }
    return static_cast<std::int64_t>(v);
}

std::optional<double> read_float_word(std::string_view word) {
    if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity")) {
        return std::numeric_limits<double>::infinity();
    }
    if (equals_ignoring_case(word, "nan")) return std::numeric_limits<double>::quiet_NaN();

    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < word.size() && is_digit(word[i])) ++i, ++digits;
    if (i < word.size() && word[i] == '.') {
        ++i;
        while (i < word.size() && is_digit(word[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        ++i;
        if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < word.size() && is_digit(word[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return std::nullopt;
    }
    if (i != word.size()) return std::nullopt;

    double v = 0;
    const auto r = std::from_chars(word.data(), word.data() + word.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        return overflows(word) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (r.ec != std::errc() || r.ptr != word.data() + word.size()) return std::nullopt;
    return v;
}

std::optional<double> read_number_text(std::string_view text) {
    std::string_view s = text::trim(text);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    auto v = read_float_word(s);
    if (!v) return std::nullopt;
    return negative ? -*v : *v;
}

}  // namespace morvelant::core::metadata::formula
