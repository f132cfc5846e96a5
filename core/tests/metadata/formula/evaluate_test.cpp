// What formulas compute: operators on each kind of value, Int and Float kept
// apart, checked integer arithmetic, the built-in functions and their errors.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "formula_test_support.h"

namespace morvelant::core::metadata::formula {
namespace {

using testing::evaluated;

// The expected text is the value's debug form, which names the kind, so Int(3) and Float(3.0) are
// different outcomes. Failures begin with "error: " or "reading error: ".
struct Case {
    std::string formula;
    std::string expected;
};

// Uses EXPECT and not ASSERT, so one wrong case does not hide those after it, and prints the
// formula, since a failure here reports the same source line for each table.
void check(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) EXPECT_EQ(evaluated(c->formula), c->expected) << c->formula;
}
// Takes the array itself, because its length is lost once it is passed as a pointer.
#define CHECK_CASES(cases) check(std::begin(cases), std::end(cases))

// Two Ints stay Int and one Float makes the result Float, except for ^, which gives a Float even
// for two Ints. Int division drops the fraction toward zero, so -7 / 2 is -3, and a remainder
// takes the sign of its left side. Float division by zero gives inf or NaN and is no error.
TEST(Evaluate, Arithmetic) {
    // Powers group from the left, so 2 ^ 3 ^ 2 is 8 ^ 2 = 64, and they bind tighter than the minus
    // sign, so -2 ^ 2 is -(2 ^ 2) = -4. A chain with ; gives its last value, and a trailing comma
    // makes a tuple of one.
    const Case cases[] = {
        {"2 + 3 * 4", "Int(14)"},
        {"7 / 2", "Int(3)"},
        {"-7 / 2", "Int(-3)"},
        {"7.0 / 2", "Float(3.5)"},
        {"7 % -2", "Int(1)"},
        {"-7 % 2", "Int(-1)"},
        {"-7.5 % 2", "Float(-1.5)"},
        {"1.0 / 0", "Float(inf)"},
        {"-1 / 0.0", "Float(-inf)"},
        {"0.0 / 0", "Float(NaN)"},
        {"2 ^ 10", "Float(1024.0)"},
        {"2 ^ 0.5", "Float(1.4142135623730951)"},
        {"2 ^ 3 ^ 2", "Float(64.0)"},
        {"-2 ^ 2", "Float(-4.0)"},
        {"1 + 0.5", "Float(1.5)"},
        {"3 - 0.5", "Float(2.5)"},
        {"2 * 0.25", "Float(0.5)"},
        {"-(3)", "Int(-3)"},
        {"-(0.5)", "Float(-0.5)"},
        {"\"ab\" + \"c\"", "String(\"abc\")"},
        {"()", "Empty"},
        {"", "Empty"},
        {"(1, 2.5, \"a\", true, ())", "Tuple([Int(1), Float(2.5), String(\"a\"), Boolean(true), Empty])"},
        {"1; 2.5", "Float(2.5)"},
        {"1,", "Tuple([Int(1)])"},
    };
    CHECK_CASES(cases);
}

// An Int has 64 bits, and a result outside its range is an error that shows both operands.
// Doubling 4611686018427387904, which is 2^62, gives 2^63, one more than the largest Int. The
// smallest Int has no positive counterpart, so negating it or dividing it by -1 fails too, as does
// its remainder by -1. math::abs is the exception: it gives the smallest Int back unchanged. With
// a Float operand the sum is done in Float and only loses precision.
TEST(Evaluate, IntegerOverflowAndDivisionAreErrorsNeverTraps) {
    const Case cases[] = {
        {"9223372036854775807 + 1", "error: Error adding 9223372036854775807 + 1"},
        {"9223372036854775807 + 1.0", "Float(9.223372036854776e18)"},
        {"-9223372036854775807 - 2", "error: Error subtracting -9223372036854775807 - 2"},
        {"4611686018427387904 * 2", "error: Error multiplying 4611686018427387904 * 2"},
        {"1 / 0", "error: Error dividing 1 / 0"},
        {"1 % 0", "error: Error modulating 1 % 0"},
        {"(-9223372036854775807 - 1) / -1", "error: Error dividing -9223372036854775808 / -1"},
        {"(-9223372036854775807 - 1) % -1", "error: Error modulating -9223372036854775808 % -1"},
        {"-(-9223372036854775807 - 1)", "error: Error negating --9223372036854775808"},
        {"math::abs(-9223372036854775807 - 1)", "Int(-9223372036854775808)"},
        {"(-9223372036854775807 - 1) * -1", "error: Error multiplying -9223372036854775808 * -1"},
        {"9223372036854775807 - -1", "error: Error subtracting 9223372036854775807 - -1"},
        {"(-9223372036854775807 - 1) / 1", "Int(-9223372036854775808)"},
    };
    CHECK_CASES(cases);
}

// Equality compares the kind as well as the value, so 1 == 1.0 is false, while the ordering
// operators compare Int and Float by value. Two Ints are ordered as Ints: 9007199254740993 is 2^53
// + 1, which a Float cannot hold, and would look equal to its neighbor after conversion. Strings
// are ordered by character code, upper case before lower case, and a prefix comes before the
// longer text. Comparisons with NaN through ==, < and >= are false.
TEST(Evaluate, ComparisonsAndEquality) {
    const Case cases[] = {
        {"1 == 1.0", "Boolean(false)"},
        {"1 == 1", "Boolean(true)"},
        {"1 != 1.0", "Boolean(true)"},
        {"(1, 2) == (1, 2)", "Boolean(true)"},
        {"(1, 2) == (1, 2, 3)", "Boolean(false)"},
        {"0.0 / 0 == 0.0 / 0", "Boolean(false)"},
        {"0.0 == -0.0", "Boolean(true)"},
        {"() == ()", "Boolean(true)"},
        {"\"a\" == \"a\"", "Boolean(true)"},
        {"true == 1", "Boolean(false)"},
        {"\"b\" > \"abc\"", "Boolean(true)"},
        {"\"B\" < \"a\"", "Boolean(true)"},
        {"\"ab\" < \"abc\"", "Boolean(true)"},
        {"\"ab\" >= \"ab\"", "Boolean(true)"},
        {"2 > 1.5", "Boolean(true)"},
        {"9007199254740993 > 9007199254740992", "Boolean(true)"},
        {"1 <= 1", "Boolean(true)"},
        {"0.0 / 0 < 1", "Boolean(false)"},
        {"0.0 / 0 >= 1", "Boolean(false)"},
        {"\"a\" < 1", "error: Expected a Value::Float or Value::Int, but got String(\"a\")."},
        {"1 < \"a\"", "error: Expected a Value::Float or Value::Int, but got String(\"a\")."},
        {"true < 1", "error: Expected a Value::Number or a Value::String, but got Boolean(true)."},
        {"1 < (1, 2)", "error: Expected a Value::Number or a Value::String, but got Tuple([Int(1), Int(2)])."},
    };
    CHECK_CASES(cases);
}

// There is no short circuit. The right side is evaluated and must be a Boolean even when the left
// side settles the result, and the same goes for both branches of if. A condition therefore cannot
// shield a division: if(true, 1, 1 / 0) still fails.
TEST(Evaluate, LogicEvaluatesBothSides) {
    const Case cases[] = {
        {"true && false", "Boolean(false)"},
        {"true || false", "Boolean(true)"},
        {"!false", "Boolean(true)"},
        {"true and 1", "error: Expected a Value::Boolean, but got Int(1)."},
        {"1 or true", "error: Expected a Value::Boolean, but got Int(1)."},
        {"false and (1 / 0 == 1)", "error: Error dividing 1 / 0"},
        {"true or (1 / 0 == 1)", "error: Error dividing 1 / 0"},
        {"not 1", "error: Expected a Value::Boolean, but got Int(1)."},
        {"if(true, 1, 1 / 0)", "error: Error dividing 1 / 0"},
    };
    CHECK_CASES(cases);
}

// The message shows the first operand that does not fit, with its kind and with strings escaped. A
// sum is different when one side is a number and the other a String: each would be allowed by
// itself, so the message lists the two kinds instead. Several arguments to a function of one
// operand arrive as a single Tuple, which is then the value refused. Error texts show a leading
// "__" as "$", as the "__a" case records.
TEST(Evaluate, OperandKindErrorsShowTheValueInDebugForm) {
    const Case cases[] = {
        {"1 + \"a\"", "error: The operator Add was called with a wrong combination of types: [Int, String]"},
        {"\"a\" + 1.5", "error: The operator Add was called with a wrong combination of types: [String, Float]"},
        {"true + 1", "error: Expected a Value::Number or a Value::String, but got Boolean(true)."},
        {"1 + ()", "error: Expected a Value::Number or a Value::String, but got Empty."},
        {"\"a\" - 1", "error: Expected a Value::Float or Value::Int, but got String(\"a\")."},
        {"1 * true", "error: Expected a Value::Float or Value::Int, but got Boolean(true)."},
        {"-\"x\"", "error: Expected a Value::Float or Value::Int, but got String(\"x\")."},
        {"\"q\\\"\" ^ 2", "error: Expected a Value::Float or Value::Int, but got String(\"q\\\"\")."},
        {"math::sin(\"x\")", "error: Expected a Value::Float or Value::Int, but got String(\"x\")."},
        {"math::sin(1e16 * 1.0, 1)",
         "error: Expected a Value::Float or Value::Int, but got Tuple([Float(1e16), Int(1)])."},
        {"math::sin((1.5e-5, 1.0))",
         "error: Expected a Value::Float or Value::Int, but got Tuple([Float(1.5e-5), Float(1.0)])."},
        {"math::sin(\"__a\")", "error: Expected a Value::Float or Value::Int, but got String(\"$a\")."},
    };
    CHECK_CASES(cases);
}

// Operands are evaluated before they are counted and before an assignment is refused, so an error
// inside them is the one reported: "(1 / 0) +" names the division and not the missing operand.
// Assignments read correctly but fail on evaluation, since a formula cannot change its context.
// sqrt and abs exist only under math::, and a three-digit color is taken for a name.
TEST(Evaluate, OperandCountAndAssignments) {
    const Case cases[] = {
        {"-", "error: An operator expected 1 arguments, but got 0."},
        {"1 +", "error: An operator expected 2 arguments, but got 1."},
        {"!", "error: An operator expected 1 arguments, but got 0."},
        {";", "error: An operator expected 1 arguments, but got 0."},
        {"(1 / 0) +", "error: Error dividing 1 / 0"},
        {"$x = 1", "error: Cannot manipulate context"},
        {"$x += 1", "error: Cannot manipulate context"},
        {"$x = 1 / 0", "error: Error dividing 1 / 0"},
        {"$x =", "error: An operator expected 2 arguments, but got 1."},
        {"foo(1)", "error: Function identifier is not bound to anything by context: \"foo\"."},
        {"$hour(1)", "error: Function identifier is not bound to anything by context: \"$hour\"."},
        {"sqrt(4)", "error: Function identifier is not bound to anything by context: \"sqrt\"."},
        {"abs(4)", "error: Function identifier is not bound to anything by context: \"abs\"."},
        {"$nothing", "error: unknown variable $nothing"},
        {"hour", "error: unknown name hour: variables are written with $, such as $hour"},
        {"#0f0", "error: unknown name #0f0: variables are written with $, such as $hour"},
    };
    CHECK_CASES(cases);
}

// Several functions take their arguments as one Tuple, so a lone tuple passed to contains is
// itself the argument list: contains((1, 2)) looks for 2 in 1 and reports that Int(1) is no Tuple.
// Membership follows ==, so 2.0 is not found among Ints. len counts the bytes of a text, and the é
// in "héllo" takes two, which makes 6.
TEST(Builtins, ControlAndTuples) {
    // min and max give back the winner in its own kind, a tie goes to the Float, and NaN is passed
    // over. With no numbers at all, as in min(,), the result is the largest Int for min and the
    // smallest for max.
    const Case cases[] = {
        {"if(1 > 0, 10, 20)", "Int(10)"},
        {"if(false, 10, 2.5)", "Float(2.5)"},
        {"if(true, 1)", "error: Expected a Value::Tuple of length 3, but got Tuple([Boolean(true), Int(1)])."},
        {"if(1, 2, 3)", "error: Expected a Value::Boolean, but got Int(1)."},
        {"if true", "error: Expected a Value::Tuple, but got Boolean(true)."},
        {"min(3, 1.5, 2)", "Float(1.5)"},
        {"min(3, 2.5)", "Float(2.5)"},
        {"min(2, 2.0)", "Float(2.0)"},
        {"min(1, 5)", "Int(1)"},
        {"max(1, 2)", "Int(2)"},
        {"max(1, 2.5, 0.0 / 0)", "Float(2.5)"},
        {"min(0.0 / 0, 4)", "Int(4)"},
        {"min(,)", "Int(9223372036854775807)"},
        {"max(,)", "Int(-9223372036854775808)"},
        {"min()", "error: Expected a Value::Tuple, but got Empty."},
        {"min(5)", "error: Expected a Value::Tuple, but got Int(5)."},
        {"min(1, \"a\", true)", "error: Expected a Value::Float or Value::Int, but got String(\"a\")."},
        {"len(\"héllo\")", "Int(6)"},
        {"len((1, 2, 3))", "Int(3)"},
        {"len(5)", "error: Expected one of [String, Tuple], but got Int(5)."},
        {"typeof(1.0)", "String(\"float\")"},
        {"typeof(())", "String(\"empty\")"},
        {"typeof(1) + typeof(\"\") + typeof(true) + typeof((1, 2))", "String(\"intstringbooleantuple\")"},
        {"contains((1, 2), 2)", "Boolean(true)"},
        {"contains((1, 2), 2.0)", "Boolean(false)"},
        {"contains((\"a\", (1, 2)), \"a\")", "Boolean(true)"},
        {"contains(1, 2)", "error: Expected a Value::Tuple, but got Int(1)."},
        {"contains((1, 2, 3))", "error: Expected a Value::Tuple of length 2, but got Tuple([Int(1), Int(2), Int(3)])."},
        {"contains((1, 2))", "error: Expected a Value::Tuple, but got Int(1)."},
        {"contains(5)", "error: Expected a Value::Tuple, but got Int(5)."},
        {"contains((1, 2), (1, 2))",
         "error: Expected one of [String, Int, Float, Boolean], but got Tuple([Int(1), Int(2)])."},
        {"contains((1, 2), ())", "error: Expected one of [String, Int, Float, Boolean], but got Empty."},
        {"contains_any((1, 2), (3, 2))", "Boolean(true)"},
        {"contains_any((1, 2), (3, 4))", "Boolean(false)"},
        {"contains_any((1, 2), 3)", "error: Expected a Value::Tuple, but got Int(3)."},
        {"contains_any(1, (3,))", "error: Expected a Value::Tuple, but got Int(1)."},
        {"contains_any((1, 2), (1, ()))", "error: Expected one of [String, Int, Float, Boolean], but got Empty."},
    };
    CHECK_CASES(cases);
}

// The value of a formula that cannot fail.
Value value_of(const std::string& text) {
    // Follows the same path as evaluated, rewriting, reading and then evaluating, but keeps the
    // Value so that it can be compared directly.
    auto tree = parse_formula(rewrite_formula(text));
    EXPECT_TRUE(tree.ok()) << text;
    // No time and no options, so the text has to be made of constants alone.
    const FormulaContext context(std::nullopt, {});
    auto v = evaluate_tree(*tree, context);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? std::move(*v) : Value{};
}

// contains_any finds values by hashing; whatever the kinds, it must answer as its
// plain definition does: whether any element of the list equals any value wanted.
// The value planted among 510 others sits in a hash table half full.
TEST(Builtins, ContainsAnyOverLargeTuplesAgreesWithThePlainDefinition) {
    // Values where equality and hashing can easily part ways: 0.0 and -0.0 are equal though their
    // bits differ, NaN is unequal even to itself, and 1, 1.0, "1" and true are four different
    // values.
    const std::vector<std::string> plain = {
        "1", "1.0", "0", "0.0", "-0.0", "0.0 / 0", "-(0.0 / 0)", "1e300 * 1e300", "-9223372036854775807 - 1",
        "\"1\"", "\"\"", "true", "false",
    };
    // Tuples and Empty are planted in the list only, because a wanted value must be a String, Int,
    // Float or Boolean and anything else is an error.
    std::vector<std::string> in_list = plain;
    in_list.insert(in_list.end(), {"(1, 2)", "(0.0, 1)", "()"});
    // The same numbers as Ints in the list and as Floats wanted: none of them equal.
    std::string list_fill;
    std::string wanted_fill;
    // Gives 1000 to 1509 as Ints and 1000.0 to 1509.0 as Floats, clear of the planted numbers.
    // Each entry ends in a comma, so a further value can be put straight after the last one.
    for (int i = 0; i < 510; ++i) {
        list_fill += fmt::format("{}, ", 1000 + i);
        wanted_fill += fmt::format("{}.0, ", 1000 + i);
    }
    const Value list_fillers = value_of("(" + list_fill + ")");
    const Value wanted_fillers = value_of("(" + wanted_fill + ")");
    // The plain definition: compares the value with each element in turn through values_equal,
    // with no hashing, so it is independent of the way contains_any searches.
    const auto any_equal = [](const Value& tuple, const Value& v) {
        return std::any_of(tuple.as_tuple()->begin(), tuple.as_tuple()->end(),
                           [&](const Value& e) { return values_equal(e, v); });
    };
    // Worked out once before the loops, since it can take 510 * 510 = 260100 comparisons and does
    // not depend on the planted pair. By the rule that an Int never equals a Float it should be
    // false; taking it from values_equal keeps the expectation tied to the definition.
    const bool fillers_meet = std::any_of(list_fillers.as_tuple()->begin(), list_fillers.as_tuple()->end(),
                                          [&](const Value& e) { return any_equal(wanted_fillers, e); });
    // Tries each of the 16 list values against each of the 13 wanted ones, 208 formulas in all.
    for (const std::string& a : in_list) {
        for (const std::string& b : plain) {
            const Value x = value_of(a);
            const Value y = value_of(b);
            // A match can come from four pairings: filler with filler, list filler with the wanted
            // value, list value with a wanted filler, or the two planted values. For 0.0 and -0.0
            // the last one makes it true; for 1 and 1.0 all four are false.
            const bool expected =
                fillers_meet || any_equal(list_fillers, y) || any_equal(wanted_fillers, x) || values_equal(x, y);
            // Both planted values stand last, behind the fillers of their tuple, so a search that
            // stopped early would miss them.
            const std::string formula = "contains_any((" + list_fill + a + "), (" + wanted_fill + b + "))";
            EXPECT_EQ(evaluated(formula), debug_form(Value::boolean(expected))) << a << " in the list, " << b << " wanted";
        }
    }
}

// str::from writes a Float without exponent or a trailing ".0", and leaves a String as it is at
// the top level but quotes it inside a tuple. str::trim removes Unicode blanks such as U+00A0 and
// U+3000 at both ends and leaves a tab in the middle alone. A real tab is allowed inside a quoted
// text, while a backslash followed by t is an escape the reader refuses.
TEST(Builtins, Texts) {
    // Substring positions count bytes, with the start included and the end left out: 1 to 3 of
    // "hello" is "el". A start equal to the length gives an empty text, while a negative position,
    // an end before the start or one past the text is an error. In "héllo" the é takes bytes 1 and
    // 2, so 1 to 3 cuts it out whole and a start at 2 falls inside it and fails.
    const Case cases[] = {
        {"str::from(1.5)", "String(\"1.5\")"},
        {"str::from(2.0)", "String(\"2\")"},
        {"str::from(1e20)", "String(\"100000000000000000000\")"},
        {"str::from(1e-7)", "String(\"0.0000001\")"},
        {"str::from(-5)", "String(\"-5\")"},
        {"str::from((1, \"a\"))", "String(\"(1, \\\"a\\\")\")"},
        {"str::from(())", "String(\"()\")"},
        {"str::from(\"x\")", "String(\"x\")"},
        {"str::from(1.0 / 0)", "String(\"inf\")"},
        {"str::trim(\"\u00A0 x\ty \t\u3000\")", "String(\"x\\ty\")"},
        {"str::trim(\" \\t\")", "reading error: Illegal escape sequence: \\t"},
        {"str::trim(\"\u2003a\u2003\")", "String(\"a\")"},
        {"str::trim(1)", "error: Expected a Value::String, but got Int(1)."},
#ifdef _WIN32
        // Windows maps one character to one: no "SS", no final sigma.
        {"str::to_uppercase(\"straße\")", "String(\"STRAßE\")"},
        {"str::to_lowercase(\"ΟΔΟΣ ΣΑΣ\")", "String(\"οδοσ σασ\")"},
#else
        {"str::to_uppercase(\"straße\")", "String(\"STRASSE\")"},
        {"str::to_lowercase(\"ΟΔΟΣ ΣΑΣ\")", "String(\"οδος σας\")"},
#endif
        {"str::to_lowercase(\"ÀB\")", "String(\"àb\")"},
        {"str::to_uppercase(1)", "error: Expected a Value::String, but got Int(1)."},
        {"str::substring(\"hello\", 1, 3)", "String(\"el\")"},
        {"str::substring(\"hello\", 3)", "String(\"lo\")"},
        {"str::substring(\"hello\", 5)", "String(\"\")"},
        {"str::substring(\"hello\", 4, 2)", "error: Tried to access a tuple or string at an invalid index"},
        {"str::substring(\"hello\", 0, 9)", "error: Tried to access a tuple or string at an invalid index"},
        {"str::substring(\"hello\", -1)", "error: Tried to access a tuple or string at an invalid index"},
        {"str::substring(\"héllo\", 2)", "error: Tried to access a tuple or string at an invalid index"},
        {"str::substring(\"héllo\", 1, 3)", "String(\"é\")"},
        {"str::substring(\"hello\")", "error: Expected a Value::Tuple, but got String(\"hello\")."},
        {"str::substring(\"hello\",)",
         "error: Expected a Value::Tuple of length 2 to 3, but got Tuple([String(\"hello\")])."},
        {"str::substring(1, 2)", "error: Expected a Value::String, but got Int(1)."},
        {"str::substring(\"hello\", 1.0)", "error: Expected a Value::Int, but got Float(1.0)."},
        {"str::substring(\"hello\", 1, \"2\")", "error: Expected a Value::Int, but got String(\"2\")."},
    };
    CHECK_CASES(cases);
}

// round takes halves away from zero, so -2.5 becomes -3, and gives a Float even for an Int, while
// math::abs keeps the kind. Arguments outside a function's domain, such as math::sqrt(-1), give
// NaN and not an error. For math::log the base comes second, and for math::atan2 the y value comes
// first.
TEST(Builtins, Numbers) {
    // The cube root is compared within 1e-12 because its last digits may differ between math
    // libraries. math::hypot must not square its arguments directly: 1e300 squared is beyond the
    // Float range, yet the result is not. 1e-310 is too small for a normal Float, so
    // math::is_normal is false for it, as it is for 0.
    const Case cases[] = {
        {"round(2.5)", "Float(3.0)"},
        {"round(-2.5)", "Float(-3.0)"},
        {"round(7)", "Float(7.0)"},
        {"floor(-1.5)", "Float(-2.0)"},
        {"ceil(1.2)", "Float(2.0)"},
        {"floor(\"1\")", "error: Expected a Value::Float or Value::Int, but got String(\"1\")."},
        {"math::abs(-5)", "Int(5)"},
        {"math::abs(-0.5)", "Float(0.5)"},
        {"math::sqrt(-1)", "Float(NaN)"},
        {"math::sqrt(16)", "Float(4.0)"},
        {"math::abs(math::cbrt(-27) + 3) < 1e-12", "Boolean(true)"},
        {"math::ln(1)", "Float(0.0)"},
        {"math::log2(8)", "Float(3.0)"},
        {"math::log10(1000)", "Float(3.0)"},
        {"math::exp(0)", "Float(1.0)"},
        {"math::exp2(10)", "Float(1024.0)"},
        {"math::sin(0)", "Float(0.0)"},
        {"math::cos(0)", "Float(1.0)"},
        {"math::tan(0)", "Float(0.0)"},
        {"math::asin(2)", "Float(NaN)"},
        {"math::acos(1)", "Float(0.0)"},
        {"math::atan(0)", "Float(0.0)"},
        {"math::sinh(0) + math::cosh(0) + math::tanh(0)", "Float(1.0)"},
        {"math::asinh(0) + math::acosh(1) + math::atanh(0)", "Float(0.0)"},
        {"math::atanh(1)", "Float(inf)"},
        {"math::log(8, 2)", "Float(3.0)"},
        {"math::log(8)", "error: Expected a Value::Tuple, but got Int(8)."},
        {"math::pow(2, 10)", "Float(1024.0)"},
        {"math::pow(2, \"a\")", "error: Expected a Value::Float or Value::Int, but got String(\"a\")."},
        {"math::atan2(1, 0) * 2 == 3.141592653589793", "Boolean(true)"},
        {"math::atan2(0, -1)", "Float(3.141592653589793)"},
        {"math::hypot(3, 4)", "Float(5.0)"},
        {"math::hypot(1e300, 1e300)", "Float(1.4142135623730952e300)"},
        {"math::hypot(1, 2, 3)",
         "error: Expected a Value::Tuple of length 2, but got Tuple([Int(1), Int(2), Int(3)])."},
        {"math::is_nan(0.0 / 0)", "Boolean(true)"},
        {"math::is_finite(1)", "Boolean(true)"},
        {"math::is_infinite(-1.0 / 0)", "Boolean(true)"},
        {"math::is_normal(0)", "Boolean(false)"},
        {"math::is_normal(1e-310)", "Boolean(false)"},
        {"math::is_normal(1.5)", "Boolean(true)"},
        {"math::is_nan(true)", "error: Expected a Value::Float or Value::Int, but got Boolean(true)."},
    };
    CHECK_CASES(cases);
}

// In binary 12 is 1100 and 10 is 1010, which gives 1000 = 8, 1110 = 14 and 0110 = 6. Only the low
// six bits of a shift count matter: 65 shifts by 1, and so does -63, turning 8 into 4. Bits
// shifted out on the left are lost without an error, and a right shift keeps the sign. Floats are
// refused even when whole.
TEST(Builtins, Bits) {
    const Case cases[] = {
        {"bitand(12, 10)", "Int(8)"},
        {"bitor(12, 10)", "Int(14)"},
        {"bitxor(12, 10)", "Int(6)"},
        {"bitnot(0)", "Int(-1)"},
        {"shl(1, 65)", "Int(2)"},
        {"shl(1, 63)", "Int(-9223372036854775808)"},
        {"shl(-1, 1)", "Int(-2)"},
        {"shr(-8, 1)", "Int(-4)"},
        {"shr(8, -63)", "Int(4)"},
        {"bitand(1.0, 1)", "error: Expected a Value::Int, but got Float(1.0)."},
        {"bitand(1, true)", "error: Expected a Value::Int, but got Boolean(true)."},
        {"bitand(1)", "error: Expected a Value::Tuple, but got Int(1)."},
        {"bitnot(1.5)", "error: Expected a Value::Int, but got Float(1.5)."},
    };
    CHECK_CASES(cases);
}

// The display form never uses an exponent and drops ".0", so it does not tell 2.0 from 2. The
// debug form keeps ".0" and turns to an exponent from 1e16 upwards and for small values such as
// 1.5e-5, while 1e15 and 0.0001 are still written out. Both keep the sign of -0.0.
TEST(ValueForms, DisplayAndDebug) {
    // Values are built directly and not through formulas, so the table can hold strings with
    // control characters and a tuple with no elements.
    struct FormCase {
        Value value;
        std::string display;
        std::string debug;
    };
    // The string with a zero byte is given its length, 2 for the value and 4 with the quotes,
    // because it would otherwise end at that byte. Display puts quotes around a string but escapes
    // nothing inside, whereas debug escapes quotes, backslashes and control characters. An empty
    // tuple and Empty both display as "()" and differ only in debug form.
    const FormCase cases[] = {
        {Value::floating(2.0), "2", "Float(2.0)"},
        {Value::floating(0.5), "0.5", "Float(0.5)"},
        {Value::floating(1e-7), "0.0000001", "Float(1e-7)"},
        {Value::floating(1e20), "100000000000000000000", "Float(1e20)"},
        {Value::floating(1e16), "10000000000000000", "Float(1e16)"},
        {Value::floating(1.5e-5), "0.000015", "Float(1.5e-5)"},
        {Value::floating(1e15), "1000000000000000", "Float(1000000000000000.0)"},
        {Value::floating(0.0001), "0.0001", "Float(0.0001)"},
        {Value::floating(-0.0), "-0", "Float(-0.0)"},
        {Value::floating(std::numeric_limits<double>::quiet_NaN()), "NaN", "Float(NaN)"},
        {Value::floating(-std::numeric_limits<double>::infinity()), "-inf", "Float(-inf)"},
        {Value::integer(-5), "-5", "Int(-5)"},
        {Value::boolean(true), "true", "Boolean(true)"},
        {Value::string("a\"b\\\t\r\n"), "\"a\"b\\\t\r\n\"", "String(\"a\\\"b\\\\\\t\\r\\n\")"},
        {Value::string(std::string("\0\x01", 2)), std::string("\"\0\x01\"", 4), "String(\"\\0\\u{1}\")"},
        {Value::tuple({Value::integer(1), Value::integer(2)}), "(1, 2)", "Tuple([Int(1), Int(2)])"},
        {Value::tuple({}), "()", "Tuple([])"},
        {Value::empty(), "()", "Empty"},
    };
    // Both checks are labeled with the debug form, the only one of the two that names the kind.
    for (const auto& c : cases) {
        EXPECT_EQ(display_form(c.value), c.display) << c.debug;
        EXPECT_EQ(debug_form(c.value), c.debug) << c.debug;
    }
}

}  // namespace
}  // namespace morvelant::core::metadata::formula
