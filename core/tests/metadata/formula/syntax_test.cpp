// Reading formulas: the rewrite, the tokens and literals, the tree's
// precedences and associativity, flat tuples and chains, and reading errors.
#include <gtest/gtest.h>

#include <string>

#include "formula_test_support.h"

namespace morvelant::core::metadata::formula {
namespace {

using testing::parsed;

// One table row. In the Parse tests, expected is the text that parsed() gives: the tree with each
// operator printed before its operands, "nothing" for an empty formula, or "error: " and the
// message.
struct Case {
    std::string input;
    std::string expected;
};

// Each $ outside a string becomes two underscores. A word operator is replaced only in lower case
// and when no letter, digit, underscore or $ touches it: 5lt6, x_and and $and stay. The
// replacement brings its own blanks and the old ones remain, hence the double blanks in the
// expected texts. A colour needs exactly six hex digits after the #; it is then quoted and put in
// lower case.
TEST(Rewrite, TurnsAuthorSyntaxIntoEvaluatorSyntax) {
    // The two backslash rows tell an escaped quote, which keeps the string open, from an escaped
    // backslash, after which the quote closes the string and $c is rewritten. An unclosed string
    // runs to the end of the text, so its $x stays.
    const Case cases[] = {
        {"$hour * 30 + $minute * 0.5", "__hour * 30 + __minute * 0.5"},
        {"$seconds and not $glass", "__seconds  &&   !  __glass"},
        {"$a lt 5", "__a  <  5"},
        {"$a le 5 or $b ge 6 or $c gt 7", "__a  <=  5  ||  __b  >=  6  ||  __c  >  7"},
        {"$a LT 5", "__a LT 5"},
        {"$and", "__and"},
        {"($a)or($b)", "(__a) || (__b)"},
        {"5lt6", "5lt6"},
        {"andor", "andor"},
        {"x_and", "x_and"},
        {"math::sin(1) AND Or true", "math::sin(1) AND Or true"},
        {"#00FF00", "\"#00ff00\""},
        {"mix(#ABCDEF,#000000,1)", "mix(\"#abcdef\",\"#000000\",1)"},
        {"#0f0", "#0f0"},
        {"#00ff00ff", "#00ff00ff"},
        {"#00gg00", "#00gg00"},
        {"# 00ff00", "# 00ff00"},
        {"\"$x #ff0000\"", "\"$x #ff0000\""},
        {"\"a\\\"$b\" + $c", "\"a\\\"$b\" + __c"},
        {"\"\\\\\" + $c", "\"\\\\\" + __c"},
        {"$", "__"},
        {"$5", "__5"},
        {"$a::b_c1", "__a::b_c1"},
        {"é$x", "é__x"},
        {"\"unclosed $x", "\"unclosed $x"},
    };
    for (const auto& c : cases) EXPECT_EQ(rewrite_formula(c.input), c.expected) << c.input;
}

// Powers group to the left, so 2 ^ 3 ^ 2 is 8 ^ 2 = 64 and not 2 ^ 9 = 512, and they bind tighter
// than a leading minus: -2 ^ 2 is -4. A function takes just the next operand, so math::sin 1 + 2
// adds 2 to the sine. Assignment groups to the right, and its target is printed as write.
TEST(Parse, PrecedenceAndAssociativity) {
    const Case cases[] = {
        {"2 + 3 * 4", "+(Int(2), *(Int(3), Int(4)))"},
        {"2 * 3 + 4", "+(*(Int(2), Int(3)), Int(4))"},
        {"2 ^ 3 ^ 2", "^(^(Int(2), Int(3)), Int(2))"},
        {"-2 ^ 2", "neg(^(Int(2), Int(2)))"},
        {"1 - 2 - 3", "-(-(Int(1), Int(2)), Int(3))"},
        {"8 / 4 % 3 * 2", "*(%(/(Int(8), Int(4)), Int(3)), Int(2))"},
        {"1 + 2 == 3 && true || false", "||(&&(==(+(Int(1), Int(2)), Int(3)), Boolean(true)), Boolean(false))"},
        {"1 < 2 == true", "==(<(Int(1), Int(2)), Boolean(true))"},
        {"!true && false", "&&(!(Boolean(true)), Boolean(false))"},
        {"- - 1", "neg(neg(Int(1)))"},
        {"math::abs $x * 2", "*(call math::abs(__x), Int(2))"},
        {"math::sin 1 + 2", "+(call math::sin(Int(1)), Int(2))"},
        {"f g 1", "call f(call g(Int(1)))"},
        {"f(1) ^ 2", "^(call f(group(Int(1))), Int(2))"},
        {"2 * (3 + 4)", "*(Int(2), group(+(Int(3), Int(4))))"},
        {"$a = $b = 1", "=(write __a, =(write __b, Int(1)))"},
        {"$a += 1", "+=(write __a, Int(1))"},
        {"$x 5", "call __x(Int(5))"},
        {"f -1", "-(f, Int(1))"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

// The token before the minus decides, not the blanks around it. After a number, boolean, string or
// closing parenthesis it takes two operands; at the start, or after an operator, a comma or an
// opening parenthesis, it takes one.
TEST(Parse, MinusIsDifferenceAfterAValueAndNegationElsewhere) {
    const Case cases[] = {
        {"5 - 3", "-(Int(5), Int(3))"},
        {"5 -3", "-(Int(5), Int(3))"},
        {"(-3)", "group(neg(Int(3)))"},
        {"2 * -3", "*(Int(2), neg(Int(3)))"},
        {"(1) - 2", "-(group(Int(1)), Int(2))"},
        {"true - 1", "-(Boolean(true), Int(1))"},
        {"\"a\" - 1", "-(String(\"a\"), Int(1))"},
        {"-1, -2", "tuple(neg(Int(1)), neg(Int(2)))"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

// A comma binds looser than arithmetic, and a semicolon looser than a comma. The items of one list
// are children of one node, not nested pairs; parentheses leave a group node, which keeps the
// inner tuple of (1, 2), 3 apart from the outer one. An empty item adds no child: "1," has one and
// ";" has none.
TEST(Parse, TuplesAndChainsAreFlat) {
    const Case cases[] = {
        {"1, 2, 3", "tuple(Int(1), Int(2), Int(3))"},
        {"(1, 2), 3", "tuple(group(tuple(Int(1), Int(2))), Int(3))"},
        {"1 + 2, 3 * 4", "tuple(+(Int(1), Int(2)), *(Int(3), Int(4)))"},
        {"1, 2; 3", "chain(tuple(Int(1), Int(2)), Int(3))"},
        {"1; 2; 3", "chain(Int(1), Int(2), Int(3))"},
        {"1; 2, 3", "chain(Int(1), tuple(Int(2), Int(3)))"},
        {"mix(#ff0000, #0000ff, 0.5)", "call mix(group(tuple(String(\"#ff0000\"), String(\"#0000ff\"), Float(0.5))))"},
        {"f()", "call f(group())"},
        {"()", "group()"},
        {"1,", "tuple(Int(1))"},
        {";", "chain()"},
        {"$a = 1; $a", "chain(=(write __a, Int(1)), __a)"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

// Text that fails to be a number is no error but a bare name: 1_000, 0x, 0b102, 1e. Leading zeros
// do not mean octal, so 007 is 7, while 0o17 is 8 + 7 = 15. 9223372036854775807 is the largest
// signed 64-bit integer; one more turns into a float. A sign joins an exponent only without
// blanks, so 1e - 3 subtracts 3 from a name.
TEST(Parse, Literals) {
    const Case cases[] = {
        {"0x1F", "Int(31)"},
        {"0xff", "Int(255)"},
        {"0b101", "Int(5)"},
        {"0o17", "Int(15)"},
        {"007", "Int(7)"},
        {"9223372036854775807", "Int(9223372036854775807)"},
        {"9223372036854775808", "Float(9.223372036854776e18)"},
        {"1e3", "Float(1000.0)"},
        {"1E3", "Float(1000.0)"},
        {"2.5e-3", "Float(0.0025)"},
        {"1E+6", "Float(1000000.0)"},
        {".5", "Float(0.5)"},
        {"5.", "Float(5.0)"},
        {"1e400", "Float(inf)"},
        {"1e-400", "Float(0.0)"},
        {"inf", "Float(inf)"},
        {"Infinity", "Float(inf)"},
        {"NaN", "Float(NaN)"},
        {"true", "Boolean(true)"},
        {"false", "Boolean(false)"},
        {"True", "True"},
        {"1_000", "1_000"},
        {"0x", "0x"},
        {"0b102", "0b102"},
        {"1e", "1e"},
        {"\"a\\\"b\\\\c\"", "String(\"a\\\"b\\\\c\")"},
        {"\"héllo\"", "String(\"héllo\")"},
        {"1e - 3", "-(1e, Int(3))"},
        {"x-3", "-(x, Int(3))"},
        {"#abc", "#abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

// Comments count as blanks, except inside a string. An operator short of operands is still read
// here: its node just has fewer children.
TEST(Parse, OperatorTokensCommentsAndWhiteSpace) {
    const Case cases[] = {
        {"1<=2", "<=(Int(1), Int(2))"},
        {"1!=2", "!=(Int(1), Int(2))"},
        {"true&&false||true", "||(&&(Boolean(true), Boolean(false)), Boolean(true))"},
        {"$a&&=true", "&&=(write __a, Boolean(true))"},
        {"$a||=true", "||=(write __a, Boolean(true))"},
        {"1 // the rest\n+ 2", "+(Int(1), Int(2))"},
        {"1 /* a * b */ + 2", "+(Int(1), Int(2))"},
        {"1\u00A0+\u30002", "+(Int(1), Int(2))"},
        {"\t1\r\n+\v2\f", "+(Int(1), Int(2))"},
        {"", "nothing"},
        {"  // only a comment", "nothing"},
        {" /* */ \n", "nothing"},
        {"\"//\" + \"/*\"", "+(String(\"//\"), String(\"/*\"))"},
        {"1 +", "+(Int(1))"},
        {"-", "neg()"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

// A value straight after a value is refused, and the second one decides the message: an opening
// parenthesis gets the long text, while a number, a variable or a ! gets the one about leaf nodes.
// A single & or | is refused whatever follows it, = included.
TEST(Parse, ReadingErrors) {
    const std::string paren =
        "error: Found an opening parenthesis that is preceded by something that does not take any arguments on the "
        "right, or found a closing parenthesis that is succeeded by something that does not take any arguments on "
        "the left.";
    const Case cases[] = {
        {"\"abc", "error: Found an unmatched double quote '\"'"},
        {"(1", "error: Found an unmatched opening parenthesis '('."},
        {"1)", "error: Found an unmatched closing parenthesis ')'."},
        {"1 2", "error: Tried to append a node to a leaf node."},
        {"1 $a", "error: Tried to append a node to a leaf node."},
        {"(1) 2", "error: Tried to append a node to a leaf node."},
        {"1 !true", "error: Tried to append a node to a leaf node."},
        {"1 (2)", paren},
        {"(1)(2)", paren},
        {"2 * 3 (4)", paren},
        {"$a & $b", "error: Found a partial token '&' that should not be followed by ' '."},
        {"$a &$b", "error: Found a partial token '&' that should not be followed by '$b'."},
        {"$a |(1)", "error: Found a partial token '|' that should not be followed by '('."},
        {"$a &= 1", "error: Found a partial token '&' that should not be followed by '='."},
        {"$a &", "error: Found a partial token '&' that should be followed by another partial token."},
        {"1 /* open", "error: Error: unmatched inline comment"},
        {"\"a\\nb\"", "error: Illegal escape sequence: \\n"},
        {"\"a\\é\"", "error: Illegal escape sequence: \\é"},
        {"\"a\\", "error: Illegal escape sequence: \\"},
        // A reading error later in the text is told before the tree's own error.
        {") 1 \"abc", "error: Found an unmatched double quote '\"'"},
        {"1 2 $a & $b", "error: Found a partial token '&' that should not be followed by ' '."},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

// What counts is the depth of the tree, not just that of the parentheses: 256 levels pass and 257
// do not. The rows of 100,000 also show that the refusal comes before the stack runs out.
TEST(Parse, RefusesFormulasNestedTooDeeply) {
    const std::string too_deep = "error: Formula nested more than 256 levels deep";
    auto repeat = [](std::string_view s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Only the absence of the depth error is checked, not the tree itself.
    EXPECT_NE(parsed(repeat("(", 256) + "1" + repeat(")", 256)), too_deep);
    EXPECT_EQ(parsed(repeat("(", 257) + "1" + repeat(")", 257)), too_deep);
    EXPECT_NE(parsed(repeat("-", 256) + "1"), too_deep);
    EXPECT_EQ(parsed(repeat("-", 257) + "1"), too_deep);
    EXPECT_EQ(parsed(repeat("!", 100000)), too_deep);
    EXPECT_EQ(parsed(repeat("(", 100000)), too_deep);
    // Sums group to the left, so each further + 1 pushes the tree so far one level down, without
    // any parenthesis.
    EXPECT_EQ(parsed("1" + repeat(" + 1", 100000)), too_deep);
    EXPECT_EQ(parsed(repeat("f ", 100000) + "1"), too_deep);
    EXPECT_EQ(parsed(repeat("$a = ", 100000) + "1"), too_deep);
    EXPECT_EQ(parsed(repeat("(1, ", 300) + repeat(")", 300)), too_deep);
    // Wide but shallow formulas are fine.
    EXPECT_NE(parsed(repeat("1, ", 100000) + "1"), too_deep);
    // Closed groups must not add up. The 200 sums nest about 200 deep, and a group adds only a
    // level to its own branch; counting the groups as well would give 400 and pass the limit.
    EXPECT_NE(parsed(repeat("(1) + ", 200) + "1"), too_deep);
}

}  // namespace
}  // namespace morvelant::core::metadata::formula
