/*
 * Checks how night options become settings, which hours count as night, and what brightness
 * follows from them. The option map is first turned into a NightSettings value; its hours, level
 * and mode then decide the target for a given hour. The mode test also captures the log, because
 * an unknown mode word is reported there and nowhere in the returned value. No clock is involved:
 * hours are passed in as plain numbers.
 */
#include "view/night.h"

#include <gtest/gtest.h>

#include "log/log.h"

namespace morvelant::core::view {
namespace {

using settings::OptionValue;
using settings::Settings;
using settings::TimeFormat;

// Night runs from 21 to 7 at brightness 0.3 with the mode off unless an option says otherwise.
// Options of other names must leave that untouched.
TEST(ReadNightSettings, DefaultsForAnythingMissingOrOutOfRange) {
    const NightSettings defaults{21, 7, 0.3f, NightMode::Off};
    EXPECT_EQ(read_night_settings(Settings{}), defaults);
    // What the shell builds: only the built-in face's options.
    EXPECT_EQ(read_night_settings(Settings{{"backgroundcolor", OptionValue::color({0, 0, 0})},
                                           {"seconds", OptionValue::boolean(true)}}),
              defaults);
}

// Each row sets one option and lists all three results, so it also shows that the other two keep
// their defaults. Brightness is a percentage and is clamped: 150 gives 1.0 and -20 gives 0.0.
// Hours are not clamped: 24 and -1 fall back to 21. Hour formats count as 12 and 24, so Hours24 is
// a valid brightness of 0.24 but an hour out of range. A choice such as "50" is not parsed as a
// number.
TEST(ReadNightSettings, HoursAndBrightnessFromNumbersOrHourFormats) {
    struct Case {
        const char* name;
        OptionValue value;
        std::uint32_t start;
        std::uint32_t end;
        float brightness;
    } cases[] = {
        {"nightbrightness", OptionValue::number(150), 21, 7, 1.0f},
        {"nightbrightness", OptionValue::number(-20), 21, 7, 0.0f},
        {"nightbrightness", OptionValue::number(30), 21, 7, 0.3f},
        {"nightbrightness", OptionValue::time_format(TimeFormat::Hours12), 21, 7, 0.12f},
        {"nightbrightness", OptionValue::time_format(TimeFormat::Hours24), 21, 7, 0.24f},
        {"nightbrightness", OptionValue::time_format(TimeFormat::Auto), 21, 7, 0.3f},
        {"nightbrightness", OptionValue::choice("50"), 21, 7, 0.3f},
        {"nightstart", OptionValue::number(24), 21, 7, 0.3f},
        {"nightstart", OptionValue::number(-1), 21, 7, 0.3f},
        {"nightstart", OptionValue::number(0), 0, 7, 0.3f},
        {"nightstart", OptionValue::time_format(TimeFormat::Hours12), 12, 7, 0.3f},
        {"nightstart", OptionValue::time_format(TimeFormat::Hours24), 21, 7, 0.3f},
        {"nightend", OptionValue::number(23), 21, 23, 0.3f},
        {"nightend", OptionValue::number(-2147483647 - 1), 21, 7, 0.3f},
        {"nightend", OptionValue::boolean(true), 21, 7, 0.3f},
    };
    for (const auto& c : cases) {
        const NightSettings n = read_night_settings(Settings{{c.name, c.value}});
        EXPECT_EQ(n.start_hour, c.start) << c.name << " " << settings::debug_text(c.value);
        EXPECT_EQ(n.end_hour, c.end) << c.name << " " << settings::debug_text(c.value);
        // Compared exactly, so a different way of scaling the percentage that changes even the
        // last bit of the float fails here.
        EXPECT_EQ(n.brightness, c.brightness) << c.name << " " << settings::debug_text(c.value);
        EXPECT_EQ(n.mode, NightMode::Off);
    }
}

// Matching is case-sensitive. A value that is not a choice gives Off silently, while an unknown
// word gives Off with a warning. The word is quoted with its quotes, backslashes and newlines
// escaped, so it cannot break the record into two lines.
TEST(ReadNightSettings, ModeWordsAreExactAndUnknownOnesAreLogged) {
    struct Case {
        OptionValue value;
        NightMode mode;
        const char* warning;  // nullptr: no record
    } cases[] = {
        {OptionValue::choice("on"), NightMode::On, nullptr},
        {OptionValue::choice("schedule"), NightMode::Schedule, nullptr},
        {OptionValue::choice("off"), NightMode::Off, nullptr},
        {OptionValue::boolean(true), NightMode::Off, nullptr},
        {OptionValue::number(1), NightMode::Off, nullptr},
        {OptionValue::choice("On"), NightMode::Off, "Night mode \"On\" is unknown, the clock does not dim"},
        {OptionValue::choice("ON"), NightMode::Off, "Night mode \"ON\" is unknown, the clock does not dim"},
        {OptionValue::choice("Schedule"), NightMode::Off, "Night mode \"Schedule\" is unknown, the clock does not dim"},
        {OptionValue::choice("say \"on\"\\\n"), NightMode::Off,
         "Night mode \"say \\\"on\\\"\\\\\\n\" is unknown, the clock does not dim"},
    };
    for (const auto& c : cases) {
        // A new capture for each row, made before the read, keeps one row's warning out of the
        // next row's count.
        log::Capture capture;
        EXPECT_EQ(read_night_settings(Settings{{"nightmode", c.value}}).mode, c.mode);
        if (c.warning) {
            EXPECT_EQ(capture.messages(), std::vector<std::string>{c.warning});
            ASSERT_EQ(capture.lines().size(), 1u);
            // The formatted line carries the level and the target, which messages() leaves out.
            EXPECT_NE(capture.lines()[0].find("WARN  morvelant_core::night] "), std::string::npos)
                << capture.lines()[0];
        } else {
            EXPECT_TRUE(capture.lines().empty()) << settings::debug_text(c.value);
        }
    }
}

// The start hour belongs to the night and the end hour does not: 9 to 17 covers 9 through 16. A
// start after the end wraps, so 21 to 7 holds 23, 0 and 6. Equal hours mean no night at all, not a
// whole day.
TEST(NightHours, FromStartUpToEndAcrossMidnight) {
    struct Case {
        std::uint32_t start;
        std::uint32_t end;
        std::uint32_t hour;
        bool night;
    } cases[] = {
        {21, 7, 20, false}, {21, 7, 21, true}, {21, 7, 23, true},  {21, 7, 0, true},  {21, 7, 6, true},
        {21, 7, 7, false},  {9, 17, 8, false}, {9, 17, 9, true},   {9, 17, 16, true}, {9, 17, 17, false},
        {7, 7, 7, false},   {7, 7, 6, false},  {0, 23, 23, false}, {0, 23, 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_night_hour(c.start, c.end, c.hour), c.night) << c.start << "-" << c.end << " at " << c.hour;
    }
}

// Only the schedule looks at the hour. Off stays at full brightness at 23, and On dims even at
// noon.
TEST(NightTarget, ByModeAndHour) {
    const NightSettings off{21, 7, 0.4f, NightMode::Off};
    const NightSettings on{21, 7, 0.4f, NightMode::On};
    const NightSettings schedule{21, 7, 0.4f, NightMode::Schedule};
    EXPECT_EQ(night_target(off, 23), 1.0f);
    EXPECT_EQ(night_target(on, 12), 0.4f);
    EXPECT_EQ(night_target(schedule, 12), 1.0f);
    EXPECT_EQ(night_target(schedule, 22), 0.4f);
}

}  // namespace
}  // namespace morvelant::core::view
