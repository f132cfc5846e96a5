/*
 * Checks that TRY_ASSIGN and TRY leave the enclosing function with the first error and otherwise
 * let it run on, across functions that return a value and ones that return only a status.
 */
#include "util/result.h"

#include <gtest/gtest.h>

#include <string>

namespace morvelant {
namespace {

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') {
        return Err{std::string("not a digit: ") + c};
    }
    return c - '0';
}

Status check_even(int n) {
    if (n % 2 != 0) {
        return Err{"odd"};
    }
    return {};
}

Result<int> twice_even_digit(char c) {
    TRY_ASSIGN(const int digit, parse_digit(c));
    TRY(check_even(digit));
    return digit * 2;
}

TEST(ResultTest, TryPropagatesTheFirstErrorAndOtherwiseReadsStraightOn) {
    EXPECT_EQ(twice_even_digit('4').value(), 8);
    EXPECT_EQ(twice_even_digit('x').error(), "not a digit: x");
    // '3' passes parse_digit and fails in check_even.
    EXPECT_EQ(twice_even_digit('3').error(), "odd");
}

}  // namespace
}  // namespace morvelant
