// The pure readers: option values, numbers in attributes and formula results,
// number lists and durations.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "metadata/attributes.h"
#include "metadata/markers.h"
#include "metadata/records.h"

namespace morvelant::core::metadata {
namespace {

using formula::FormulaValue;
using settings::OptionValue;

// The expected side fixes the kind as well as the value, so "12" must come back as a number and
// not as the word "12". White space around a value is dropped before it is read. One or two hash
// signs give the same color, while "00ff00" without any is a word, which shows that a word may
// start with a digit. In "#ABCDEF" the pairs AB, CD and EF are 171, 205 and 239.
TEST(OptionValues, ReadTheFirstRuleThatApplies) {
    const struct {
        const char* value;
        OptionValue expected;
    } cases[] = {
        {"12", OptionValue::number(12)},
        {"24", OptionValue::number(24)},
        {"auto", OptionValue::choice("auto")},
        {" true ", OptionValue::boolean(true)},
        {"false", OptionValue::boolean(false)},
        {"-5", OptionValue::number(-5)},
        {"+7", OptionValue::number(7)},
        {"#00FF00", OptionValue::color({0, 255, 0})},
        {"##00ff00", OptionValue::color({0, 255, 0})},
        {"00ff00", OptionValue::choice("00ff00")},
        {"night_mode2", OptionValue::choice("night_mode2")},
        {"\t#ABCDEF\n", OptionValue::color({171, 205, 239})},
        // Beyond 32 bits a row of digits is still a word.
        {"2147483648", OptionValue::choice("2147483648")},
    };
    for (const auto& c : cases) {
        auto v = parse_option_value_text("n", c.value);
        // An assertion, not an expectation: the test must end here on a refusal, because the next
        // line reads the value.
        ASSERT_TRUE(v.ok()) << c.value << ": " << v.error();
        EXPECT_EQ(*v, c.expected) << c.value;
    }
}

// The rows cover near misses: a fraction, capital letters, three hex digits instead of six, a
// letter past f, and a space inside a word. The message shows the value before trimming, so " a b
// " keeps its outer spaces, and it escapes quotes, backslashes, newlines and tabs.
TEST(OptionValues, RefusalsQuoteTheValueAsWritten) {
    const struct {
        const char* value;
        const char* shown;
    } cases[] = {
        {"3.5", "\"3.5\""},
        {"Red", "\"Red\""},
        {"", "\"\""},
        {"#0f0", "\"#0f0\""},
        {"#00fg00", "\"#00fg00\""},
        {"True", "\"True\""},
        {" a b ", "\" a b \""},
        {"say \"hi\"\\\n", "\"say \\\"hi\\\"\\\\\\n\""},
        {"tab\there", "\"tab\\there\""},
    };
    for (const auto& c : cases) {
        auto v = parse_option_value_text("opt", c.value);
        ASSERT_FALSE(v.ok()) << c.value;
        // The whole message is compared, so a change to its wording or to the order of the allowed
        // kinds has to be made here too.
        EXPECT_EQ(v.error(), std::string("<option name=\"opt\">: value ") + c.shown +
                                 " must be true, false, #rrggbb, a whole number or a word");
    }
}

// Results are compared exactly, not within a tolerance, so "0.1" must round to the same float as
// the literal 0.1f. 1e40 is above the largest float (about 3.4e38) and becomes infinity; 1e-50 is
// below the smallest one (about 1.4e-45) and becomes zero. Neither is a refusal. "0.00001e5" gives
// exactly 1 only if the exponent is applied before rounding.
TEST(Float32, ReadsSignedDecimalsExponentsAndWords) {
    const struct {
        const char* text;
        float expected;
    } cases[] = {
        {"1e2", 100.0f},
        {" 275 ", 275.0f},
        {"-3.5", -3.5f},
        {"+0.25", 0.25f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"1E-2", 0.01f},
        {"2.5e+3", 2500},
        {"0.1", 0.1f},
        {"007", 7.0f},
        {"1e40", INFINITY},
        {"-1e40", -INFINITY},
        {"1e-50", 0.0f},
        {"inf", INFINITY},
        {"-Infinity", -INFINITY},
        {"INF", INFINITY},
        {"1e999999999999", INFINITY},
        {"0.00001e5", 1.0f},
    };
    for (const auto& c : cases) {
        const auto v = parse_float32(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.expected) << c.text;
    }
    // NaN is unequal to itself, so it cannot be a row of the table above.
    EXPECT_TRUE(std::isnan(*parse_float32("NaN")));
    EXPECT_TRUE(std::isnan(*parse_float32("-nan")));
    // Minus zero equals zero, so only the sign bit can show that the minus survived the underflow.
    EXPECT_TRUE(std::signbit(*parse_float32("-1e-50")));
}

// The C library's strtof would take "0x10" and "nan(1)" whole and the front part of "12px", so it
// could not pass these rows without further checks. "infinit" lies between the two accepted
// spellings, and the last row holds digits that are not ASCII.
TEST(Float32, RefusesEverythingElse) {
    for (const char* text : {"", " ", "12px", "1 000", "+", "-", ".", "e5", "1e", "1e+", "0x10", "1,5", "--1",
                             "infinit", "nan(1)", "1.2.3", "١٢"}) {
        EXPECT_FALSE(parse_float32(text).has_value()) << text;
    }
}

// A run of separators counts as one, and separators at either end add no element: " 0, 0,\t550
// ,400 ," still gives four numbers. A single bad piece refuses the whole list instead of being
// skipped.
TEST(NumberLists, SplitAtWhiteSpaceAndCommas) {
    const struct {
        const char* text;
        std::optional<std::vector<float>> expected;
    } cases[] = {
        {"0 0 550 400", std::vector<float>{0, 0, 550, 400}},
        {"0,0,550,400", std::vector<float>{0, 0, 550, 400}},
        {" 0, 0,\t550 ,400 ,", std::vector<float>{0, 0, 550, 400}},
        {"1e1\xE2\x80\x83-2", std::vector<float>{10, -2}},  // an em space separates too
        {"", std::vector<float>{}},
        {" , ", std::vector<float>{}},
        {"0 0 550px 400", std::nullopt},
        {"0 0 - 400", std::nullopt},
    };
    for (const auto& c : cases) {
        // An empty list and no list are different results here: "" and " , " succeed with zero
        // numbers, while "0 0 - 400" gives nullopt.
        EXPECT_EQ(parse_number_list(c.text), c.expected) << c.text;
    }
}

TEST(FormulaResults, ReadAsBooleanColorAndNumber) {
    // An empty optional is not equal to false, so this row fails if the reader returns nothing for
    // a real false.
    EXPECT_EQ(as_boolean(FormulaValue::boolean(false)), false);
    EXPECT_EQ(as_boolean(FormulaValue::text(" true\n")), true);
    EXPECT_EQ(as_boolean(FormulaValue::text("false")), false);
    EXPECT_EQ(as_boolean(FormulaValue::text("True")), std::nullopt);
    // Kinds are not converted into each other: the number 1 is not true, and further down true is
    // not a number. Only text is parsed, with the white space around it ignored.
    EXPECT_EQ(as_boolean(FormulaValue::number(1)), std::nullopt);

    EXPECT_EQ(as_color(FormulaValue::color({1, 2, 3})), (Rgb{1, 2, 3}));
    EXPECT_EQ(as_color(FormulaValue::text(" #FF0000 ")), (Rgb{255, 0, 0}));
    EXPECT_EQ(as_color(FormulaValue::text("red")), std::nullopt);
    EXPECT_EQ(as_color(FormulaValue::boolean(true)), std::nullopt);

    EXPECT_EQ(as_number(FormulaValue::number(12.5)), 12.5);
    EXPECT_EQ(as_number(FormulaValue::text(" -90 ")), -90.0);
    EXPECT_EQ(as_number(FormulaValue::text("1e3")), 1000.0);
    EXPECT_EQ(as_number(FormulaValue::text("twelve")), std::nullopt);
    EXPECT_EQ(as_number(FormulaValue::boolean(true)), std::nullopt);
    EXPECT_EQ(as_number(FormulaValue::color({0, 0, 0})), std::nullopt);
}

// The largest count is 18446744073709551615 ms, that is 18446744073709551 whole seconds and 615
// ms, or 615,000,000 ns. The same length as one count of nanoseconds would not fit in 64 bits.
TEST(Durations, HoldEveryMillisecondCountExactly) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const Duration longest = Duration::from_millis(max);
    EXPECT_EQ(longest.as_millis_saturating(), max);
    EXPECT_EQ(longest.seconds(), max / 1000);
    EXPECT_EQ(longest.subsec_nanos(), 615'000'000u);
    EXPECT_LT(Duration::from_millis(max - 1), longest);
    EXPECT_LT(Duration::from_millis(999), Duration::from_millis(1000));
    EXPECT_TRUE(Duration::from_millis(0).is_zero());
    EXPECT_EQ(Duration::from_nanos(1'500'000'000u), Duration::from_millis(1500));
}

// The unit is the largest one with a whole part that is not zero, and trailing zeros of the
// fraction are dropped: 1,250,000 ns is 1.25 ms, so "1.25ms". Zero falls through to "0ns". The
// bytes C2 B5 are the micro sign in UTF-8.
TEST(Durations, DebugTextIsTheShortFormWithAUnit) {
    const struct {
        Duration d;
        const char* text;
    } cases[] = {
        {Duration::from_millis(300), "300ms"},
        {Duration::from_millis(1500), "1.5s"},
        {Duration::from_millis(0), "0ns"},
        {Duration::from_millis(2000), "2s"},
        {Duration::from_nanos(1'000), "1\xC2\xB5s"},
        {Duration::from_nanos(1'250'000), "1.25ms"},
        {Duration::from_nanos(1'000'000'001), "1.000000001s"},
        {Duration::from_millis(std::numeric_limits<std::uint64_t>::max()), "18446744073709551.615s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(debug_text(c.d), c.text);
    }
}

// Whole floats keep a ".0", strings are quoted and escaped, and optional fields are wrapped in
// Some or shown as None. A nested value prints in its own form, so the position appears as a plain
// pair.
TEST(RecordDebugText, NamesFieldsInDeclaredOrder) {
    EXPECT_EQ(debug_text(Point{150, 0.5f}), "(150.0, 0.5)");
    EXPECT_EQ(debug_text(GlyphPlacement{"d", "m\"1", Point{1, 2}, Duration::from_millis(300)}),
              "GlyphPlacement { prefix: \"d\", marker: \"m\\\"1\", position: Some((1.0, 2.0)), fade: Some(300ms) }");
    EXPECT_EQ(debug_text(GlyphPlacement{"d", "m", std::nullopt, std::nullopt}),
              "GlyphPlacement { prefix: \"d\", marker: \"m\", position: None, fade: None }");
    // The action prints as the alternative it holds, with no StateAction around it.
    EXPECT_EQ(debug_text(StateAction{Tint{{0, 255, 0}}}), "Tint { from: Rgb { r: 0, g: 255, b: 0 } }");
    EXPECT_EQ(debug_text(BoundsRect{25, 0, 500, 400}), "BoundsRect { x: 25.0, y: 0.0, width: 500.0, height: 400.0 }");
}

}  // namespace
}  // namespace morvelant::core::metadata
