// A digital-clock declaration expanded into digit sprites and an am/pm show rule.

#include <gtest/gtest.h>

#include "fixtures.h"

namespace morvelant::core::metadata {
namespace {

using namespace testing;

// At 13:05 the two formats differ in both hour digits: 0 and 1 on a 12-hour clock, 1 and 3 on a
// 24-hour one. The hour is also past noon, so the am/pm sign has to give its second frame.
constexpr formula::ClockTime AT_1305{13, 5, 0, 0};
// Three squares of 10 units side by side, with centres at x = 5, 15 and 25 and y = 5. A part's
// sprite is placed at the centre of the marker its at names.
constexpr std::string_view MARKERS =
    "<rect id='m1' x='0' y='0' width='10' height='10'/><rect id='m2' x='10' y='0' width='10' height='10'/>"
    "<rect id='m3' x='20' y='0' width='10' height='10'/>";

// The markers are always in the drawing, so parts can use at='m1' to at='m3' without declaring
// them. Both arguments go into the XML unescaped, so callers write complete attributes and
// elements.
std::string clock_face(std::string_view clock_attributes, std::string_view parts) {
    return face_text(fmt::format("<digital-clock {}>{}</digital-clock>", clock_attributes, parts), MARKERS);
}

TEST(DigitalClock, TwelveHourPartsWithMarkersAndACommonFade) {
    const ClockMetadata m = parsed(clock_face("format='12' fade='300'",
                                              "<hour1 id='h1' glyphs='d' at='m1'/>\n"
                                              "<!-- a comment between parts -->"
                                              "<hour2 id='h2' glyphs='d' at='m2'/>"
                                              "<ampm id='ap' glyphs='ap' at='m3'/>"));
    // This has to be an ASSERT: the loop below indexes three elements and would read past the end
    // of a shorter list.
    ASSERT_EQ(m.elements.size(), 3u);
    // The clock's format is copied in parentheses into each hour formula, so the choice between
    // $hour12 and $hour is made at evaluation. At 13:05 $hour12 is 1, giving 1 / 10 = 0 and 1 % 10
    // = 1, while the sign takes 13 / 12 = 1. These divisions drop the remainder.
    const char* formulas[] = {"if((12) == 12, $hour12, $hour) / 10", "if((12) == 12, $hour12, $hour) % 10",
                              "$hour / 12"};
    const double at_1305[] = {0, 1, 1};
    const char* ids[] = {"h1", "h2", "ap"};
    for (std::size_t i = 0; i < 3; ++i) {
        const Sprite& s = sprite_of(m.elements[i]);
        EXPECT_EQ(m.elements[i].id, ids[i]);
        EXPECT_EQ(s.value_expr.text, formulas[i]);
        EXPECT_EQ(number_at(s.value_expr, AT_1305), at_1305[i]) << formulas[i];
        ASSERT_TRUE(s.glyphs.has_value());
        // None of the parts has a fade of its own, so each takes the 300 ms of the clock.
        EXPECT_EQ(s.glyphs->fade, Duration::from_millis(300));
        EXPECT_EQ(s.glyphs->prefix, s.frames);
        ASSERT_TRUE(s.glyphs->position.has_value());
        // For i = 2 this is 5 + 10 * 2 = 25, the centre of m3, which spans 20 to 30.
        EXPECT_EQ(*s.glyphs->position, (Point{5.0f + 10.0f * static_cast<float>(i), 5}));
    }
    // Only the am/pm part makes a state; the hour digits are shown in both formats. The state
    // carries the clock's fade too, so the sign's appearance and its frame changes take equally
    // long.
    ASSERT_EQ(m.states.size(), 1u);
    EXPECT_EQ(m.states[0].ids, std::vector<std::string>{"ap"});
    EXPECT_EQ(m.states[0].value.text, "(12) == 12");
    EXPECT_EQ(m.states[0].fade, Duration::from_millis(300));
    EXPECT_TRUE(std::holds_alternative<Show>(m.states[0].action));
    EXPECT_EQ(value_at(m.states[0].value, AT_1305), formula::FormulaValue::boolean(true));
}

// Each case evaluates the expanded formulas at 13:05. Where the comparison with 12 is false, the
// digits are 13 / 10 = 1 and 13 % 10 = 3; where it is true, they are 0 and 1.
TEST(DigitalClock, FormatDecidesTheHourDigitsAndTheAmPmSign) {
    const struct {
        const char* format_attribute;
        double hour1;
        double hour2;
        bool ampm_shown;
    } cases[] = {
        {"", 1, 3, false},
        {"format='24'", 1, 3, false},
        {"format='12'", 0, 1, true},
        {"format='\"12\"'", 1, 3, false},  // a text: 12 for the check, but never equal to the number 12
        {"format='12.0'", 1, 3, false},    // a float never equals a whole number
        {"format='$f'", 0, 1, true},
    };
    for (const auto& c : cases) {
        // The option is declared in every case, but only format='$f' reads it. Its value has to
        // arrive as a whole number for the comparison to hold.
        const std::string text =
            face_text(fmt::format("<option name='f' value='12'/><digital-clock {}><hour1 id='h1' glyphs='d'/>"
                                  "<hour2 id='h2' glyphs='d'/><ampm id='ap' glyphs='ap'/></digital-clock>",
                                  c.format_attribute));
        const ClockMetadata m = parsed(text);
        // The am/pm sprite is made even on a 24-hour clock. Its show rule is what keeps it hidden,
        // so the count stays at three.
        ASSERT_EQ(m.elements.size(), 3u) << c.format_attribute;
        EXPECT_EQ(number_at(sprite_of(m.elements[0]).value_expr, AT_1305), c.hour1) << c.format_attribute;
        EXPECT_EQ(number_at(sprite_of(m.elements[1]).value_expr, AT_1305), c.hour2) << c.format_attribute;
        ASSERT_EQ(m.states.size(), 1u);
        EXPECT_EQ(value_at(m.states[0].value, AT_1305), formula::FormulaValue::boolean(c.ampm_shown))
            << c.format_attribute;
        // Without `at` there is no placement, so no marker is measured.
        EXPECT_FALSE(sprite_of(m.elements[0]).glyphs.has_value());
    }
}

// 48 splits into 4 and 8, 29 into 2 and 9. The four digits differ, so a swapped tens and units
// formula, or minutes read for seconds, fails the test.
TEST(DigitalClock, MinuteAndSecondDigits) {
    const ClockMetadata m = parsed(clock_face("",
                                              "<minute1 id='a' glyphs='d'/><minute2 id='b' glyphs='d'/>"
                                              "<second1 id='c' glyphs='d'/><second2 id='e' glyphs='d'/>"));
    ASSERT_EQ(m.elements.size(), 4u);
    const formula::ClockTime t{7, 48, 29, 0};
    const double expected[] = {4, 8, 2, 9};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(number_at(sprite_of(m.elements[i]).value_expr, t), expected[i]);
    }
    // Without an ampm part there is no show rule, whatever the format.
    EXPECT_TRUE(m.states.empty());
}

// The first part's fade has spaces around it, which are trimmed before the number is read. Both
// parts need at, since the fade is kept in glyphs, which is empty for a part without placement.
TEST(DigitalClock, APartsOwnFadeWinsOverTheClocks) {
    const ClockMetadata m = parsed(
        clock_face("fade='300'", "<hour1 id='a' glyphs='d' at='m1' fade=' 100 '/><hour2 id='b' glyphs='d' at='m2'/>"));
    ASSERT_EQ(m.elements.size(), 2u);
    EXPECT_EQ(sprite_of(m.elements[0]).glyphs->fade, Duration::from_millis(100));
    EXPECT_EQ(sprite_of(m.elements[1]).glyphs->fade, Duration::from_millis(300));

    // With no fade on the clock or the part, sprite and state both hold no value, which is
    // distinct from a fade of zero.
    const ClockMetadata no_fade = parsed(clock_face("", "<ampm id='ap' glyphs='d' at='m1'/>"));
    EXPECT_EQ(sprite_of(no_fade.elements[0]).glyphs->fade, std::nullopt);
    EXPECT_EQ(no_fade.states[0].fade, std::nullopt);
}

// Comments and loose text between the tags are skipped, and a format alone makes no show rule.
TEST(DigitalClock, EmptyClockAddsNothing) {
    const ClockMetadata m = parsed(clock_face("format='12'", " <!-- nothing --> text "));
    EXPECT_TRUE(m.elements.empty());
    EXPECT_TRUE(m.states.empty());
}

// The clock's own attributes are checked before its children are read. The format has to parse,
// then evaluate, then give 12 or 24, and each stage has its own message. Only the start of the
// error is compared, because the parser's detail follows "does not parse: ".
TEST(DigitalClock, ClockErrorsStopBeforeAnyPart) {
    const struct {
        const char* attributes;
        const char* line;
    } cases[] = {
        {"format='13'", "<digital-clock>: format '13' must give 12 or 24"},
        {"format='true'", "<digital-clock>: format 'true' must give 12 or 24"},
        {"format='\"twelve\"'", "<digital-clock>: format '\"twelve\"' must give 12 or 24"},
        {"id='dc' format='$nope'", "<digital-clock id=\"dc\">: formula '$nope' fails: unknown variable $nope"},
        {"format='(12'", "<digital-clock>: formula '(12' does not parse: "},
        {"format='12' fade='soon'", "<digital-clock>: fade must be a whole number of milliseconds, got 'soon'"},
    };
    for (const auto& c : cases) {
        // The bad part would add its own error if parts were read.
        const std::string error = error_of(clock_face(c.attributes, "<minute3/>"));
        EXPECT_TRUE(error.starts_with(std::string("Errors in the clock metadata:\n") + c.line))
            << c.attributes << " gave " << error;
        EXPECT_EQ(error.find("unknown part"), std::string::npos) << error;
    }
}

// Errors of several parts are joined with commas behind the clock's name, and one part's error
// does not keep the next from being read. A part reports just its first error: the one with fade
// but neither at nor glyphs names only fade. Part names are case-sensitive, so Hour1 is unknown.
// The whole text is compared, so an extra message would fail too.
TEST(DigitalClock, PartErrorsShareTheClocksLine) {
    const struct {
        const char* parts;
        const char* line;
    } cases[] = {
        {"<minute3 id='m'/><hour1 id='h1'/>",
         "<digital-clock>: <minute3 id=\"m\">: unknown part, <hour1 id=\"h1\">: glyphs, the prefix of the frames, is "
         "missing"},
        {"<hour1 glyphs='d'/>", "<digital-clock>: <hour1>: it needs id"},
        {"<hour1 id='a b' glyphs='d'/>", "<digital-clock>: <hour1 id=\"a b\">: it is one group, id names several"},
        // fade without at comes before the missing glyphs
        {"<hour1 id='a' fade='1'/>", "<digital-clock>: <hour1 id=\"a\">: fade needs at"},
        {"<hour1 id='a' glyphs='d' at='m1' fade='-1'/><hour2 id='b' glyphs='d'/>",
         "<digital-clock>: <hour1 id=\"a\">: fade must be a whole number of milliseconds, got '-1'"},
        {"<Hour1 id='a' glyphs='d'/>", "<digital-clock>: <Hour1 id=\"a\">: unknown part"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(clock_face("", c.parts)), std::string("Errors in the clock metadata:\n") + c.line)
            << c.parts;
    }
}

// The option named hour is 5, but $hour still means the time when the formula is evaluated: 13 %
// 10 = 3, where the option would give 5.
TEST(DigitalClock, TheExpansionSeesTheOptionsAndPartsGetNoDeclarationsOwnChecks) {
    // An hour option hides nothing at a time: the digits read the time.
    const ClockMetadata m = parsed(
        face_text("<option name='hour' value='5'/><digital-clock><hour2 id='h' glyphs=''/></digital-clock>", MARKERS));
    ASSERT_EQ(m.elements.size(), 1u);
    EXPECT_EQ(sprite_of(m.elements[0]).frames, "");
    EXPECT_EQ(number_at(sprite_of(m.elements[0]).value_expr, AT_1305), 3);
}

}  // namespace
}  // namespace morvelant::core::metadata
