// The system's hour format on Windows: the user's LOCALE_STIMEFORMAT pattern, which the
// user may have changed from the locale's own. The tests set it as Control Panel would,
// and put the user's pattern back afterwards.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "log/log.h"
#include "settings/settings.h"
#include "settings/system_time_format.h"

namespace morvelant::core::settings {
namespace {

// The pattern is a setting of the user, not of the process, so it outlives the test program.
// Restoring it in TearDown works even when an ASSERT ends a test body early.
class UserTimePattern : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t buffer[80];
        // The count returned includes the terminating null, and 0 means failure. "HH:mm:ss" gives
        // 9, of which 8 characters are saved.
        const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIMEFORMAT, buffer, 80);
        ASSERT_GT(n, 0);
        saved_.assign(buffer, static_cast<std::size_t>(n - 1));
    }
    void TearDown() override { set(saved_.c_str()); }
    // Returns void because ASSERT_TRUE leaves the function with a plain return.
    static void set(const wchar_t* pattern) {
        ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, pattern)) << GetLastError();
    }

    std::wstring saved_;
};

TEST_F(UserTimePattern, ALowerCaseTAnywhereMeansTwelveHours) {
    // The marker may stand before the hours, as in "tt hh:mm", and quoted text such as ' Uhr' does
    // not disturb the result.
    struct Case {
        const wchar_t* pattern;
        TimeFormat format;
        const char* logged;
    } cases[] = {
        {L"HH:mm:ss", TimeFormat::Hours24, "System time format: 24 hours"},
        {L"h:mm:ss tt", TimeFormat::Hours12, "System time format: 12 hours"},
        {L"tt hh:mm", TimeFormat::Hours12, "System time format: 12 hours"},
        {L"H.mm' Uhr'", TimeFormat::Hours24, "System time format: 24 hours"},
        // An upper-case T is no AM/PM marker.
        {L"HH:mm'T'", TimeFormat::Hours24, "System time format: 24 hours"},
    };
    for (const auto& c : cases) {
        set(c.pattern);
        // Made anew after the pattern is set, so that exactly one line, from this case's single
        // query, is expected.
        log::Capture capture(log::parse_filter("info"));
        EXPECT_EQ(system::system_time_format(), c.format);
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_NE(capture.lines()[0].find(" INFO  morvelant_core::settings::system] "), std::string::npos);
        EXPECT_EQ(capture.messages(), std::vector<std::string>{c.logged});
    }
}

TEST_F(UserTimePattern, AutoIsResolvedByTheSystemForEachEntry) {
    set(L"hh:mm tt");
    // "c" asks for 24 hours against the 12-hour pattern just set, which shows that an explicit
    // choice is not overruled by the system.
    Settings settings{{"a", OptionValue::time_format(TimeFormat::Auto)},
                      {"b", OptionValue::time_format(TimeFormat::Auto)},
                      {"c", OptionValue::time_format(TimeFormat::Hours24)}};
    log::Capture capture(log::parse_filter("info"));
    const Settings resolved = resolve_auto_time_format(std::move(settings));
    EXPECT_EQ(resolved.get_time_format("a"), TimeFormat::Hours12);
    EXPECT_EQ(resolved.get_time_format("b"), TimeFormat::Hours12);
    EXPECT_EQ(resolved.get_time_format("c"), TimeFormat::Hours24);
    // Two Auto entries give two log lines; "c" adds none because it needs no query.
    EXPECT_EQ(capture.lines().size(), 2u) << "asked once per Auto entry";
}

}  // namespace
}  // namespace morvelant::core::settings
