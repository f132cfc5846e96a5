/*
 * Reads numbers from words and texts, integers digit by digit and floats through
 * numbers::parse_f64, with an empty optional for refused input.
 */
#include "metadata/formula/number_syntax.h"

#include <limits>

#include "util/numbers.h"
#include "util/text.h"

namespace morvelant::core::metadata::formula {

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Above every base used here, so any other character, a sign included, fails the d >= base
    // test.
    return 99;
}

}  // namespace

std::optional<std::int64_t> read_integer_word(std::string_view word) {
    int base = 10;
    if (word.size() >= 2 && word[0] == '0') {
        // Prefixes are lower case only: "0X1f" stays decimal and is refused at 'X'. "012" is
        // decimal 12, and "0x" alone leaves an empty word, which is refused.
        if (word[1] == 'x')
            base = 16;
        else if (word[1] == 'b')
            base = 2;
        else if (word[1] == 'o')
            base = 8;
        if (base != 10) word.remove_prefix(2);
    }
    if (word.empty()) return std::nullopt;
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t v = 0;
    for (char c : word) {
        const int d = digit_value(c);
        if (d >= base) return std::nullopt;
        const auto ud = static_cast<std::uint64_t>(d);
        // Checked before multiplying, so v never passes the int64 maximum. With v at
        // 922337203685477580 in base 10, a next digit of 7 fits and 8 is refused.
        if (v > (limit - ud) / static_cast<std::uint64_t>(base)) return std::nullopt;
        v = v * static_cast<std::uint64_t>(base) + ud;
    }
    return static_cast<std::int64_t>(v);
}

std::optional<double> read_float_word(std::string_view word) {
    return numbers::parse_f64(word, {.sign = false, .words = true});
}

std::optional<double> read_number_text(std::string_view text) { return numbers::parse_f64(text::trim(text)); }

}  // namespace morvelant::core::metadata::formula
