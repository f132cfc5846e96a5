// The dialog's model: the controls and places a table gives, focus, keys and buttons,
// the colour chooser's record and what OK accepts.

#include "config_dialog/config_dialog.h"

#include <gtest/gtest.h>

#include <array>

#include "main/builtin_face.h"

namespace morvelant::windows::config_dialog {

// gtest finds this by argument-dependent lookup when a comparison of Rects fails, so it stands
// outside the unnamed namespace below.
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace {

using core::settings::BooleanKind;
using core::settings::ChoiceItem;
using core::settings::ChoiceKind;
using core::settings::ColorKind;
using core::settings::NumberKind;
using core::settings::OptionDef;
using core::settings::TimeFormat;
using core::settings::TimeFormatKind;

// The built-in face's dialog. With no arguments it shows the defaults at the standard sizes; the
// tests index its controls by the order that the first layout test pins down.
DialogModel builtin(const Settings& current = {}, const MinimumSizes& minimum = {}) {
    return build_dialog(FACE_NAME, VERSION_TEXT, NOTICE_TEXT, BUILTIN_OPTIONS, current, minimum);
}
// Fixed name, version and notice, so that expected titles and footers such as "Test Settings" and
// "Version 1.0" do not depend on the built-in face.
DialogModel for_table(OptionTable table, const Settings& current = {}) {
    return build_dialog("Test", "1.0", "notice", table, current);
}

struct Expected {
    ControlKind kind;
    std::string text;
    Rect bounds;
};

// Compares kind, initial text and place of each control in creation order. The size check comes
// first because the loop indexes both lists; when it fails, only this helper returns and the
// calling test goes on. Drop-down lists are expected with an empty text, as their state is in
// `selected`.
void expect_controls(const DialogModel& model, const std::vector<Expected>& expected) {
    ASSERT_EQ(model.controls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(model.controls[i].kind, expected[i].kind) << "control " << i;
        EXPECT_EQ(model.controls[i].initial.text, expected[i].text) << "control " << i;
        EXPECT_EQ(model.controls[i].bounds, expected[i].bounds) << "control " << i << " " << expected[i].text;
    }
}

// Throws, and so fails the test, when the row does not exist or is of another kind.
const ColorRow& color_row(const DialogModel& model, std::size_t row) { return std::get<ColorRow>(model.rows.at(row)); }

constexpr auto L = ControlKind::Label;
constexpr auto T = ControlKind::TextField;
constexpr auto B = ControlKind::Button;
constexpr auto C = ControlKind::CheckBox;
constexpr auto D = ControlKind::DropDown;

// The heights add up from the top margin of 24: label 15, gap 4, field 23 and gap 7 make 49 a
// colour row, and a check box takes 17 + 7 = 24. Two of each end at 24 + 98 + 48 = 170, and
// another 24 puts the footer at 194. Its two labels of 15 and the bottom margin give the client
// height, 194 + 30 + 24 = 248. The control indices used in the later tests, such as 5 for the hand
// colour field and 8 for Seconds, come from this list.
TEST(DialogLayout, BuiltInTableGivesTwoColourRowsTwoCheckBoxesAndTheFooter) {
    const DialogModel m = builtin();
    EXPECT_EQ(m.title, "Zembrant Settings");
    EXPECT_EQ(m.position, (Point{300, 300}));
    EXPECT_EQ(m.client_size, (Size{380, 248}));
    EXPECT_EQ(m.font.face, "Segoe UI");
    EXPECT_EQ(m.font.height, -12);
    expect_controls(m, {
                           {L, "Background color:", {24, 24, 332, 15}},
                           {T, "#000000", {24, 43, 100, 23}},
                           {B, "Choose...", {131, 43, 75, 23}},
                           {B, "Default", {213, 43, 75, 23}},
                           {L, "Hand color:", {24, 73, 332, 15}},
                           {T, "#00ff00", {24, 92, 100, 23}},
                           {B, "Choose...", {131, 92, 75, 23}},
                           {B, "Default", {213, 92, 75, 23}},
                           {C, "Seconds", {24, 122, 332, 17}},
                           {C, "Glass", {24, 146, 332, 17}},
                           {L, "Version 2.10.0-4", {24, 194, 168, 15}},
                           {L, std::string(NOTICE_TEXT), {24, 209, 168, 15}},
                           {B, "OK", {199, 194, 75, 23}},
                           {B, "Cancel", {281, 194, 75, 23}},
                       });
    EXPECT_TRUE(m.controls[8].initial.checked);
    EXPECT_FALSE(m.controls[9].initial.checked);
    // The check box takes the focus although two colour rows come before it.
    EXPECT_EQ(m.initial_focus, 8u) << "Seconds";
    EXPECT_EQ(m.ok, 12u);
    EXPECT_EQ(m.cancel, 13u);
    ASSERT_EQ(m.rows.size(), 4u);
    EXPECT_EQ(color_row(m, 1).name, "color");
    EXPECT_EQ(color_row(m, 1).default_color, (Rgb{0, 255, 0}));
}

// A stored value counts only when its kind matches the option's. "color" and "glass" do match and
// replace their defaults, while the colour under "seconds" and the boolean under "backgroundcolor"
// are passed over.
TEST(DialogLayout, ShowsStoredValuesOfTheOptionsKindElseTheDefaults) {
    const Settings stored{{"color", OptionValue::color({255, 0, 0})},
                          {"glass", OptionValue::boolean(true)},
                          // Another kind under a name: the default shows.
                          {"seconds", OptionValue::color({1, 2, 3})},
                          {"backgroundcolor", OptionValue::boolean(true)}};
    const DialogModel m = builtin(stored);
    EXPECT_EQ(m.controls[1].initial.text, "#000000");
    EXPECT_EQ(m.controls[5].initial.text, "#ff0000");
    EXPECT_TRUE(m.controls[8].initial.checked);
    EXPECT_TRUE(m.controls[9].initial.checked);
}

// The note takes the place of the rows: 24 + 15 + 7 + 24 puts the footer at 70, and 70 + 30 + 24 =
// 124 is the client height. With no row to focus, OK gets the focus, and accepting gives an empty
// result rather than an error.
TEST(DialogLayout, EmptyTableShowsOnlyTheNoteAndTheFooter) {
    DialogModel m = for_table({});
    EXPECT_EQ(m.title, "Test Settings");
    expect_controls(m, {
                           {L, "This clock has no settings.", {24, 24, 332, 15}},
                           {L, "Version 1.0", {24, 70, 168, 15}},
                           {L, "notice", {24, 85, 168, 15}},
                           {B, "OK", {199, 70, 75, 23}},
                           {B, "Cancel", {281, 70, 75, 23}},
                       });
    EXPECT_EQ(m.client_size, (Size{380, 124}));
    EXPECT_EQ(m.initial_focus, m.ok);
    const auto r = accept_settings(m, initial_states(m));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->empty());
}

// Each item pairs the word that is stored with the text that the list shows.
constexpr std::array<ChoiceItem, 3> MODES{{{"off", "Off"}, {"schedule", "On a schedule"}, {"on", "Always on"}}};
const std::array<OptionDef, 3> MIXED{{
    {NumberKind{7, 0, 23}, "hour", "Hour"},
    {TimeFormatKind{TimeFormat::Auto}, "hours", "Hour format"},
    {ChoiceKind{"dim", MODES}, "mode", "Night mode"},
}};

// A list row is as tall as a colour row, so three rows of 49 end at 171 and the footer stands at
// 195. The number's label carries its range. Only "hours" is stored here, so the hour shows its
// default 7.
TEST(DialogLayout, NumberAndListRowsWithTheirItemsAndSelection) {
    const DialogModel m = for_table(MIXED, Settings{{"hours", OptionValue::time_format(TimeFormat::Hours24)}});
    expect_controls(m, {
                           {L, "Hour (0 to 23):", {24, 24, 332, 15}},
                           {T, "7", {24, 43, 100, 23}},
                           {L, "Hour format:", {24, 73, 332, 15}},
                           {D, "", {24, 92, 160, 23}},
                           {L, "Night mode:", {24, 122, 332, 15}},
                           {D, "", {24, 141, 160, 23}},
                           {L, "Version 1.0", {24, 195, 168, 15}},
                           {L, "notice", {24, 210, 168, 15}},
                           {B, "OK", {199, 195, 75, 23}},
                           {B, "Cancel", {281, 195, 75, 23}},
                       });
    EXPECT_EQ(m.client_size, (Size{380, 249}));
    EXPECT_EQ(m.controls[3].items, (std::vector<std::string>{"As in the system", "12-hour", "24-hour"}));
    // The stored 24-hour format is the third item, index 2; the first, "As in the system", stands
    // for Auto.
    EXPECT_EQ(m.controls[3].initial.selected, 2u);
    EXPECT_EQ(m.controls[5].items, (std::vector<std::string>{"Off", "On a schedule", "Always on"}));
    // The default word "dim" is not among the choices: nothing selected.
    EXPECT_EQ(m.controls[5].initial.selected, std::nullopt);
    // The number field at index 1 comes earlier but ranks below a list.
    EXPECT_EQ(m.initial_focus, 3u) << "the first drop-down list";
}

// "on" selects index 2, while "On" matches no stored word and leaves the list without a selection.
TEST(DialogLayout, ListSelectionFollowsTheStoredWordByteForByte) {
    EXPECT_EQ(for_table(MIXED, Settings{{"mode", OptionValue::choice("on")}}).controls[5].initial.selected, 2u);
    EXPECT_EQ(for_table(MIXED, Settings{{"mode", OptionValue::choice("On")}}).controls[5].initial.selected,
              std::nullopt);
    // A stored number outside 0 to 23 is still shown as it is; the range is enforced when the
    // dialog is accepted.
    EXPECT_EQ(for_table(MIXED, Settings{{"hour", OptionValue::number(-5)}}).controls[1].initial.text, "-5");
}

// The order of rows decides nothing between kinds. In the first table the colour row takes indices
// 0 to 3 and the number row 4 and 5, so the check box is 6. In the second the number row takes 0
// and 1, which makes Choose... index 4.
TEST(DialogLayout, FirstFocusPrefersCheckBoxThenChooseThenListThenNumberThenOk) {
    const std::array<OptionDef, 3> colors_then_box{{
        {ColorKind{{}}, "a", "A"},
        {NumberKind{0, 0, 9}, "n", "N"},
        {BooleanKind{false}, "b", "B"},
    }};
    const std::array<OptionDef, 2> number_then_color{{
        {NumberKind{0, 0, 9}, "n", "N"},
        {ColorKind{{}}, "a", "A"},
    }};
    const std::array<OptionDef, 1> number_only{{{NumberKind{0, 0, 9}, "n", "N"}}};
    EXPECT_EQ(for_table(colors_then_box).initial_focus, 6u);
    EXPECT_EQ(for_table(number_then_color).initial_focus, 4u) << "Choose... of the colour row";
    EXPECT_EQ(for_table(number_only).initial_focus, 1u);
}

TEST(DialogLayout, ScalesLogicalUnitsToTheDisplayRoundingHalvesAwayFromZero) {
    struct Case {
        int logical, dpi, pixels;
    };
    for (const Case c : {Case{24, 96, 24}, Case{24, 144, 36}, Case{15, 120, 19}, Case{2, 120, 3}, Case{1, 120, 1},
                         Case{-12, 120, -15}, Case{-2, 120, -3}, Case{-12, 144, -18}, Case{0, 192, 0},
                         Case{49, 168, 86}, Case{7, 72, 5}, Case{10, 72, 8}}) {
        EXPECT_EQ(scale_to_dpi(c.logical, c.dpi), c.pixels) << c.logical << " at " << c.dpi;
    }
    EXPECT_EQ(scale_to_dpi(Rect{131, 43, 75, 23}, 120), (Rect{164, 54, 94, 29}));
}

// Toolkits whose controls need more room: everything moves down or right, the gaps stay
// and no two controls overlap.
TEST(DialogLayout, MinimumSizesGrowControlsWithoutOverlap) {
    // Each minimum here exceeds the standard size, for example 34 against 23 for a text field, so
    // each one has a visible effect on the layout.
    const MinimumSizes gtk{.label_height = 17,
                           .check_box_height = 20,
                           .text_field_height = 34,
                           .drop_down_height = 30,
                           .button_width = 79,
                           .button_height = 34};
    // Covers the built-in table, the number and list rows, and the dialog without options.
    for (const DialogModel& m :
         {builtin({}, gtk), build_dialog("T", "1", "n", MIXED, {}, gtk), build_dialog("T", "1", "n", {}, {}, gtk)}) {
        for (std::size_t i = 0; i < m.controls.size(); ++i) {
            const Rect a = m.controls[i].bounds;
            // The margin of 24 must stay free on the right and at the bottom, even after the
            // controls have grown.
            EXPECT_LE(a.x + a.width, m.client_size.width - 24);
            EXPECT_LE(a.y + a.height, m.client_size.height - 24);
            for (std::size_t j = i + 1; j < m.controls.size(); ++j) {
                const Rect b = m.controls[j].bounds;
                // Two rectangles are apart when one ends at or before the start of the other on
                // either axis. Touching edges are allowed, as the two footer labels stand directly
                // under each other.
                const bool apart =
                    a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
                EXPECT_TRUE(apart) << "controls " << i << " and " << j << " of " << m.title;
            }
        }
    }
    const DialogModel m = builtin({}, gtk);
    // A colour row now takes 17 + 4 + 34 + 7 = 62, and its field starts 17 + 4 = 21 below the
    // row's top.
    EXPECT_EQ(m.controls[5].bounds, (Rect{24, 24 + 62 + 21, 100, 34}));       // hand colour field
    EXPECT_EQ(m.controls[6].bounds, (Rect{131, 24 + 62 + 21, 79, 34}));       // its Choose...
    // The wider Choose... pushes Default right by 79 + 7 = 86, so the gap of 7 stays.
    EXPECT_EQ(m.controls[7].bounds, (Rect{131 + 86, 24 + 62 + 21, 79, 34}));  // its Default
    // The window grew to 24 + 168 + 7 + 79 + 7 + 79 + 24 = 388 to hold the footer, and the check
    // box fills it between the margins: 388 - 48 = 340.
    EXPECT_EQ(m.controls[8].bounds, (Rect{24, 24 + 2 * 62, 340, 20}));        // Seconds
    // Two colour rows, two check boxes of 20 + 7 = 27 each and the extra space of 24: the footer
    // starts at 226.
    const int footer_y = 24 + 2 * 62 + 2 * 27 + 24;
    EXPECT_EQ(m.controls[12].bounds, (Rect{388 - 24 - 79 - 7 - 79, footer_y, 79, 34}));  // OK
    EXPECT_EQ(m.controls[13].bounds, (Rect{388 - 24 - 79, footer_y, 79, 34}));           // Cancel
    EXPECT_EQ(m.client_size, (Size{388, footer_y + 34 + 24}));

    // Placing again with no minimums gives the standard layout back.
    DialogModel again = m;
    // lay_out works in place, so places and window size left from the larger layout must not leak
    // into the new one.
    lay_out(again, {});
    EXPECT_EQ(again.controls[5].bounds, (Rect{24, 92, 100, 23}));
    EXPECT_EQ(again.client_size, (Size{380, 248}));
}

// Buttons are named by control index, but the commands carry a row index: control 6 is Choose...
// of row 1 and control 3 is Default of row 0. A control that is no button, such as check box 8,
// gives no command.
TEST(DialogCommands, ButtonsAndEnter) {
    const DialogModel m = builtin();
    EXPECT_TRUE(std::holds_alternative<Accept>(command_for_button(m, m.ok)));
    EXPECT_TRUE(std::holds_alternative<Cancel>(command_for_button(m, m.cancel)));
    const auto choose = command_for_button(m, 6);
    ASSERT_TRUE(std::holds_alternative<ChooseColor>(choose));
    EXPECT_EQ(std::get<ChooseColor>(choose).row, 1u);
    const auto reset = command_for_button(m, 3);
    ASSERT_TRUE(std::holds_alternative<ResetColor>(reset));
    EXPECT_EQ(std::get<ResetColor>(reset).row, 0u);
    EXPECT_TRUE(std::holds_alternative<NoCommand>(command_for_button(m, 8)));
    EXPECT_EQ(default_text(color_row(m, 1)), "#00ff00");
    EXPECT_EQ(default_text(color_row(m, 0)), "#000000");

    // Tab: creation order without the labels, wrapping round.
    EXPECT_EQ(next_focus(m, 8, false), 9u);
    // Labels 10 and 11 are passed over.
    EXPECT_EQ(next_focus(m, 9, false), 12u);
    EXPECT_EQ(next_focus(m, 13, false), 1u);
    EXPECT_EQ(next_focus(m, 1, true), 13u);
    EXPECT_EQ(next_focus(m, 5, true), 3u);
    // With nothing focused, going forward starts at the first control that takes focus and going
    // back at the last one.
    EXPECT_EQ(next_focus(m, std::nullopt, false), 1u);
    EXPECT_EQ(next_focus(m, std::nullopt, true), 13u);

    EXPECT_EQ(enter_action(ControlKind::TextField, false), EnterAction::Accept);
    EXPECT_EQ(enter_action(ControlKind::CheckBox, false), EnterAction::Accept);
    EXPECT_EQ(enter_action(std::nullopt, false), EnterAction::Accept);
    EXPECT_EQ(enter_action(ControlKind::Button, false), EnterAction::PressFocusedButton);
    // For a list the flag decides: when true, Enter is left to the list; when false, it accepts
    // the dialog like the other fields.
    EXPECT_EQ(enter_action(ControlKind::DropDown, true), EnterAction::LeaveToDropDown);
    EXPECT_EQ(enter_action(ControlKind::DropDown, false), EnterAction::Accept);
}

// One chooser record serves the whole dialog, not one per row. confirm both returns the text for
// the field and moves the colour on which the next chooser opens; keep_custom_colors changes the
// custom colours alone.
TEST(DialogColorChooser, OpensOnTheLastConfirmedColourAndKeepsCustomColours) {
    DialogModel m = builtin();
    EXPECT_EQ(m.chooser.initial_color(), (Rgb{0, 0, 0}));
    for (const Rgb c : m.chooser.custom_colors()) EXPECT_EQ(c, (Rgb{0, 0, 0}));

    EXPECT_EQ(m.chooser.confirm(Rgb{0, 0, 255}), "#0000ff");
    EXPECT_EQ(m.chooser.initial_color(), (Rgb{0, 0, 255})) << "the other row's chooser opens on blue";

    ColorChooser::CustomColors custom{};
    custom[3] = Rgb{10, 20, 30};
    m.chooser.keep_custom_colors(custom);
    EXPECT_EQ(m.chooser.custom_colors()[3], (Rgb{10, 20, 30}));
    EXPECT_EQ(m.chooser.initial_color(), (Rgb{0, 0, 255})) << "custom colours alone move nothing";

    // A new dialog starts afresh.
    EXPECT_EQ(builtin().chooser.initial_color(), (Rgb{0, 0, 0}));
    EXPECT_EQ(builtin().chooser.custom_colors()[3], (Rgb{0, 0, 0}));
}

// One case: the texts typed into the two colour fields and what OK then gives.
struct ColorCase {
    std::string background;
    std::string hand;
    // Empty when the result must not hold this colour at all. Refused cases leave both results
    // empty, as the loop does not look at them.
    std::optional<Rgb> background_result;
    std::optional<Rgb> hand_result;
    std::optional<std::string> error_caption;  // refused: captioned so, focus in its field
};

// A colour equal to its default is left out of the result, and so is an empty field. The
// comparison is by colour, not by text, so "#00FF00" still counts as the default "#00ff00".
TEST(DialogAccept, ColourFields) {
    const std::string bad = "Enter the color as #rrggbb, for example #202020.";
    const std::vector<ColorCase> cases{
        {"#000000", "#00ff00", {}, {}, {}},              // untouched first run
        {"#000000", "#00FF00", {}, {}, {}},              // the default in upper case
        {"#000000", "#ff0000", {}, Rgb{255, 0, 0}, {}},  //
        {"  ##FF0000\t", "", Rgb{255, 0, 0}, {}, {}},    // trimmed, any number of "#"; emptied: left out
        {"#202020", "   ", Rgb{32, 32, 32}, {}, {}},     // only spaces: left out
        {"#000000", "0f0", {}, {}, "Hand color:"},
        {"#00ff00ff", "#00fg00", {}, {}, "Background color:"},  // the first bad row wins
        {"# 000000", "#00ff00", {}, {}, "Background color:"},
    };
    for (const ColorCase& c : cases) {
        // A fresh model for each case, so no text from an earlier case remains.
        const DialogModel m = builtin();
        auto states = initial_states(m);
        states[1].text = c.background;
        states[5].text = c.hand;
        const auto r = accept_settings(m, states);
        const std::string what = c.background + " / " + c.hand;
        if (c.error_caption) {
            ASSERT_FALSE(r.ok()) << what;
            EXPECT_EQ(r.error().message, bad) << what;
            EXPECT_EQ(r.error().caption, *c.error_caption) << what;
            // The caption is the label of the refused row and the focus its text field, not its
            // button.
            EXPECT_EQ(r.error().focus, *c.error_caption == "Hand color:" ? 5u : 1u) << what;
            continue;
        }
        ASSERT_TRUE(r.ok()) << what;
        EXPECT_EQ(r->get_color("backgroundcolor"), c.background_result) << what;
        EXPECT_EQ(r->get_color("color"), c.hand_result) << what;
        EXPECT_EQ(r->get_boolean("seconds"), true) << what;
        EXPECT_EQ(r->get_boolean("glass"), false) << what;
        // The two check boxes are always stored, and each colour that differs from its default
        // adds one: "#202020" with a blank hand colour gives 3. This also rules out entries under
        // unexpected names.
        EXPECT_EQ(r->size(), 2u + c.background_result.has_value() + c.hand_result.has_value()) << what;
    }
}

// Unlike colours, check boxes are stored whatever their default is. The stored red was never
// touched here, yet it stays in the result because the field shows it and it differs from the
// default green.
TEST(DialogAccept, CheckBoxesAlwaysGiveTheirState) {
    const DialogModel m = builtin(Settings{{"color", OptionValue::color({255, 0, 0})}});
    auto states = initial_states(m);
    states[8].checked = false;
    states[9].checked = true;
    const auto r = accept_settings(m, states);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (Settings{{"seconds", OptionValue::boolean(false)},
                            {"glass", OptionValue::boolean(true)},
                            {"color", OptionValue::color({255, 0, 0})}}));
}

