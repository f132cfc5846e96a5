#pragma once
// The settings dialog without a toolkit: the controls a face's option table gives, in
// creation (and Tab) order, with their places in logical units (1/96 inch), the first
// focus, what each button and Enter do, the colour chooser's record and what OK accepts.
// A view creates the controls in this order, reads them back and calls these rules.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/option.h"
#include "settings/settings.h"
#include "util/result.h"

namespace morvelant::windows::config_dialog {

using core::settings::OptionTable;
using core::settings::OptionValue;
using core::settings::Rgb;
using core::settings::Settings;

// Shows the dialog modally on the calling (main) thread and returns once it is closed:
// the toolkit's error, nothing when the user cancelled, or the new settings. The
// current settings are the stored ones. Implemented by the view the program links.
Result<std::optional<Settings>> show_settings_dialog(std::string_view face_name, std::string_view version_text,
                                                     std::string_view notice_text, OptionTable table,
                                                     const Settings& current);

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};
struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Logical units to pixels at `dpi` (96 is 1:1), to the nearest whole number with halves
// away from zero, as the Win32 view needs it. Toolkits that scale by themselves (wx on
// GTK) must not use this on top of their own scaling.
int scale_to_dpi(int logical, int dpi);
Rect scale_to_dpi(Rect logical, int dpi);

enum class ControlKind { Label, CheckBox, TextField, Button, DropDown };

// What a control shows or holds: the view's state, read back for accepting.
struct ControlState {
    std::string text;  // caption, or the text field's contents
    bool checked = false;
    std::optional<std::size_t> selected;  // drop-down lists
    friend bool operator==(const ControlState&, const ControlState&) = default;
};

struct Control {
    ControlKind kind;
    Rect bounds;                     // logical units, client coordinates
    ControlState initial;            // what the view creates it with
    std::vector<std::string> items;  // drop-down lists: the item texts
    bool takes_focus() const { return kind != ControlKind::Label; }
};

// Index into DialogModel::controls.
using ControlId = std::size_t;

struct CheckBoxRow {
    std::string_view name;
    ControlId check_box;
};
struct ColorRow {
    std::string_view name;
    Rgb default_color;
    ControlId label;
    ControlId field;
    ControlId choose;
    ControlId reset;  // "Default"
};
struct ChoiceRow {
    std::string_view name;
    ControlId label;
    ControlId list;
    std::vector<OptionValue> values;  // one per item, in list order
};
struct NumberRow {
    std::string_view name;
    std::int32_t min;
    std::int32_t max;
    ControlId label;
    ControlId field;
};
using Row = std::variant<CheckBoxRow, ColorRow, ChoiceRow, NumberRow>;

// The font every control uses: a face and a character height in logical units
// (negative: the height of the characters without internal leading, in pixels at 96 dpi).
struct FontSpec {
    std::string_view face;
    int height;
};

// The smallest sizes, in logical units, at which the toolkit draws each kind of control
// whole. Where one exceeds the layout's, the control grows and the others move down or
// right, keeping the gaps (a wider button widens the window); all zero gives the
// standard layout.
struct MinimumSizes {
    int label_height = 0;
    int check_box_height = 0;
    int text_field_height = 0;
    int drop_down_height = 0;
    int button_width = 0;
    int button_height = 0;
};

// The colour dialog's record, one per settings dialog: it opens on the colour last
// confirmed in this dialog (black at first), not on the row's colour, and keeps 16
// custom colours while the dialog lives. Nothing here is stored anywhere.
class ColorChooser {
public:
    static constexpr std::size_t CUSTOM_COUNT = 16;
    using CustomColors = std::array<Rgb, CUSTOM_COUNT>;

    Rgb initial_color() const { return last_; }
    const CustomColors& custom_colors() const { return custom_; }
    // The custom colours as the colour dialog left them, confirmed or not.
    void keep_custom_colors(const CustomColors& colors) { custom_ = colors; }
    // The user confirmed `chosen`: the next opening starts on it. Gives the field's text.
    std::string confirm(Rgb chosen);

private:
    Rgb last_{};
    CustomColors custom_{};
};

struct DialogModel {
    std::string title;
    Point position;  // on the screen, logical units
    Size client_size;
    FontSpec font;
    std::vector<Control> controls;         // creation order, which is the Tab order
    std::vector<Row> rows;                 // table order
    std::optional<ControlId> empty_label;  // only for a table without options
    ControlId version_label = 0;
    ControlId notice_label = 0;
    ControlId ok = 0;
    ControlId cancel = 0;
    ControlId initial_focus = 0;
    ColorChooser chooser;
};

DialogModel build_dialog(std::string_view face_name, std::string_view version_text, std::string_view notice_text,
                         OptionTable table, const Settings& current, const MinimumSizes& minimum = {});

// Places every control again for the toolkit's minimum sizes; the controls, their order
// and their states stay as they are.
void lay_out(DialogModel& model, const MinimumSizes& minimum);

// The states as built: a starting point for reading back or for tests.
std::vector<ControlState> initial_states(const DialogModel& model);

// What a pressed button asks for. `row` is an index into DialogModel::rows.
struct Accept {};
struct Cancel {};
struct ChooseColor {
    std::size_t row;
};
struct ResetColor {
    std::size_t row;
};
struct NoCommand {};
using Command = std::variant<NoCommand, Accept, Cancel, ChooseColor, ResetColor>;
Command command_for_button(const DialogModel& model, ControlId button);

// The text "Default" writes into a colour row's field.
std::string default_text(const ColorRow& row);

// What Enter does: a focused push button is pressed, an open drop-down list keeps the
// key to itself, and everywhere else Enter accepts like OK.
enum class EnterAction { PressFocusedButton, LeaveToDropDown, Accept };
EnterAction enter_action(std::optional<ControlKind> focused, bool drop_down_open);

// Where Tab (or Shift+Tab, `backwards`) moves the focus from `current`: the next (or
// previous) control that takes the focus, in creation order, wrapping round; from no
// focus, the first (or last) one.
ControlId next_focus(const DialogModel& model, std::optional<ControlId> current, bool backwards);

// A field that OK refused: shown in an error box (message as its text, the row's
// label text as its caption), after which `focus` gets the keyboard focus again.
struct AcceptError {
    std::string message;
    std::string caption;
    ControlId focus;
    friend bool operator==(const AcceptError&, const AcceptError&) = default;
};

// The settings OK gives for the controls' `states` (indexed like model.controls).
// Colours are checked before numbers, each in row order; the first bad field wins.
Result<Settings, AcceptError> accept_settings(const DialogModel& model, std::span<const ControlState> states);

}  // namespace morvelant::windows::config_dialog
