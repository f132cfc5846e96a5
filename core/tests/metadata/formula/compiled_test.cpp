// Compiled formulas as the engine uses them: time variables and options, the
// conversion into FormulaValue, the checked variants and their texts, the number
// reader, and formulas shared across threads.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "metadata/formula/formula.h"

namespace morvelant::core::metadata::formula {
namespace {

using settings::OptionValue;
using settings::TimeFormat;

// Compiles without evaluating, so a formula that reads but would fail at run time still comes
// back. A failed compile is recorded as a test failure and gives null, so callers that go on to
// use the result assert it first.
std::shared_ptr<const Formula> compile(std::string_view text, const Settings& options = {}) {
    auto f = compile_formula(text, options);
    EXPECT_TRUE(f.ok()) << text << ": " << (f.ok() ? "" : f.error());
    return f.ok() ? *f : nullptr;
}

// The value as a short text, or "error: " and the message.
std::string outcome(std::string_view text, std::optional<ClockTime> time, const Settings& options = {}) {
    // Each outcome carries its kind as a prefix, which keeps a number 7 apart from a text "7".
    // Compile errors and evaluation errors get different prefixes, so a case also fixes the stage
    // at which a formula fails.
    auto f = compile_formula(text, options);
    if (!f.ok()) return "compile error: " + f.error();
    auto v = (*f)->evaluate(time);
    if (!v.ok()) return "error: " + v.error();
    if (const double* n = v->as_number()) return "number " + fmt::format("{}", *n);
    if (const bool* b = v->as_boolean()) return *b ? "true" : "false";
    if (const Rgb* c = v->as_color()) return "color " + settings::format_hex_color(*c);
    return "text " + *v->as_text();
}

// The 12-hour clock has no zero: hours 0 and 12 both give 12, 13 gives 1 and 23 gives 11. Names
// are matched exactly, case included, and without a time the variables do not exist at all, so
// reading one is an error and not 0. At 3:30 the hour hand formula gives 3 * 30 + 30 * 0.5 = 105.
TEST(CompiledFormula, TimeVariables) {
    const ClockTime t{13, 5, 30, 250};
    const ClockTime noon{12, 0, 0, 0};
    const struct {
        std::string formula;
        std::optional<ClockTime> time;
        std::string expected;
    } cases[] = {
        {"$hour", t, "number 13"},
        {"$hour12", t, "number 1"},
        {"$minute", t, "number 5"},
        {"$second", t, "number 30"},
        {"$millisecond", t, "number 250"},
        {"$hour", MIDNIGHT, "number 0"},
        {"$hour12", MIDNIGHT, "number 12"},
        {"$hour12", noon, "number 12"},
        {"$hour12", ClockTime{1, 0, 0, 0}, "number 1"},
        {"$hour12", ClockTime{23, 0, 0, 0}, "number 11"},
        {"$hour * 30 + $minute * 0.5", ClockTime{3, 30, 0, 0}, "number 105"},
        {"$second * 6", ClockTime{0, 0, 10, 0}, "number 60"},
        {"typeof($hour)", t, "text int"},
        {"$hour", std::nullopt, "error: unknown variable $hour"},
        {"$hour12 + 1", std::nullopt, "error: unknown variable $hour12"},
        {"$", t, "error: unknown variable $"},
        {"$Hour", t, "error: unknown variable $Hour"},
        {"hour", t, "error: unknown name hour: variables are written with $, such as $hour"},
        {"$hour(1)", t, "error: Function identifier is not bound to anything by context: \"$hour\"."},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.formula, c.time), c.expected) << c.formula;
}

// Inside a formula a color option is a String of the form "#00ff00", which is why substring from 1
// leaves "00ff00". Time formats become the number 12 or 24, with Auto giving 24. In the last case
// the mix lies halfway between #00ff00 and #ffffff, about (127.5, 255, 127.5), and darkening by
// 0.2 keeps 0.8 of each channel: (102, 204, 102), or #66cc66.
TEST(CompiledFormula, OptionsAndTheirKinds) {
    const Settings options{
        {"color", OptionValue::color({0, 255, 0})},
        {"seconds", OptionValue::boolean(true)},
        {"size", OptionValue::number(90)},
        {"format", OptionValue::time_format(TimeFormat::Auto)},
        {"format12", OptionValue::time_format(TimeFormat::Hours12)},
        {"format24", OptionValue::time_format(TimeFormat::Hours24)},
        {"mode", OptionValue::choice("on")},
        {"hour", OptionValue::number(-7)},
    };
    const struct {
        std::string formula;
        std::optional<ClockTime> time;
        std::string expected;
    } cases[] = {
        {"$color", MIDNIGHT, "color #00ff00"},
        {"typeof($color) + str::substring($color, 1)", MIDNIGHT, "text string00ff00"},
        {"$seconds", MIDNIGHT, "true"},
        {"$size", MIDNIGHT, "number 90"},
        {"typeof($size)", MIDNIGHT, "text int"},
        {"$format", MIDNIGHT, "number 24"},
        {"$format12", MIDNIGHT, "number 12"},
        {"$format24", MIDNIGHT, "number 24"},
        {"$mode", MIDNIGHT, "text on"},
        {"$mode == \"on\"", MIDNIGHT, "true"},
        // A time variable hides an option of its name; with no time the option shows.
        {"$hour", ClockTime{5, 0, 0, 0}, "number 5"},
        {"$hour", std::nullopt, "number -7"},
        {"$hours * 30", MIDNIGHT, "error: unknown variable $hours"},
        {"darken(mix($color, #ffffff, 0.5), 0.2)", MIDNIGHT, "color #66cc66"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.formula, c.time, options), c.expected) << c.formula;
}

// A compiled formula keeps the option values it was compiled with. Changing the settings
// afterwards has no effect on it, so a new value takes a new compile.
TEST(CompiledFormula, OptionValuesAreThoseOfCompileTime) {
    Settings options{{"size", OptionValue::number(90)}};
    auto f = compile("$size", options);
    options.set("size", OptionValue::number(50));
    ASSERT_TRUE(f);
    EXPECT_EQ(*f->evaluate(MIDNIGHT)->as_number(), 90);
}

// A text whose first character is # must be a color, or the conversion fails with the text quoted
// and escaped in the message. A trailing blank, a doubled # and upper case digits are accepted,
// but the three-digit form is not. With a leading blank the text no longer starts with #, so it
// stays a plain text. Tuples and Empty have no FormulaValue and end as "gives no value".
TEST(CompiledFormula, ResultConversion) {
    const struct {
        std::string formula;
        std::string expected;
    } cases[] = {
        {"\"#00FF00\"", "color #00ff00"},
        {"\"#00ff00 \"", "color #00ff00"},
        {"\"##00ff00\"", "color #00ff00"},
        {"#00FF00", "color #00ff00"},
        {"\"#abc\"", "error: gives the text \"#abc\", not a color"},
        {"\"#a\\\"b\"", "error: gives the text \"#a\\\"b\", not a color"},
        {"\" #00ff00\"", "text  #00ff00"},
        {"\"hello\"", "text hello"},
        {"1.5", "number 1.5"},
        {"7", "number 7"},
        {"true", "true"},
        {"1, 2", "error: gives no value"},
        {"", "error: gives no value"},
        {"()", "error: gives no value"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.formula, MIDNIGHT), c.expected) << c.formula;
}

// Besides reading the formula, the checked compile catches some failures of evaluation, with
// $minute at 0: "1 / ($minute - 0)" is refused, while "1 / ($minute - 30)" divides by -30 and
// passes. The message says "does not parse" for a reading error and "fails" for an evaluation
// error, and quotes the formula as it was written.
TEST(CompiledFormula, CheckedVariantsAndTheirTexts) {
    const Settings none;
    const struct {
        std::string formula;
        std::string expected;  // empty: compiles
    } cases[] = {
        {"$hour * 30", ""},
        {"1 / ($minute - 30)", ""},
        {"$hours * 30", "formula '$hours * 30' fails: unknown variable $hours"},
        {"", "formula '' fails: gives no value"},
        {"1 / ($minute - 0)", "formula '1 / ($minute - 0)' fails: Error dividing 1 / 0"},
        {"(1", "formula '(1' does not parse: Found an unmatched opening parenthesis '('."},
        {"\"a", "formula '\"a' does not parse: Found an unmatched double quote '\"'"},
        {"1 /* x", "formula '1 /* x' does not parse: Error: unmatched inline comment"},
        {"$a & $b", "formula '$a & $b' does not parse: Found a partial token '&' that should not be followed by ' '."},
        {"mix(#ff0000, 0.5)", "formula 'mix(#ff0000, 0.5)' fails: Error: write mix(color, color, share)"},
        {std::string(300, '-') + "1",
         "formula '" + std::string(300, '-') + "1' does not parse: Formula nested more than 256 levels deep"},
    };
    for (const auto& c : cases) {
        auto e = compile_checked(c.formula, none);
        if (c.expected.empty()) {
            EXPECT_TRUE(e.ok()) << c.formula << ": " << (e.ok() ? "" : e.error());
            // The result holds an expression only when it is ok, and the failed expectation above
            // does not stop the test.
            if (e.ok()) {
                EXPECT_EQ(e->text, c.formula);
            }
        } else {
            ASSERT_FALSE(e.ok()) << c.formula;
            EXPECT_EQ(e.error(), c.expected);
        }
    }

    // Passing the check does not promise success at each time of day. At minute 30 the divisor is
    // 0 and evaluation fails with the formula quoted; at minute 31 it is 1 and the result is 1.
    auto e = compile_checked("1 / ($minute - 30)", none);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(evaluate_checked(*e, ClockTime{0, 30, 0, 0}).error(),
              "formula '1 / ($minute - 30)' fails: Error dividing 1 / 0");
    EXPECT_EQ(*evaluate_checked(*e, ClockTime{0, 31, 0, 0})->as_number(), 1);
    // evaluate_number has no way to report an error, so the failed division comes out as 0.
    EXPECT_EQ(evaluate_number(*e, ClockTime{0, 30, 0, 0}), 0.0f);
    EXPECT_EQ(debug_text(*e), "ValueExpression(\"1 / ($minute - 30)\")");
}

// The result is a float whatever the formula gives. Booleans count as 1 and 0, a text counts if
// all of it reads as a number once outer blanks are trimmed, and colors, other texts and errors
// give 0. A value beyond the float range, such as 1e40, becomes an infinity of its sign.
TEST(CompiledFormula, EvaluateNumber) {
    const float inf = std::numeric_limits<float>::infinity();
    const float max = std::numeric_limits<float>::max();
    const struct {
        std::string formula;
        float expected;
    } cases[] = {
        {"true", 1},
        {"false", 0},
        {"12.5", 12.5f},
        {"\" 12.5 \"", 12.5f},
        {"\"-90\"", -90},
        {"\"+1e2\"", 100},
        {"\"\u00A0.5\"", 0.5f},
        {"\"abc\"", 0},
        {"\"12px\"", 0},
        {"\"0x10\"", 0},
        {"#00ff00", 0},
        {"1 / 0", 0},
        {"1e40", inf},
        {"-1e40", -inf},
        {"\"1e40\"", inf},
        {"3.4028235e38", max},
        {"0.1", 0.1f},
        {"$hour * 30 + $minute * 0.5", 105},
    };
    for (const auto& c : cases) {
        // The expression is put together by hand because compile_checked would refuse formulas
        // such as "1 / 0", whose fallback to 0 is tested here.
        auto e = ValueExpression{c.formula, compile(c.formula)};
        ASSERT_TRUE(e.formula);
        EXPECT_EQ(evaluate_number(e, ClockTime{3, 30, 0, 0}), c.expected) << c.formula;
    }
    // NaN equals nothing, itself included, so it cannot stand in the table, where results are
    // compared for equality.
    auto nan = ValueExpression{"\"nan\"", compile("\"nan\"")};
    EXPECT_TRUE(std::isnan(evaluate_number(nan, MIDNIGHT)));
}

// The whole text must be one number, apart from blanks around it and a single sign. Digits may be
// left out on one side of the point but not on both, and an exponent needs digits before and after
// its e. Hexadecimal, digit grouping and decimal commas are refused. A number too large, such as
// 1e999, is read as infinity and not refused.
TEST(NumberText, OneReaderWithAnOptionalSign) {
    const struct {
        std::string text;
        std::optional<double> expected;
    } cases[] = {
        {"1", 1.0},
        {"-90", -90.0},
        {"+7", 7.0},
        {" 12.5\t", 12.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e2", 100.0},
        {"1E-2", 0.01},
        {"-inf", -std::numeric_limits<double>::infinity()},
        {"Infinity", std::numeric_limits<double>::infinity()},
        {"1e999", std::numeric_limits<double>::infinity()},
        {"", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"--1", std::nullopt},
        {"1 000", std::nullopt},
        {"12px", std::nullopt},
        {"0x10", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {"1,5", std::nullopt},
        {"infinit", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_number_text(c.text), c.expected) << c.text;
    auto nan = read_number_text("-NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

// The answer comes from the formula's text and needs no evaluation, so a variable counts even in
// an argument that would not be chosen or as the target of an assignment. The same letters in a
// string, without the $, or as a longer form of another name such as $millis do not count.
TEST(CompiledFormula, UsesVariable) {
    const Settings options{{"millis", OptionValue::number(1)}};
    const struct {
        std::string formula;
        bool expected;
    } cases[] = {
        {"$millisecond * 0.006", true},
        {"if($second > 30, $millisecond, 0)", true},
        {"$millisecond = 1", true},
        {"$second * 6", false},
        {"$millis", false},
        {"millisecond", false},
        {"\"$millisecond\"", false},
    };
    for (const auto& c : cases) {
        auto f = compile(c.formula, options);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->uses_variable("millisecond"), c.expected) << c.formula;
    }
}

TEST(CompiledFormula, KindWords) {
    EXPECT_EQ(kind_word(FormulaValue::number(1)), "a number");
    EXPECT_EQ(kind_word(FormulaValue::boolean(true)), "true or false");
    EXPECT_EQ(kind_word(FormulaValue::color({})), "a color");
    EXPECT_EQ(kind_word(FormulaValue::text("x")), "a text");
}

// One compiled formula is evaluated by eight threads at once with no lock, so evaluate must not
// change anything the copies share.
TEST(CompiledFormula, SharedAcrossThreads) {
    const Settings options{{"color", OptionValue::color({0, 255, 0})}, {"size", OptionValue::number(90)}};
    auto e =
        compile_checked("if($second % 2 == 0, $hour * 30 + $minute * 0.5, $size) + len(str::from($color))", options);
    ASSERT_TRUE(e.ok());
    const ValueExpression shared = *e;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Copying the expression copies its pointer and not the formula, so each thread works on
        // the same compiled object. The counter is captured by reference and has to outlive the
        // threads, which the joins below ensure.
        threads.emplace_back([copy = shared, t, &wrong] {
            for (std::uint32_t i = 0; i < 2000; ++i) {
                const ClockTime time{(i + static_cast<std::uint32_t>(t)) % 24, i % 60, i % 60, 0};
                // The 7 is the length of "#00ff00". For t = 0 and i = 10 the time is 10:10:10 and
                // the result 300 + 5 + 7 = 312; for i = 31 the second is odd and the result is 90
                // + 7 = 97. All values are multiples of 0.5, so comparing them exactly is sound.
                const double expected = (time.second % 2 == 0 ? time.hour * 30 + time.minute * 0.5 : 90.0) + 7;
                auto v = copy.formula->evaluate(time);
                if (!v.ok() || *v->as_number() != expected) ++wrong;
            }
        });
    }
    // The joins must come before both checks, since a running thread could still raise the counter
    // and would still hold its copy of the pointer.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(shared.formula.use_count(), 2);  // `e` and `shared`; the threads' copies are gone
}

}  // namespace
}  // namespace morvelant::core::metadata::formula