// Surrounding spaces, a plus sign and leading zeros are accepted. Inner spaces, fractions, an
// empty field and numbers outside 0 to 23 are refused, and so is 99999999999, which does not fit
// 32 bits. The default 7 is stored when entered, unlike a default colour.
TEST(DialogAccept, NumberFields) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> number;
    };
    for (const Case& c : {Case{"0", 0}, Case{"23", 23}, Case{" +7 ", 7}, Case{"007", 7}, Case{"24", {}}, Case{"-1", {}},
                          Case{"", {}}, Case{"1 0", {}}, Case{"7.0", {}}, Case{"99999999999", {}}}) {
        const DialogModel m = for_table(MIXED);
        auto states = initial_states(m);
        states[1].text = c.text;
        const auto r = accept_settings(m, states);
        if (c.number) {
            ASSERT_TRUE(r.ok()) << c.text;
            EXPECT_EQ(r->get_number("hour"), c.number) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), (AcceptError{"Enter a whole number from 0 to 23.", "Hour (0 to 23):", 1})) << c.text;
        }
    }
}

// A list gives the word of the selected item, not its shown text: index 1 of the modes is
// "schedule", not "On a schedule". An untouched time format is stored even at its default Auto.
TEST(DialogAccept, ListsGiveTheSelectedValueOrNothing) {
    const DialogModel m = for_table(MIXED);
    auto states = initial_states(m);
    auto r = accept_settings(m, states);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (Settings{{"hour", OptionValue::number(7)}, {"hours", OptionValue::time_format(TimeFormat::Auto)}}))
        << "the mode's default is no item: left out";
    states[3].selected = 1;
    states[5].selected = 1;
    r = accept_settings(m, states);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->get_time_format("hours"), TimeFormat::Hours12);
    EXPECT_EQ(r->get_choice("mode"), "schedule");
}

// Both rows are wrong at first, since 11 exceeds 10 and "red" is no #rrggbb. The colour is
// reported although its row comes second; once it is corrected, the number that is still wrong is
// reported.
TEST(DialogAccept, ColoursAreCheckedBeforeNumbersWhateverTheRowOrder) {
    const std::array<OptionDef, 2> table{{
        {NumberKind{5, -10, 10}, "n", "Steps"},
        {ColorKind{{}}, "c", "Tint"},
    }};
    const DialogModel m = for_table(table);
    auto states = initial_states(m);
    states[1].text = "11";
    states[3].text = "red";
    auto r = accept_settings(m, states);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().caption, "Tint:");
    EXPECT_EQ(r.error().focus, 3u);

    states[3].text = "#102030";
    r = accept_settings(m, states);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), (AcceptError{"Enter a whole number from -10 to 10.", "Steps (-10 to 10):", 1}));
}

}  // namespace
}  // namespace morvelant::windows::config_dialog
