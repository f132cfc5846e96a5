// Option declarations and the user's settings applied to them.

#include "metadata/options.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "log/log.h"

namespace morvelant::core::metadata {
namespace {

using namespace testing;
using settings::OptionValue;
using settings::Settings;
using settings::TimeFormat;

// The user's value is taken when its kind fits the declared one; otherwise the declared value
// stays and a warning names both. A number also accepts a time format of 12 or 24 hours, and a
// boolean or a colour accepts a word. The time format auto is refused even for a number, with a
// message of its own.
TEST(OptionResolution, UserValuesReplaceDeclaredOnesOfAFittingKind) {
    const struct {
        OptionValue declared;
        std::optional<OptionValue> user;
        OptionValue resolved;
        std::string warning;  // empty: none
    } cases[] = {
        {OptionValue::boolean(true), std::nullopt, OptionValue::boolean(true), ""},
        {OptionValue::boolean(true), OptionValue::boolean(false), OptionValue::boolean(false), ""},
        {OptionValue::color({0, 255, 0}), OptionValue::color({255, 0, 0}), OptionValue::color({255, 0, 0}), ""},
        {OptionValue::number(90), OptionValue::number(50), OptionValue::number(50), ""},
        {OptionValue::number(24), OptionValue::time_format(TimeFormat::Hours12),
         OptionValue::time_format(TimeFormat::Hours12), ""},
        {OptionValue::number(12), OptionValue::time_format(TimeFormat::Hours24),
         OptionValue::time_format(TimeFormat::Hours24), ""},
        {OptionValue::boolean(false), OptionValue::choice("on"), OptionValue::choice("on"), ""},
        {OptionValue::color({1, 2, 3}), OptionValue::choice("x"), OptionValue::choice("x"), ""},
        {OptionValue::boolean(true), OptionValue::number(5), OptionValue::boolean(true),
         "Setting o = Number(5) ignored: the clock declares it as Boolean(true)"},
        {OptionValue::color({0, 255, 0}), OptionValue::boolean(true), OptionValue::color({0, 255, 0}),
         "Setting o = Boolean(true) ignored: the clock declares it as Color((0, 255, 0))"},
        {OptionValue::choice("auto"), OptionValue::time_format(TimeFormat::Hours12), OptionValue::choice("auto"),
         "Setting o = TimeFormat(Hours12) ignored: the clock declares it as Choice(\"auto\")"},
        {OptionValue::number(3), OptionValue::color({0, 0, 0}), OptionValue::number(3),
         "Setting o = Color((0, 0, 0)) ignored: the clock declares it as Number(3)"},
        {OptionValue::number(24), OptionValue::time_format(TimeFormat::Auto), OptionValue::number(24),
         "Setting o = auto ignored: the settings give the time format of the system in its place"},
        {OptionValue::boolean(true), OptionValue::time_format(TimeFormat::Auto), OptionValue::boolean(true),
         "Setting o = auto ignored: the settings give the time format of the system in its place"},
    };
    for (const auto& c : cases) {
        Settings user;
        // Without a value the name stays unset, which must give the declared value and no warning.
        if (c.user) user.set("o", *c.user);
        // Started anew for each case, so a warning from an earlier one cannot be counted again.
        log::Capture capture(log::parse_filter("warn"));
        // The value taken over keeps the user's kind: 24 declared and 12 hours chosen gives a time
        // format, not the number 12.
        EXPECT_EQ(apply_settings("o", c.declared, user), c.resolved) << settings::debug_text(c.declared);
        const auto lines = capture.lines();
        if (c.warning.empty()) {
            EXPECT_TRUE(lines.empty()) << settings::debug_text(c.declared);
        } else {
            // The line is read below, so its presence is settled first; a second warning would
            // also be wrong.
            ASSERT_EQ(lines.size(), 1u);
            // Level, log target and message are searched as one piece, so a change to any of them
            // is noticed.
            EXPECT_NE(lines[0].find(" WARN  morvelant_core::metadata::parser] " + c.warning), std::string::npos)
                << lines[0];
        }
    }
}

// The name a is declared first as a number, which the user's 7 would fit, and later as a word,
// which it does not. Had the first declaration counted, the result would be 7. The undeclared name
// must not appear in the result at all.
TEST(OptionResolution, LaterDeclarationOfANameWinsAndUserSettingsStayUnseen) {
    const Settings user{{"a", OptionValue::number(7)}, {"undeclared", OptionValue::boolean(true)}};
    const Settings resolved = resolve_options(
        {{"a", OptionValue::number(1)}, {"b", OptionValue::boolean(true)}, {"a", OptionValue::choice("late")}}, user);
    // The user's Number does not fit the later Choice declaration.
    EXPECT_EQ(resolved, (Settings{{"a", OptionValue::choice("late")}, {"b", OptionValue::boolean(true)}}));
}

// Both ways of changing a value have to reach the formulas: $fmt is declared as 24 but set to 12
// hours by the user, and $fmt2 is declared twice.
TEST(OptionDeclarations, FormulasSeeTheResolvedValues) {
    const std::string text = face_text(
        "<option name='fmt' value='24'/><option name='fmt2' value='12'/><option name='fmt2' value='24'/>"
        "<rotate id='a' value='$fmt'/><rotate id='b' value='$fmt2'/>");
    const ClockMetadata m = parsed(text, Settings{{"fmt", OptionValue::time_format(TimeFormat::Hours12)}});
    ASSERT_EQ(m.elements.size(), 2u);
    // A time format reads as its number of hours in a formula, so the user's choice gives 12 here.
    EXPECT_EQ(number_at(rotate_of(m.elements[0]).angle_expr, formula::MIDNIGHT), 12);
    // The second declaration of fmt2 wins, hence 24 and not 12.
    EXPECT_EQ(number_at(rotate_of(m.elements[1]).angle_expr, formula::MIDNIGHT), 24);
}

// Formulas depend on the options, so while an option is refused their errors are held back: the
// rotate with $nothing is not mentioned. The faulty options themselves are reported together in
// the order they are declared, and the valid c between them is left out.
TEST(OptionDeclarations, ErrorsAloneWhenAnyOptionIsRefused) {
    const struct {
        const char* declarations;
        const char* report;
    } cases[] = {
        {"<option value='1'/><rotate value='$nothing'/>", "Errors in the clock metadata:\n<option> has no name"},
        {"<option name='a'/><option name='b' value='Red'/><option name='c' value='1'/><option value='2'/>",
         "Errors in the clock metadata:\n<option name=\"a\"> has no value\n"
         "<option name=\"b\">: value \"Red\" must be true, false, #rrggbb, a whole number or a word\n"
         "<option> has no name"},
        // A prefixed name is not the name.
        {"<option xmlns:x='urn:x' x:name='a' value='1'/>", "Errors in the clock metadata:\n<option> has no name"},
        {"<option name='' value='  '/>",
         "Errors in the clock metadata:\n<option name=\"\">: value \"  \" must be true, false, #rrggbb, a whole "
         "number or a word"},
    };
    for (const auto& c : cases) {
        // Equality with the full report shows that nothing else was added to it.
        EXPECT_EQ(error_of(face_text(c.declarations)), c.report) << c.declarations;
    }
}

// The option inside the digital clock is refused as an unknown part of it and defines nothing, so
// the formula with $inner fails as well.
TEST(OptionDeclarations, OnlyDirectChildrenOfADescriptionDeclare) {
    // Options inside a digital-clock or outside the description are no declarations;
    // the face's formulas do not see them.
    const std::string text = fmt::format(
        "<svg xmlns='http://www.w3.org/2000/svg'><option name='outside' value='1'/><metadata>"
        "<morvelant><digital-clock><option name='inner' value='2'/></digital-clock>"
        "<rotate id='a' value='$inner'/></morvelant></metadata></svg>");
    const std::string error = error_of(text);
    // Both errors stand in one report, so each is searched for by itself. They appear together
    // because neither is an error of an option declaration, which would have been reported alone.
    EXPECT_NE(error.find("<digital-clock>: <option>: unknown part"), std::string::npos) << error;
    EXPECT_NE(error.find("<rotate id=\"a\">: formula '$inner' fails: unknown variable $inner"), std::string::npos)
        << error;
}

// A declared colour gives way to the user's colour as any option does, so #102030, which is (16,
// 32, 48), becomes (1, 2, 3). Without a declaration the user's setting is read directly. If
// neither side holds a colour, as with the word black and the number 1, there is no background.
TEST(Background, ComesFromTheDeclaredOptionElseTheUserSetting) {
    const Settings user{{"backgroundcolor", OptionValue::color({1, 2, 3})}};
    const struct {
        const char* declarations;
        Settings settings;
        std::optional<Rgb> background;
    } cases[] = {
        {"<option name='backgroundcolor' value='#102030'/>", {}, Rgb{16, 32, 48}},
        {"<option name='backgroundcolor' value='#102030'/>", user, Rgb{1, 2, 3}},
        {"", user, Rgb{1, 2, 3}},
        {"", {}, std::nullopt},
        // Declared as a word: not a colour, so the user's colour stands in.
        {"<option name='backgroundcolor' value='black'/>", {}, std::nullopt},
        {"<option name='backgroundcolor' value='black'/>", Settings{{"backgroundcolor", OptionValue::number(1)}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsed(face_text(c.declarations), c.settings).background, c.background) << c.declarations;
    }
    // A drawing without any description still takes the user's background.
    const ClockMetadata plain = parsed("<svg xmlns='http://www.w3.org/2000/svg'/>", user);
    // With no description there is nothing to declare parts, rules, a size or bounds, yet parsing
    // succeeds and the result still carries the background.
    EXPECT_TRUE(plain.elements.empty());
    EXPECT_TRUE(plain.states.empty());
    EXPECT_FALSE(plain.size.has_value());
    EXPECT_FALSE(plain.bounds.has_value());
    EXPECT_EQ(plain.background, (Rgb{1, 2, 3}));
}

}  // namespace
}  // namespace morvelant::core::metadata
