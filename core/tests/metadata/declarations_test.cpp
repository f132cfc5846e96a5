// The declarations of the face language: what each yields, each attribute's
// errors, and the error report that collects them.

#include <gtest/gtest.h>

#include "fixtures.h"
#include "log/log.h"

namespace morvelant::core::metadata {
namespace {

using namespace testing;
using settings::OptionValue;
using settings::Settings;

// Half past three makes both terms of the hour hand's formula count: 3 * 30 + 30 * 0.5 = 105.
constexpr formula::ClockTime AT_0330{3, 30, 0, 0};

// Declarations go into two lists. show, tint and fill become states, rotate and sprite become
// elements, and each list keeps the order of the text.
TEST(Declarations, YieldRecordsInTheOrderRead) {
    const ClockMetadata m =
        parsed(face_text("<option name='c' value='#00FF00'/>"
                         "<show id=' a   b ' value='true' fade='250'/>"
                         "<tint id='h' from='#00FF00' value='$c'/>"
                         "<fill id='f' value='\"#102030\"' fade='+0'/>"
                         "<rotate id='hand' value='$hour * 30 + $minute * 0.5' pivot='p'/>"
                         "<sprite id='digits' value='$minute % 10' glyphs='d'/>",
                         "<circle id='p' cx='50' cy='50' r='1'/><g id='hand'/><g id='d_0'/>"));
    ASSERT_EQ(m.states.size(), 3u);
    // The id attribute is split at runs of blanks, and blanks at its ends give no empty names.
    EXPECT_EQ(m.states[0].ids, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(std::holds_alternative<Show>(m.states[0].action));
    EXPECT_EQ(m.states[0].fade, Duration::from_millis(250));
    EXPECT_EQ(value_at(m.states[0].value, formula::MIDNIGHT), formula::FormulaValue::boolean(true));
    ASSERT_TRUE(std::holds_alternative<Tint>(m.states[1].action));
    EXPECT_EQ(std::get<Tint>(m.states[1].action).from, (Rgb{0, 255, 0}));
    // No fade attribute leaves the field empty, which differs from the zero duration that '+0'
    // gives for the fill below.
    EXPECT_EQ(m.states[1].fade, std::nullopt);
    // The value keeps its text as written: the option's colour is not put in place of $c, it is
    // looked up when the formula is evaluated.
    EXPECT_EQ(m.states[1].value.text, "$c");
    EXPECT_TRUE(std::holds_alternative<Fill>(m.states[2].action));
    EXPECT_EQ(m.states[2].fade, Duration::from_millis(0));

    ASSERT_EQ(m.elements.size(), 2u);
    EXPECT_EQ(m.elements[0].id, "hand");
    EXPECT_EQ(number_at(rotate_of(m.elements[0]).angle_expr, AT_0330), 105);
    EXPECT_EQ(rotate_of(m.elements[0]).pivot, "p");
    // The centre is taken from the cx and cy of the circle named by pivot.
    EXPECT_EQ(rotate_of(m.elements[0]).center, (Point{50, 50}));
    EXPECT_EQ(m.elements[1].id, "digits");
    // The glyphs attribute ends up in the frames field as a prefix, matching groups such as d_0;
    // the field called glyphs stays empty for a plain sprite.
    EXPECT_EQ(sprite_of(m.elements[1]).frames, "d");
    EXPECT_EQ(sprite_of(m.elements[1]).glyphs, std::nullopt);
    EXPECT_EQ(sprite_of(m.elements[1]).value_expr.text, "$minute % 10");
}

TEST(Declarations, MovingPartValuesMayBeNumbersBooleansOrNumericTexts) {
    // A quoted text passes if it reads as a number, with blanks around it allowed. The division by
    // 0.0 gives infinity, which is still a number and so no error when the face is read.
    for (const char* value : {"1", "true", "\"12.5\"", "\" -90 \"", "1 / 0.0"}) {
        const std::string text = face_text(fmt::format("<rotate id='r' value='{}'/>", value));
        EXPECT_EQ(error_of(text), "(no error)") << value;
    }
}

TEST(Declarations, FadesReadWholeMilliseconds) {
    // The two long values sit on either side of the 64-bit limit: 18446744073709551615 is 2^64 - 1
    // and still fits, one more is refused and not wrapped round. Blanks at the ends and a single
    // plus sign are allowed; a sign alone, a fraction, a unit or a blank between digits is not.
    const struct {
        const char* fade;
        std::optional<Duration> expected;  // none: refused
    } cases[] = {
        {"250", Duration::from_millis(250)},
        {" 250 ", Duration::from_millis(250)},
        {"+250", Duration::from_millis(250)},
        {"0", Duration::from_millis(0)},
        {"18446744073709551615", Duration::from_millis(18446744073709551615u)},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"0.5", std::nullopt},
        {"250ms", std::nullopt},
        {" 250 ms", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"2 50", std::nullopt},
        {"++1", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string text = face_text(fmt::format("<show id='s' value='true' fade='{}'/>", c.fade));
        if (c.expected) {
            const ClockMetadata m = parsed(text);
            ASSERT_EQ(m.states.size(), 1u);
            EXPECT_EQ(m.states[0].fade, c.expected) << c.fade;
        } else {
            // The whole report is compared, so the refused fade must be its only error. The value
            // is quoted as written, blanks included, as with ' 250 ms'.
            EXPECT_EQ(error_of(text),
                      fmt::format("Errors in the clock metadata:\n<show id=\"s\">: fade must be a whole number of "
                                  "milliseconds, got '{}'",
                                  c.fade));
        }
    }
}

TEST(Declarations, EachAttributeErrorNamesItsDeclaration) {
    // Each row has one declaration and the start of its error line. XML keeps characters written
    // as references, so the tab, no-break space and ideographic space reach the reader unchanged,
    // and all three count as blank: the id is there but names nothing. An attribute in another
    // namespace, such as x:value, does not stand in for value. A rotate refuses a fade before
    // reading it, so 'nonsense' gets the same message as '100'.
    const struct {
        const char* declaration;
        const char* line;
    } cases[] = {
        // ids
        {"<show value='true'/>", "<show>: it needs id"},
        // The reader turns a tab in an attribute into a space.
        {"<show id=' \t ' value='true'/>", "<show id=\"   \">: it needs id"},
        {"<show id='&#9;&#xA0;&#x3000;' value='true'/>", "<show id=\"\t\u00A0\u3000\">: it needs id"},
        {"<rotate id='a b' value='0'/>", "<rotate id=\"a b\">: it moves one group, id names several"},
        {"<sprite id='a b' value='0' glyphs='g'/>", "<sprite id=\"a b\">: it moves one group, id names several"},
        // values
        {"<show id='s'/>", "<show id=\"s\">: it needs value"},
        {"<rotate xmlns:x='urn:x' id='r' x:value='0'/>", "<rotate id=\"r\">: it needs value"},
        {"<rotate id='r' value='$hours * 30'/>",
         "<rotate id=\"r\">: formula '$hours * 30' fails: unknown variable $hours"},
        {"<rotate id='r' value='(1'/>", "<rotate id=\"r\">: formula '(1' does not parse: "},
        {"<show id='s' value='1'/>", "<show id=\"s\">: value must be true or false, it is a number"},
        {"<show id='s' value='\"yes\"'/>", "<show id=\"s\">: value must be true or false, it is a text"},
        {"<fill id='f' value='true'/>", "<fill id=\"f\">: value must be a color, it is true or false"},
        {"<tint id='t' from='#000000' value='\"red\"'/>", "<tint id=\"t\">: value must be a color, it is a text"},
        {"<rotate id='r' value='\"abc\"'/>", "<rotate id=\"r\">: formula '\"abc\"' gives a text, not a number"},
        {"<sprite id='s' glyphs='g' value='#ff0000'/>",
         "<sprite id=\"s\">: formula '#ff0000' gives a color, not a number"},
        // from
        {"<tint id='t' value='#000000'/>",
         "<tint id=\"t\">: tint needs from, the color the parts are drawn in, as #rrggbb"},
        {"<tint id='t' from='#0f0' value='#000000'/>",
         "<tint id=\"t\">: tint needs from, the color the parts are drawn in, as #rrggbb"},
        // fades
        {"<rotate id='r' value='0' fade='100'/>", "<rotate id=\"r\">: <rotate> has no fade"},
        {"<rotate id='r' value='0' fade='nonsense'/>", "<rotate id=\"r\">: <rotate> has no fade"},
        {"<sprite id='s' value='0' glyphs='g' fade='300'/>", "<sprite id=\"s\">: fade needs at"},
        {"<sprite id='s' value='0' glyphs='g' fade='x' at='m'/>",
         "<sprite id=\"s\">: fade must be a whole number of milliseconds, got 'x'"},
        // glyphs
        {"<sprite id='s' value='0'/>", "<sprite id=\"s\">: glyphs, the prefix of the frames, is missing"},
        {"<sprite id='s' value='0' fade='1'/>", "<sprite id=\"s\">: glyphs, the prefix of the frames, is missing"},
        // centres
        {"<rotate id='r' value='0' center-x='12px' center-y='1'/>",
         "<rotate id=\"r\">: center-x must be a number, got '12px'"},
        {"<rotate id='r' value='0' center-x='1' center-y=' '/>",
         "<rotate id=\"r\">: center-y must be a number, got ' '"},
        {"<rotate id='r' value='0' center-x='1'/>", "<rotate id=\"r\">: center-x and center-y must be given together"},
        {"<rotate id='r' value='0' center-y='1'/>", "<rotate id=\"r\">: center-x and center-y must be given together"},
        // tags
        {"<Show id='s' value='true'/>", "<Show id=\"s\">: unknown tag"},
        {"<hour1 id='h' glyphs='g'/>", "<hour1 id=\"h\">: unknown tag"},
        {"<element id='e'/>",
         "<element id=\"e\">: the old format: the action is now the tag, such as <rotate id=\"...\" value=\"...\"/>, "
         "see docs/faces.md"},
        {"<text>12</text>",
         "<text>: <text> is no longer supported: show a number with <sprite> and a set of frames, see docs/faces.md"},
    };
    for (const auto& c : cases) {
        const std::string error = error_of(face_text(c.declaration));
        // The lines are compared by their start because a syntax error goes on with the parser's
        // own detail, which these rows leave open.
        const std::string head = "Errors in the clock metadata:\n";
        ASSERT_TRUE(error.starts_with(head)) << c.declaration << " gave " << error;
        EXPECT_TRUE(error.substr(head.size()).starts_with(c.line)) << c.declaration << " gave " << error;
        // No line break may follow the head's own, so one faulty declaration adds exactly one line
        // to the report.
        EXPECT_EQ(error.find('\n', head.size()), std::string::npos) << error;
    }
}

TEST(Declarations, TheFirstFailingCheckIsTheDeclarationsError) {
    // Each line fails several checks; the one that comes first in reading order is reported.
    const struct {
        // Together the rows fix the order of the checks: a missing or multiple id comes first, and
        // tint's from comes before its fade. For show the value is checked before the fade, for
        // rotate the refused fade before the value and the value before the centre, and for sprite
        // the glyphs before both value and fade. Moving a check changes which message the author
        // of a face sees.
        const char* declaration;
        const char* line;
    } cases[] = {
        {"<tint fade='x'/>", "<tint>: it needs id"},
        {"<tint id='t' fade='x'/>", "<tint id=\"t\">: tint needs from, the color the parts are drawn in, as #rrggbb"},
        {"<show id='s' value='1' fade='x'/>", "<show id=\"s\">: value must be true or false, it is a number"},
        {"<rotate id='a b' fade='1'/>", "<rotate id=\"a b\">: it moves one group, id names several"},
        {"<rotate id='r' fade='1'/>", "<rotate id=\"r\">: <rotate> has no fade"},
        {"<rotate id='r' center-x='x'/>", "<rotate id=\"r\">: it needs value"},
        {"<sprite id='s' value='true' fade='1'/>", "<sprite id=\"s\">: glyphs, the prefix of the frames, is missing"},
    };
    // Exact comparison is possible here, since none of these messages ends in parser detail.
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(face_text(c.declaration)), std::string("Errors in the clock metadata:\n") + c.line);
    }
}

TEST(ErrorReport, SizeThenBoundsThenDeclarationsInDocumentOrder) {
    // The face mixes good and bad declarations. The valid hour_hand must leave no trace in the
    // report, and reading must go on after each error so that the later ones are found too.
    const std::string text =
        face_text(Face{"<rotate id='hour_hand' value='0'/><rotate id='minute_hand'/><show value='true'/>"
                       "<digital-clock id='dc'><minute3 id='m'/><hour1 id='h1'/></digital-clock>",
                       "<rect id='frame' width='10' height='10'/>", "size='\"big\"' bounds='$hour'"});
    // Size and bounds lead although they are attributes of the enclosing element and not
    // declarations. A digital-clock gathers the errors of its parts on one line, separated by
    // commas and in the order of the parts, so minute3 comes before hour1.
    EXPECT_EQ(error_of(text),
              "Errors in the clock metadata:\n"
              "size: size '\"big\"' must give a number of percent, it gives a text\n"
              "bounds: '$hour' must not follow the time\n"
              "<rotate id=\"minute_hand\">: it needs value\n"
              "<show>: it needs id\n"
              "<digital-clock id=\"dc\">: <minute3 id=\"m\">: unknown part, <hour1 id=\"h1\">: glyphs, the prefix "
              "of the frames, is missing");
}

TEST(ErrorReport, TwoDescriptionsAreReadInDocumentOrder) {
    // Declarations of both count; size and bounds come from the first only.
    const std::string text =
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
        "<morvelant size='50'><show id='a' value='1'/></morvelant>"
        "<metadata><x:morvelant xmlns:x='urn:other' size='nope' bounds='nope'><show id='b' value='2'/>"
        "</x:morvelant></metadata></svg>";
    // The second description is found by its local name, although it has another namespace and
    // sits inside metadata. Its 'nope' values would both be errors if they were read, so a report
    // of just two lines shows that they are ignored.
    EXPECT_EQ(error_of(text),
              "Errors in the clock metadata:\n"
              "<show id=\"a\">: value must be true or false, it is a number\n"
              "<show id=\"b\">: value must be true or false, it is a number");

    // The places are swapped here: the description inside metadata now comes first and supplies
    // the size. Order in the document decides, not how deep an element lies.
    const ClockMetadata m = parsed(
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
        "<metadata><morvelant size='50'><show id='a' value='true'/></morvelant></metadata>"
        "<morvelant size='nope'><show id='b' value='false'/></morvelant></svg>");
    // The states of both descriptions are joined in one list, the first description's before the
    // second's.
    ASSERT_EQ(m.states.size(), 2u);
    EXPECT_EQ(m.states[1].ids, std::vector<std::string>{"b"});
    ASSERT_TRUE(m.size.has_value());
    EXPECT_EQ(m.size->text, "50");
}

TEST(ErrorReport, TheIdIsShownAsWrittenWithAllItsPieces) {
    // The entities are decoded before the id is split, which gives four names: a, "b", & and c.
    // The message shows the decoded text with its blanks, and does not escape the quotes again.
    const std::string text = face_text("<rotate id=' a &quot;b&quot; &amp; c ' value='0'/>");
    EXPECT_EQ(error_of(text),
              "Errors in the clock metadata:\n<rotate id=\" a \"b\" & c \">: it moves one group, id names several");
}

TEST(Size, IsTrimmedLosesOnePercentAndWarnsOutsideTenToHundred) {
    // Blanks at the ends go first, then one percent sign, and nothing is trimmed after that: '150
    // %' keeps the blank before the sign and is stored as '150 '. The range is judged by the value
    // at midnight, so '10 + $hour' gives 10 and passes without a warning. NaN lies in no range and
    // does warn, and a size out of range is kept as written, not replaced by the limit.
    const struct {
        const char* size;
        const char* kept;
        const char* warning;  // empty: none
    } cases[] = {
        {"90", "90", ""},
        {" 90% ", "90", ""},
        {"150 %", "150 ", "Size 150% at midnight is taken as the nearest of 10% and 100%"},
        {"5", "5", "Size 5% at midnight is taken as the nearest of 10% and 100%"},
        {"12.5", "12.5", ""},
        {"$s", "$s", ""},
        {"\"50\"", "\"50\"", ""},
        {"0.0 / 0.0", "0.0 / 0.0", "Size NaN% at midnight is taken as the nearest of 10% and 100%"},
        {"10 + $hour", "10 + $hour", ""},
    };
    for (const auto& c : cases) {
        // A new capture for each row keeps the warnings of one size from being counted for the
        // next.
        log::Capture capture(log::parse_filter("warn"));
        const ClockMetadata m =
            parsed(face_text(Face{"<option name='s' value='40'/>", "", fmt::format("size='{}'", c.size)}));
        ASSERT_TRUE(m.size.has_value()) << c.size;
        EXPECT_EQ(m.size->text, c.kept);
        const auto messages = capture.messages();
        if (*c.warning == '\0') {
            EXPECT_TRUE(messages.empty()) << c.size;
        } else {
            EXPECT_EQ(messages, std::vector<std::string>{c.warning});
        }
    }
}

TEST(Size, ErrorsComeBehindSize) {
    // Messages about the formula quote it after trimming, while those about the kind of result
    // quote the attribute as written, as ' #ffffff %' shows. Only one percent sign is taken off,
    // so '%%' leaves '%', which is then refused as a formula.
    const struct {
        const char* size;
        const char* line;
    } cases[] = {
        {"nope", "size: formula 'nope' fails: unknown name nope: variables are written with $, such as $hour"},
        {"(", "size: formula '(' does not parse: "},
        {"true", "size: size 'true' must give a number of percent, it gives true or false"},
        {" #ffffff %", "size: size ' #ffffff %' must give a number of percent, it gives a color"},
        {"%%", "size: formula '%' "},
    };
    for (const auto& c : cases) {
        // Blank drawing and declarations leave the size as the only possible source of an error.
        const std::string error = error_of(face_text(Face{"", "", fmt::format("size='{}'", c.size)}));
        EXPECT_TRUE(error.starts_with(std::string("Errors in the clock metadata:\n") + c.line))
            << c.size << " gave " << error;
    }
}

TEST(Bounds, NamesAnUntransformedRect) {
    // The group g is there for the error rows below: its id exists, but it is not a rect, which is
    // a different error from an id that is not found.
    const std::string body = "<rect id='frame' x='10' y='20' width='50' height='40'/><g id='g'/>";
    const ClockMetadata m = parsed(face_text(Face{"", body, "bounds='\"frame\"'"}));
    EXPECT_EQ(m.bounds, (BoundsRect{10, 20, 50, 40}));

    // An option has the same value at every time of day, so bounds may use it where it may not use
    // $hour.
    const ClockMetadata by_option = parsed(face_text(Face{"<option name='b' value='frame'/>", body, "bounds='$b'"}));
    EXPECT_EQ(by_option.bounds, (BoundsRect{10, 20, 50, 40}));

    // Following the time is judged by the variables a formula uses, not by its result: '$minute *
    // 0 + 1' is 1 at every minute and is still refused for using $minute. An id without quotes is
    // read as a name in the formula, so frame fails where "frame" works.
    const struct {
        const char* bounds;
        const char* line;
    } cases[] = {
        {"$hour", "bounds: '$hour' must not follow the time"},
        {"$minute * 0 + 1", "bounds: '$minute * 0 + 1' must not follow the time"},
        {"5", "bounds: '5' must give the id of a <rect>, it gives a number"},
        {"true", "bounds: 'true' must give the id of a <rect>, it gives true or false"},
        {"#ff0000", "bounds: '#ff0000' must give the id of a <rect>, it gives a color"},
        {"\"g\"", "bounds: bounds \"g\" must be a <rect>"},
        {"\"none\"", "bounds: bounds \"none\": there is no element with this id"},
        {"frame", "bounds: formula 'frame' fails: unknown name frame: variables are written with $, such as $hour"},
    };
    for (const auto& c : cases) {
        const std::string error = error_of(face_text(Face{"", body, fmt::format("bounds='{}'", c.bounds)}));
        EXPECT_EQ(error, std::string("Errors in the clock metadata:\n") + c.line) << c.bounds;
    }
}

TEST(Parse, XmlErrorsComeAloneWithoutTheHead) {
    // The empty text and the lone comment have no root element, the third has tags that do not
    // match, and the last is no markup at all. Without a document there are no declarations to
    // check, so the parser's message stands alone and the usual head is left out.
    for (const char* text : {"", "<!-- only a comment -->", "<svg><g></svg>", "not xml at all"}) {
        const std::string error = error_of(text);
        EXPECT_TRUE(error.starts_with("Failed to parse SVG: ")) << text << " gave " << error;
    }
}

}  // namespace
}  // namespace morvelant::core::metadata
