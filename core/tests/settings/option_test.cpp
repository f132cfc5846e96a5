/*
 * Pins down the text form of option values: what is accepted, what is refused and how values are
 * written back. The parsers for colours, time formats and whole numbers come first, then
 * parse_option_value, which picks the rules by the option's kind. Refused text gives an empty
 * optional, never a default. Where a value can also be formatted, a round trip checks that both
 * directions agree.
 */
#include "settings/option.h"

#include <gtest/gtest.h>

namespace morvelant::core::settings {
namespace {

// White space is trimmed first, then all leading hashes go, and exactly six hex digits must
// remain. That order is why "# 00ff00" fails: its space is no longer at the edge. Trimming covers
// Unicode spaces too. In #ABCDEF, AB is 10 * 16 + 11 = 171.
TEST(HexColor, ParsesTrimmedTextWithAnyLeadingHashes) {
    struct Case {
        const char* text;
        std::optional<Rgb> color;
    } cases[] = {
        {"#00ff00", Rgb{0, 255, 0}},
        {"00FF00", Rgb{0, 255, 0}},
        {"##00ff00", Rgb{0, 255, 0}},
        {" #00ff00 ", Rgb{0, 255, 0}},
        {"#00ff00 ", Rgb{0, 255, 0}},
        {"\u00a0#ABCDEF\u3000", Rgb{171, 205, 239}},
        {"###000000", Rgb{0, 0, 0}},
        {"#0f0", std::nullopt},
        {"#00ff00ff", std::nullopt},
        {"#00fg00", std::nullopt},
        {"# 00ff00", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"#\xff\xff\xff\xff\xff\xff", std::nullopt},
        {"#\u00e9\u00e9\u00e9", std::nullopt},  // six bytes, not six digits
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hex_color(c.text), c.color) << c.text;
}

TEST(HexColor, FormatsLowerCaseSevenCharactersAndReadsBack) {
    EXPECT_EQ(format_hex_color({0, 255, 0}), "#00ff00");
    EXPECT_EQ(format_hex_color({32, 32, 32}), "#202020");
    EXPECT_EQ(format_hex_color({171, 205, 239}), "#abcdef");
    // Steps of 15 reach both ends, as 17 * 15 = 255. Small channels test the zero padding: v = 15
    // gives (15, 240, 7), written #0ff007.
    for (int v = 0; v < 256; v += 15) {
        const Rgb c{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2)};
        EXPECT_EQ(format_hex_color(c).size(), 7u);
        EXPECT_EQ(parse_hex_color(format_hex_color(c)), c);
    }
}

TEST(TimeFormatText, ExactWordsAfterTrimming) {
    EXPECT_EQ(parse_time_format(" 12 "), TimeFormat::Hours12);
    EXPECT_EQ(parse_time_format("24"), TimeFormat::Hours24);
    EXPECT_EQ(parse_time_format("auto"), TimeFormat::Auto);
    // Case matters, and a space inside the text is not trimmed away.
    for (const char* bad : {"Auto", "AUTO", "12h", "", "1 2"}) EXPECT_FALSE(parse_time_format(bad)) << bad;
    for (auto f : {TimeFormat::Auto, TimeFormat::Hours12, TimeFormat::Hours24}) {
        EXPECT_EQ(parse_time_format(format_time_format(f)), f);
    }
}

TEST(ParseInt, SignedThirtyTwoBitAfterTrimming) {
    EXPECT_EQ(parse_int("2147483647"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int.
    EXPECT_EQ(parse_int("-2147483648"), -2147483647 - 1);
    // Leading zeros are plain decimal, not octal.
    EXPECT_EQ(parse_int(" 007\t"), 7);
    EXPECT_EQ(parse_int("-0"), 0);
    // The first is one above the largest value, and the 23-digit number would overflow 64 bits as
    // well. The last is a digit, but not an ASCII one.
    for (const char* bad : {"2147483648", "+", "-", "1 000", "", "12345678901234567890123", "\u0661"}) {
        EXPECT_FALSE(parse_int(bad)) << bad;
    }
}

// The first text is the stored value and the second the label. Only the first is accepted when
// parsing: "on" works, "Always" does not.
constexpr ChoiceItem NIGHT_CHOICES[] = {{"off", "Off"}, {"schedule", "On a schedule"}, {"on", "Always"}};

TEST(OptionValueText, ParsesByKind) {
    // Booleans are the strict kind: their text is not trimmed, so " true" is refused while " 5 "
    // passes as a number.
    const OptionKind boolean = BooleanKind{false};
    const OptionKind color = ColorKind{{0, 0, 0}};
    const OptionKind time = TimeFormatKind{TimeFormat::Auto};
    // Default first, then the lowest and highest value, both allowed: 0 and 23 pass, -1 and 24 do
    // not.
    const OptionKind hour = NumberKind{5, 0, 23};
    const OptionKind night = ChoiceKind{"off", NIGHT_CHOICES};
    // With no choices listed nothing can match, not even the default "x".
    const OptionKind empty_choice = ChoiceKind{"x", {}};
    struct Case {
        const OptionKind* kind;
        const char* text;
        std::optional<OptionValue> value;
    } cases[] = {
        {&boolean, "true", OptionValue::boolean(true)},
        {&boolean, "false", OptionValue::boolean(false)},
        {&boolean, " true", std::nullopt},
        {&boolean, "True", std::nullopt},
        {&boolean, "1", std::nullopt},
        {&color, " #00FF00", OptionValue::color({0, 255, 0})},
        {&color, "green", std::nullopt},
        {&time, " 12 ", OptionValue::time_format(TimeFormat::Hours12)},
        {&hour, " 5 ", OptionValue::number(5)},
        {&hour, "0", OptionValue::number(0)},
        {&hour, "23", OptionValue::number(23)},
        {&hour, "+7", OptionValue::number(7)},
        {&hour, "24", std::nullopt},
        {&hour, "-1", std::nullopt},
        {&hour, "99999999999", std::nullopt},
        {&night, " on ", OptionValue::choice("on")},
        {&night, "schedule", OptionValue::choice("schedule")},
        {&night, "On", std::nullopt},
        {&night, "Always", std::nullopt},
        {&empty_choice, "x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_option_value(*c.kind, c.text), c.value) << c.text;
}

TEST(OptionValueText, DescribeKind) {
    EXPECT_EQ(describe_kind(BooleanKind{true}), "true or false");
    EXPECT_EQ(describe_kind(ColorKind{}), "a color like #rrggbb");
    EXPECT_EQ(describe_kind(TimeFormatKind{TimeFormat::Auto}), "auto, 12 or 24");
    EXPECT_EQ(describe_kind(NumberKind{0, -10, 10}), "a whole number from -10 to 10");
    EXPECT_EQ(describe_kind(ChoiceKind{"off", NIGHT_CHOICES}), "one of off, schedule, on");
    // An empty list leaves just the opening words with their trailing space.
    EXPECT_EQ(describe_kind(ChoiceKind{"off", {}}), "one of ");
}

TEST(OptionValueText, DebugTexts) {
    EXPECT_EQ(debug_text(OptionValue::boolean(true)), "Boolean(true)");
    EXPECT_EQ(debug_text(OptionValue::color({0, 255, 0})), "Color((0, 255, 0))");
    EXPECT_EQ(debug_text(OptionValue::time_format(TimeFormat::Hours24)), "TimeFormat(Hours24)");
    EXPECT_EQ(debug_text(OptionValue::number(-5)), "Number(-5)");
    EXPECT_EQ(debug_text(OptionValue::choice("say \"hi\"\\\n\x01")), "Choice(\"say \\\"hi\\\"\\\\\\n\\u{1}\")");
    EXPECT_EQ(debug_text(TimeFormat::Auto), "Auto");
    EXPECT_EQ(debug_text(TimeFormat::Hours12), "Hours12");
}

TEST(OptionValueText, DefaultsFollowTheKind) {
    EXPECT_EQ(default_value(NumberKind{5, 0, 23}), OptionValue::number(5));
    // The default is passed on unchecked: "nowhere" is not among the choices, yet it is returned.
    EXPECT_EQ(default_value(ChoiceKind{"nowhere", NIGHT_CHOICES}), OptionValue::choice("nowhere"));
    EXPECT_EQ(default_value(ColorKind{{1, 2, 3}}), OptionValue::color({1, 2, 3}));
}

}  // namespace
}  // namespace morvelant::core::settings
