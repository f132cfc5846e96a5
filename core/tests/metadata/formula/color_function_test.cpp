// The colour functions of formulas.
#include <gtest/gtest.h>

#include <string>

#include "formula_test_support.h"

namespace morvelant::core::metadata::formula {
namespace {

using testing::evaluated;

// Each channel is blended separately and rounded to the nearest whole number, halves upwards:
// mixing black and white at 0.5 gives 127.5, so 128 or 80 in hex. Halving a channel of 1 gives
// 0.5, which rounds back to 1. Shares outside 0 to 1 are clamped, and a NaN share gives black.
TEST(ColorFunctions, Results) {
    // Results are lower-case text, even at a share of 0. A wrong count or type of arguments
    // answers with the usage text, and a tuple counts as one argument. #gg0000 has no hex digits
    // in front, so it is looked up as a name.
    const struct {
        std::string formula;
        std::string expected;
    } cases[] = {
        {"mix(#000000, #ffffff, 0.5)", "String(\"#808080\")"},
        {"mix(#ff0000, #0000ff, 0.25)", "String(\"#bf0040\")"},
        {"mix(#ff0000, #0000ff, 2)", "String(\"#0000ff\")"},
        {"mix(#ff0000, #0000ff, -1)", "String(\"#ff0000\")"},
        {"mix(#ff0000, #0000ff, 0.0 / 0)", "String(\"#000000\")"},
        {"darken(#ff8000, 0.5)", "String(\"#804000\")"},
        {"darken(#010101, 0.5)", "String(\"#010101\")"},
        {"lighten(#000000, 0.25)", "String(\"#404040\")"},
        {"lighten(#2040a0, 0.5)", "String(\"#90a0d0\")"},
        {"darken(#ABCDEF, 0)", "String(\"#abcdef\")"},
        {"lighten(#ABCDEF, 0)", "String(\"#abcdef\")"},
        {"lighten(\" ##ABCDEF \", 1)", "String(\"#ffffff\")"},
        {"darken(mix(#336699, #ffffff, 0.5), 0.2)", "String(\"#7a8fa3\")"},
        {"mix(#ff0000, 0.5)", "error: Error: write mix(color, color, share)"},
        {"darken(#ff0000)", "error: Error: write darken(color, share)"},
        {"darken(#ff0000, \"a\")", "error: Error: write darken(color, share)"},
        {"darken((#ff0000, #ff0000, 1))", "error: Error: write darken(color, share)"},
        {"lighten(\"red\", 1)", "error: Error: write lighten(color, share)"},
        {"lighten(1, 1)", "error: Error: write lighten(color, share)"},
        {"darken(#gg0000, 0.5)", "error: unknown name #gg0000: variables are written with $, such as $hour"},
        {"Mix(#ff0000, #ff0000, 1)", "error: Function identifier is not bound to anything by context: \"Mix\"."},
    };
    for (const auto& c : cases) EXPECT_EQ(evaluated(c.formula), c.expected) << c.formula;
}

}  // namespace
}  // namespace morvelant::core::metadata::formula
