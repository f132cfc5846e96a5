/*
 * Checks how option values travel from their sources to the final settings: parse_overrides turns
 * arguments into typed values by an option table, merge_settings lays them over the stored ones,
 * fill_defaults adds what is still absent, and resolve_auto_time_format replaces Auto by the
 * system's answer. Log output is checked as well, so a log::Capture is set up before the call
 * under test and read after it. The last test hands hour patterns straight to the two classifiers,
 * so its results do not depend on the machine's locale.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "log/log.h"
#include "settings/system_time_format.h"

namespace morvelant::core::settings {
namespace {

constexpr OptionDef TABLE[] = {
    {ColorKind{{0, 0, 0}}, "backgroundcolor", "Background color"},
    {ColorKind{{0, 255, 0}}, "color", "Color"},
    {BooleanKind{true}, "seconds", "Show seconds"},
    {BooleanKind{false}, "glass", "Show glass"},
};

TEST(SettingsMap, TypedGettersGiveNothingForOtherKinds) {
    // The text "12" is stored once as a number and once as a choice, to show that the getters go
    // by kind and convert nothing.
    Settings s{{"n", OptionValue::number(12)},
               {"c", OptionValue::choice("12")},
               {"b", OptionValue::boolean(true)},
               {"b", OptionValue::boolean(false)}};
    EXPECT_EQ(s.get_number("n"), 12);
    EXPECT_FALSE(s.get_boolean("n"));
    EXPECT_FALSE(s.get_time_format("c"));
    EXPECT_EQ(s.get_choice("c"), "12");
    EXPECT_EQ(s.get_boolean("b"), false);  // the last of a repeated name wins
    EXPECT_FALSE(s.get_color("missing"));
}

TEST(SettingsMap, IteratesInByteOrder) {
    // Given in reverse of the expected order, so insertion order cannot pass: 'B' (0x42) sorts
    // before 'a' (0x61), and "a" before the longer "ab".
    Settings s{{"b", OptionValue::number(1)},
               {"ab", OptionValue::number(2)},
               {"a", OptionValue::number(3)},
               {"B", OptionValue::number(4)}};
    std::vector<std::string> names;
    for (const auto& [name, value] : s) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "ab", "b"}));
}

TEST(Overrides, TakeTheNextArgumentAsValue) {
    // An option consumes the argument after it even when that looks like an option: in "--color
    // --seconds" the second is color's refused value, so no warning about seconds follows. After a
    // refused value parsing goes on, as "--seconds yes --glass true" still sets glass.
    struct Case {
        std::vector<std::string> args;
        Settings expected;
        std::vector<std::string> warnings;
    } cases[] = {
        {{"/s", "--seconds", "false"}, {{"seconds", OptionValue::boolean(false)}}, {}},
        {{"--color"}, {}, {"--color needs a color like #rrggbb"}},
        {{"--seconds", "yes", "--glass", "true"},
         {{"glass", OptionValue::boolean(true)}},
         {"--seconds needs true or false"}},
        {{"--color", "--seconds"}, {}, {"--color needs a color like #rrggbb"}},
        {{"--seconds", "false", "--seconds", "true"}, {{"seconds", OptionValue::boolean(true)}}, {}},
        {{"--Seconds", "false"}, {}, {}},
        {{"--seconds=false", "--glass", "true"}, {{"glass", OptionValue::boolean(true)}}, {}},
        {{"--", "--size", "90"}, {}, {}},
        {{"--color", " #FF0000 "}, {{"color", OptionValue::color({255, 0, 0})}}, {}},
        // Not UTF-8: no option name can match, and as a value it is simply refused.
        {{"--glass", "tr\xffue", "--seco\xffnds", "true"}, {}, {"--glass needs true or false"}},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps the warnings of one case out of the next one's list.
        log::Capture capture(log::parse_filter("warn"));
        EXPECT_EQ(parse_overrides(c.args, TABLE), c.expected);
        EXPECT_EQ(capture.messages(), c.warnings);
        for (const auto& line : capture.lines())
            EXPECT_NE(line.find("WARN  morvelant_core::settings]"), std::string::npos);
    }
}

TEST(Pipeline, StoredThenOverridesThenDefaults) {
    Settings stored{{"color", OptionValue::color({1, 2, 3})}, {"glass", OptionValue::boolean(true)}};
    const std::vector<std::string> args{"/s", "--glass", "false"};
    // Defaults go in after the merge. Filled into the overrides first, the table's green would
    // replace the stored color {1, 2, 3}.
    Settings final_settings =
        resolve_auto_time_format(fill_defaults(merge_settings(stored, parse_overrides(args, TABLE)), TABLE));
    EXPECT_EQ(final_settings, (Settings{{"backgroundcolor", OptionValue::color({0, 0, 0})},
                                        {"color", OptionValue::color({1, 2, 3})},
                                        {"seconds", OptionValue::boolean(true)},
                                        {"glass", OptionValue::boolean(false)}}));
}

TEST(Pipeline, DefaultsKeepPresentValuesOfAnotherKind) {
    // Presence is judged by name alone: a boolean under "color" keeps the default color out.
    Settings s = fill_defaults(Settings{{"color", OptionValue::boolean(true)}}, TABLE);
    EXPECT_EQ(s.get_boolean("color"), true);
    EXPECT_FALSE(s.get_color("color"));
    EXPECT_EQ(fill_defaults({}, TABLE).size(), 4u);
}

TEST(Pipeline, MergeReplacesWhateverTheKind) {
    Settings merged = merge_settings(Settings{{"x", OptionValue::number(1)}, {"y", OptionValue::number(2)}},
                                     Settings{{"x", OptionValue::choice("on")}});
    EXPECT_EQ(merged, (Settings{{"x", OptionValue::choice("on")}, {"y", OptionValue::number(2)}}));
}

TEST(Pipeline, AutoHourFormatIsAskedOfTheSystemForEachEntry) {
    log::Capture capture(log::parse_filter("info"));
    // Only "a" and "b" hold Auto, which gives the two messages expected below; the choice spelled
    // "auto" is plain text and stays.
    Settings s = resolve_auto_time_format(Settings{{"a", OptionValue::time_format(TimeFormat::Auto)},
                                                   {"b", OptionValue::time_format(TimeFormat::Auto)},
                                                   {"c", OptionValue::time_format(TimeFormat::Hours12)},
                                                   {"d", OptionValue::choice("auto")}});
    // The answer depends on the machine, so either hour format passes as long as both entries
    // agree.
    EXPECT_NE(s.get_time_format("a"), TimeFormat::Auto);
    EXPECT_EQ(s.get_time_format("a"), s.get_time_format("b"));
    EXPECT_EQ(s.get_time_format("c"), TimeFormat::Hours12);
    EXPECT_EQ(s.get_choice("d"), "auto");
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0] == "System time format: 12 hours" || messages[0] == "System time format: 24 hours");
}

TEST(SystemTimeFormat, ClassifiesLocalePatterns) {
    using system::classify_strftime_pattern;
    using system::classify_windows_pattern;
    struct Case {
        const char* pattern;
        TimeFormat format;
    } cases[] = {
        {"%H:%M:%S", TimeFormat::Hours24}, {"%I:%M:%S %p", TimeFormat::Hours12}, {"%l:%M %P", TimeFormat::Hours12},
        {"%r", TimeFormat::Hours12},       {"%T", TimeFormat::Hours24},          {"", TimeFormat::Hours24},
        {"%%I %H", TimeFormat::Hours24},   {"%", TimeFormat::Hours24},           {"Ip %H", TimeFormat::Hours24},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_strftime_pattern(c.pattern), c.format) << c.pattern;
    EXPECT_EQ(classify_windows_pattern(u"HH:mm:ss"), TimeFormat::Hours24);
    EXPECT_EQ(classify_windows_pattern(u"h:mm:ss tt"), TimeFormat::Hours12);
    EXPECT_EQ(classify_windows_pattern(u""), TimeFormat::Hours24);
}

}  // namespace
}  // namespace morvelant::core::settings
