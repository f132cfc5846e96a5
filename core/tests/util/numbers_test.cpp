/*
 * Checks the parsing and writing of numbers at the edges of their types. Integers must fit and be
 * digits throughout, while decimals too large or too small for the type become infinity or zero
 * instead of failing. The two written forms both use the shortest digits that read back as the
 * same value; they differ in when an exponent or a fraction appears.
 */
#include "util/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvelant::numbers {
namespace {

TEST(ParseInteger, AcceptsOnlyWholeSignedDigitStrings) {
    EXPECT_EQ(parse_i32("2147483647"), 2147483647);
    // Written through numeric_limits because C++ has no negative literals: the minus is applied to
    // a number that is already one past the largest int.
    EXPECT_EQ(parse_i32("-2147483648"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(parse_i32("+007"), 7);
    EXPECT_EQ(parse_i32("-0"), 0);
    // The near misses go one past either end of the range, and the last has far more digits than
    // 64 bits hold.
    for (const char* bad : {"2147483648", "-2147483649", "", "+", "-", "1 0", " 1", "1.0", "0x1F", "--1", "+-1",
                            "99999999999999999999999999999"}) {
        EXPECT_FALSE(parse_i32(bad)) << bad;
    }
    EXPECT_EQ(parse_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(parse_i64("9223372036854775808"));
    EXPECT_EQ(parse_u64("+18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(parse_u64("18446744073709551616"));
    // An unsigned parse takes a plus sign but refuses a minus rather than wrapping round.
    EXPECT_FALSE(parse_u64("-5"));
}

TEST(FloatForms, PlainIsShortestWithoutExponent) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {2.0, "2"},
        {0.5, "0.5"},
        {1e-7, "0.0000001"},
        {1e20, "100000000000000000000"},
        {-3.25, "-3.25"},
        {0.1, "0.1"},
        {0.0, "0"},
        {std::nan(""), "NaN"},
        // Not exactly representable: the shortest digits, not the exact binary value.
        {1e23, "100000000000000000000000"},
        {123.456, "123.456"},
        {-0.0, "-0"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_float_plain(c.v), c.text) << c.v;
}

// Widening to double first would show the float's error: 0.1f would come out as
// 0.10000000149011612.
TEST(FloatForms, PlainThirtyTwoBitUsesItsOwnShortestDigits) {
    EXPECT_EQ(format_float_plain(1e20f), "100000000000000000000");
    EXPECT_EQ(format_float_plain(0.1f), "0.1");
    EXPECT_EQ(format_float_plain(1e-10f), "0.0000000001");
    EXPECT_EQ(format_float_plain(-2.5f), "-2.5");
    EXPECT_EQ(format_float_plain(16777216.0f), "16777216");
}

// Empty braces mean the default syntax, which takes a sign and the words for infinity and NaN. In
// 0.000001e-330 the exponent alone is already past the smallest double, about 4.9e-324, and the
// digits push it further down, to 0. The exponent of twenty nines does not fit 64 bits and must
// still give infinity.
TEST(ParseFloat, DecimalSyntaxWordsAndRange) {
    struct Case {
        const char* text;
        FloatSyntax syntax;
        std::optional<double> value;
    } cases[] = {
        {"1.5", {}, 1.5},
        {"-2e3", {}, -2000.0},
        {"+.5", {}, 0.5},
        {"5.", {}, 5.0},
        {"1E-2", {}, 0.01},
        {"Infinity", {}, INFINITY},
        {"-inf", {}, -INFINITY},
        {"1e400", {}, INFINITY},
        {"-1e400", {}, -INFINITY},
        {"1e-400", {}, 0.0},
        {"0.000001e-330", {}, 0.0},
        {"1e99999999999999999999", {}, INFINITY},
        {"-5", {.sign = false}, std::nullopt},
        {"inf", {.words = false}, std::nullopt},
        {"", {}, std::nullopt},
        {".", {}, std::nullopt},
        {"e5", {}, std::nullopt},
        {"1e", {}, std::nullopt},
        {"1e+", {}, std::nullopt},
        {" 1", {}, std::nullopt},
        {"1 ", {}, std::nullopt},
        {"0x10", {}, std::nullopt},
        {"1_000", {}, std::nullopt},
        {"--1", {}, std::nullopt},
        {"infinit", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_f64(c.text, c.syntax), c.value) << c.text;
    // NaN is not equal to itself, so it cannot be a row in the table above.
    EXPECT_TRUE(std::isnan(*parse_f64("NaN")));
    EXPECT_EQ(parse_f32("1e39"), INFINITY);
    EXPECT_EQ(parse_f32("-1e-50"), -0.0f);
    // -0.0f equals 0.0f, so the comparison above does not see a lost sign.
    EXPECT_TRUE(std::signbit(*parse_f32("-1e-50")));
    EXPECT_EQ(parse_f32("3.4028235e38"), 3.4028235e38f);
    EXPECT_EQ(parse_f32("0.1"), 0.1f);
}

// The rows fix both edges of the plain range: 0.0001 is written out and 1.5e-5 is not,
// 9999999999999998.0 is written out and 1e16 is not. A whole number keeps its .0 unless it has an
// exponent.
TEST(FloatForms, DebugHasFractionAndExponentOutsideRange) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {0.5, "0.5"},
        {1e16, "1e16"},
        {1.5e-5, "1.5e-5"},
        {9999999999999998.0, "9999999999999998.0"},
        {0.0001, "0.0001"},
        {-2.5e20, "-2.5e20"},
        {0.0, "0.0"},
        {std::nan(""), "NaN"},
        {-INFINITY, "-inf"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_float_debug(c.v), c.text) << c.v;
}

}  // namespace
}  // namespace morvelant::numbers
