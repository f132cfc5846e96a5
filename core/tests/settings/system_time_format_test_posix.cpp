// The system's hour format on Linux: the time pattern of the LC_TIME locale.

#include <gtest/gtest.h>

#include <cstdlib>

#include "settings/system_time_format.h"

namespace morvelant::core::settings {
namespace {

TEST(SystemTimeFormat, FollowsTheLocaleOfTheEnvironment) {
    // The C locale's pattern is %H:%M:%S.
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(system::system_time_format(), TimeFormat::Hours24);
    ::unsetenv("LC_ALL");
}

}  // namespace
}  // namespace morvelant::core::settings
