/*
 * Turns a table of options into a toolkit-free dialog model, and the states a view reads back into
 * settings. build_dialog appends the controls and one row per option, picks the first focus and
 * then has lay_out give every control its place. Rows refer to controls by index, and the view
 * uses the same indexes for its own controls, so the order of creation ties everything together.
 * After that the view asks command_for_button, enter_action and next_focus what an input means,
 * and accept_settings what OK yields; none of these changes the model.
 */
#include "config_dialog/config_dialog.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "util/text.h"

namespace morvelant::windows::config_dialog {

namespace {

using core::settings::BooleanKind;
using core::settings::ChoiceKind;
using core::settings::ColorKind;
using core::settings::NumberKind;
using core::settings::OptionDef;
using core::settings::TimeFormat;
using core::settings::TimeFormatKind;

// Joins several lambdas into one visitor, so std::visit picks the branch by the type held. With no
// catch-all branch, a new kind of option or row fails to compile until it is handled. The guide
// below lets the types be deduced from the braces.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The standard layout, logical units.
constexpr int MARGIN = 24;
constexpr int LABEL_HEIGHT = 15;
constexpr int LABEL_GAP = 4;  // label bottom to field top
constexpr int CHECK_BOX_HEIGHT = 17;
constexpr int FIELD_HEIGHT = 23;
constexpr int ROW_GAP = 7;  // between one row's lowest control and the next row
constexpr int FIELD_WIDTH = 100;
constexpr int LIST_WIDTH = 160;
constexpr int BUTTON_WIDTH = 75;
constexpr int BUTTON_GAP = 7;  // between side-by-side controls
constexpr int FOOTER_GAP = 24;
// What is left of the standard width: 380 - 2 * 24 - 2 * (7 + 75) = 168.
constexpr int FOOTER_LABEL_WIDTH = 168;
constexpr int CLIENT_WIDTH = 380;

constexpr std::string_view NO_SETTINGS_TEXT = "This clock has no settings.";
constexpr std::string_view COLOR_MESSAGE = "Enter the color as #rrggbb, for example #202020.";

struct Sizes {
    int label, check_box, field, color_field, list, button, button_width;
};

// Each size is the larger of the layout's and the toolkit's, so a minimum can only enlarge a
// control and zero leaves the standard size.
Sizes sizes_for(const MinimumSizes& m) {
    return Sizes{
        .label = std::max(LABEL_HEIGHT, m.label_height),
        .check_box = std::max(CHECK_BOX_HEIGHT, m.check_box_height),
        .field = std::max(FIELD_HEIGHT, m.text_field_height),
        // A colour row's field and its two buttons share one line and one height.
        .color_field = std::max({FIELD_HEIGHT, m.text_field_height, m.button_height}),
        .list = std::max(FIELD_HEIGHT, m.drop_down_height),
        .button = std::max(FIELD_HEIGHT, m.button_height),
        .button_width = std::max(BUTTON_WIDTH, m.button_width),
    };
}

// The index returned stays valid because controls are only ever appended; a reference into the
// vector may not survive the next call. The bounds stay empty until lay_out runs.
ControlId add(DialogModel& model, ControlKind kind, std::string text) {
    model.controls.push_back(Control{kind, Rect{}, ControlState{std::move(text), false, std::nullopt}, {}});
    return model.controls.size() - 1;
}

std::string time_format_label(TimeFormat f) {
    switch (f) {
    case TimeFormat::Auto: return "As in the system";
    case TimeFormat::Hours12: return "12-hour";
    case TimeFormat::Hours24: return "24-hour";
    }
    return {};
}

// Shared by the time format and choice rows. Items and values must run in parallel, since the
// selected index is later used to look up the value.
ChoiceRow add_list(DialogModel& model, const OptionDef& def, std::vector<std::string> items,
                   std::vector<OptionValue> values, const OptionValue& current) {
    ChoiceRow row{def.name, add(model, ControlKind::Label, fmt::format("{}:", def.label)), 0, std::move(values)};
    row.list = add(model, ControlKind::DropDown, {});
    // Taken only after the last add for this row, because adding may move the vector's elements.
    Control& list = model.controls[row.list];
    list.items = std::move(items);
    // A current value that is not among the choices leaves the list without a selection, and
    // accept_settings then leaves the option out unless the user picks an item.
    const auto match = std::find(row.values.begin(), row.values.end(), current);
    if (match != row.values.end()) list.initial.selected = static_cast<std::size_t>(match - row.values.begin());
    return row;
}

// Creates the controls of one option, showing the stored value or else the option's default. The
// order of the add calls is the Tab order, so moving one changes how the keyboard walks the row.
Row add_row(DialogModel& model, const OptionDef& def, const Settings& current) {
    return std::visit(
        Overloaded{
            [&](const BooleanKind& k) -> Row {
                CheckBoxRow row{def.name, add(model, ControlKind::CheckBox, std::string(def.label))};
                model.controls[row.check_box].initial.checked = current.get_boolean(def.name).value_or(k.default_value);
                return row;
            },
            [&](const ColorKind& k) -> Row {
                // The zeros are placeholders for control indexes, each filled in as its control is
                // created below.
                ColorRow row{def.name, k.default_value, 0, 0, 0, 0};
                row.label = add(model, ControlKind::Label, fmt::format("{}:", def.label));
                row.field =
                    add(model, ControlKind::TextField,
                        core::settings::format_hex_color(current.get_color(def.name).value_or(k.default_value)));
                row.choose = add(model, ControlKind::Button, "Choose...");
                row.reset = add(model, ControlKind::Button, "Default");
                return row;
            },
            [&](const TimeFormatKind& k) -> Row {
                std::vector<std::string> items;
                std::vector<OptionValue> values;
                // Texts and values are pushed in the same round, so position 0 is Auto, 1 is
                // 12-hour and 2 is 24-hour in both lists.
                for (TimeFormat f : {TimeFormat::Auto, TimeFormat::Hours12, TimeFormat::Hours24}) {
                    items.push_back(time_format_label(f));
                    values.push_back(OptionValue::time_format(f));
                }
                const auto value =
                    OptionValue::time_format(current.get_time_format(def.name).value_or(k.default_value));
                return add_list(model, def, std::move(items), std::move(values), value);
            },
            [&](const ChoiceKind& k) -> Row {
                std::vector<std::string> items;
                std::vector<OptionValue> values;
                for (const auto& choice : k.choices) {
                    items.emplace_back(choice.label);
                    values.push_back(OptionValue::choice(std::string(choice.value)));
                }
                const auto value =
                    OptionValue::choice(std::string(current.get_choice(def.name).value_or(k.default_value)));
                return add_list(model, def, std::move(items), std::move(values), value);
            },
            [&](const NumberKind& k) -> Row {
                // The range is copied into the row so that accept_settings can check against it
                // without the option table.
                NumberRow row{def.name, k.min, k.max, 0, 0};
                row.label = add(model, ControlKind::Label, fmt::format("{} ({} to {}):", def.label, k.min, k.max));
                row.field = add(model, ControlKind::TextField,
                                fmt::format("{}", current.get_number(def.name).value_or(k.default_value)));
                return row;
            },
        },
        def.kind);
}

// The kind of row counts before its position: a check box in the last row wins over a colour row
// at the top. A colour row offers its "Choose..." button rather than its text field, and a dialog
// without rows starts on OK.
ControlId first_focus(const DialogModel& model) {
    for (const auto& row : model.rows) {
        if (const auto* r = std::get_if<CheckBoxRow>(&row)) return r->check_box;
    }
    for (const auto& row : model.rows) {
        if (const auto* r = std::get_if<ColorRow>(&row)) return r->choose;
    }
    for (const auto& row : model.rows) {
        if (const auto* r = std::get_if<ChoiceRow>(&row)) return r->list;
    }
    for (const auto& row : model.rows) {
        if (const auto* r = std::get_if<NumberRow>(&row)) return r->field;
    }
    return model.ok;
}

}  // namespace

// Rounds logical * dpi / 96 in whole numbers. 12 at 100 dpi is 12.5, and (1200 * 2 + 96) / 192
// gives 13. The sign is put back afterwards, since division truncates towards zero, so -12 gives
// -13. The product is formed in long long, where two ints cannot overflow.
int scale_to_dpi(int logical, int dpi) {
    const long long n = static_cast<long long>(logical) * dpi;
    const long long magnitude = (std::llabs(n) * 2 + 96) / 192;
    return static_cast<int>(n < 0 ? -magnitude : magnitude);
}

// Position and size are rounded separately, so a right edge can differ by a pixel from the scaled
// edge: at 144 dpi, x 1 and width 1 become 2 and 2, ending at 4, while the edge 2 alone scales to
// 3.
Rect scale_to_dpi(Rect r, int dpi) {
    return Rect{scale_to_dpi(r.x, dpi), scale_to_dpi(r.y, dpi), scale_to_dpi(r.width, dpi),
                scale_to_dpi(r.height, dpi)};
}

std::string ColorChooser::confirm(Rgb chosen) {
    last_ = chosen;
    return core::settings::format_hex_color(chosen);
}

DialogModel build_dialog(std::string_view face_name, std::string_view version_text, std::string_view notice_text,
                         OptionTable table, const Settings& current, const MinimumSizes& minimum) {
    DialogModel model;
    model.title = fmt::format("{} Settings", face_name);
    model.position = Point{300, 300};
    // 12 pixels at 96 dpi is 9 points.
    model.font = FontSpec{"Segoe UI", -12};
    // Rows hold the option's name as a view, not a copy, so the text behind the table's names has
    // to outlive the model.
    for (const OptionDef& def : table) model.rows.push_back(add_row(model, def, current));
    if (table.empty()) model.empty_label = add(model, ControlKind::Label, std::string(NO_SETTINGS_TEXT));
    model.version_label = add(model, ControlKind::Label, fmt::format("Version {}", version_text));
    model.notice_label = add(model, ControlKind::Label, std::string(notice_text));
    model.ok = add(model, ControlKind::Button, "OK");
    model.cancel = add(model, ControlKind::Button, "Cancel");
    // Has to follow the creation of OK, which is the fallback when there are no rows.
    model.initial_focus = first_focus(model);
    lay_out(model, minimum);
    return model;
}

// Walks down the rows with one running y, then hangs the footer below them. It writes only bounds
// and the client size, so it can be run again with other minimum sizes.
void lay_out(DialogModel& model, const MinimumSizes& minimum) {
    const Sizes h = sizes_for(minimum);
    // The footer's labels and two buttons set the width: 380 with the standard buttons.
    const int client_width =
        std::max(CLIENT_WIDTH, 2 * MARGIN + FOOTER_LABEL_WIDTH + 2 * (BUTTON_GAP + h.button_width));
    const int row_width = client_width - 2 * MARGIN;
    const int choose_x = MARGIN + FIELD_WIDTH + BUTTON_GAP;
    const int default_x = choose_x + h.button_width + BUTTON_GAP;
    const int cancel_x = client_width - MARGIN - h.button_width;
    // With standard buttons Cancel starts at 281 and OK at 199, which is exactly one button gap
    // after the footer labels end at 192.
    const int ok_x = cancel_x - BUTTON_GAP - h.button_width;
    auto place = [&](ControlId id, int x, int y, int width, int height) {
        model.controls[id].bounds = Rect{x, y, width, height};
    };
    // A labelled row: the label on top, its field (and buttons) below; gives the field's y
    // and moves `y` past the row.
    auto labelled = [&](int& y, ControlId label, int field_height) {
        place(label, MARGIN, y, row_width, h.label);
        // Standard sizes from y = 24: the label ends at 39, the field starts at 43 and ends at 66,
        // and the next row starts at 73.
        const int field_y = y + h.label + LABEL_GAP;
        y = field_y + field_height + ROW_GAP;
        return field_y;
    };

    int y = MARGIN;
    for (const Row& row : model.rows) {
        std::visit(
            Overloaded{
                [&](const CheckBoxRow& r) {
                    place(r.check_box, MARGIN, y, row_width, h.check_box);
                    y += h.check_box + ROW_GAP;
                },
                [&](const ColorRow& r) {
                    const int field_y = labelled(y, r.label, h.color_field);
                    place(r.field, MARGIN, field_y, FIELD_WIDTH, h.color_field);
                    place(r.choose, choose_x, field_y, h.button_width, h.color_field);
                    place(r.reset, default_x, field_y, h.button_width, h.color_field);
                },
                [&](const ChoiceRow& r) { place(r.list, MARGIN, labelled(y, r.label, h.list), LIST_WIDTH, h.list); },
                [&](const NumberRow& r) {
                    place(r.field, MARGIN, labelled(y, r.label, h.field), FIELD_WIDTH, h.field);
                },
            },
            row);
    }
    if (model.empty_label) {
        place(*model.empty_label, MARGIN, MARGIN, row_width, h.label);
        // There are no rows in this case, so y still stands at the top margin and is moved past
        // the one label here.
        y = MARGIN + h.label + ROW_GAP;
    }

    // y already includes the gap after the last row, so the footer starts 7 + 24 = 31 units below
    // the last control.
    const int footer_y = y + FOOTER_GAP;
    place(model.version_label, MARGIN, footer_y, FOOTER_LABEL_WIDTH, h.label);
    place(model.notice_label, MARGIN, footer_y + h.label, FOOTER_LABEL_WIDTH, h.label);
    place(model.ok, ok_x, footer_y, h.button_width, h.button);
    place(model.cancel, cancel_x, footer_y, h.button_width, h.button);
    // The two stacked labels usually decide the footer's height: 30 against a button's 23. A
    // dialog with one check box has its footer at 72 and is 72 + 30 + 24 = 126 high.
    model.client_size = Size{client_width, footer_y + std::max(2 * h.label, h.button) + FOOTER_GAP};
}

std::vector<ControlState> initial_states(const DialogModel& model) {
    std::vector<ControlState> states;
    states.reserve(model.controls.size());
    for (const Control& c : model.controls) states.push_back(c.initial);
    return states;
}

// Accepts the index of any control. Check boxes report clicks the same way buttons do in the Win32
// view, and they end up as NoCommand.
Command command_for_button(const DialogModel& model, ControlId button) {
    if (button == model.ok) return Accept{};
    if (button == model.cancel) return Cancel{};
    for (std::size_t i = 0; i < model.rows.size(); ++i) {
        if (const auto* r = std::get_if<ColorRow>(&model.rows[i])) {
            if (button == r->choose) return ChooseColor{i};
            if (button == r->reset) return ResetColor{i};
        }
    }
    return NoCommand{};
}

std::string default_text(const ColorRow& row) { return core::settings::format_hex_color(row.default_color); }

// The open list is asked about first, so it keeps Enter whatever has the focus. No focus at all
// compares unequal to Button and therefore accepts.
EnterAction enter_action(std::optional<ControlKind> focused, bool drop_down_open) {
    if (drop_down_open) return EnterAction::LeaveToDropDown;
    if (focused == ControlKind::Button) return EnterAction::PressFocusedButton;
    return EnterAction::Accept;
}

ControlId next_focus(const DialogModel& model, std::optional<ControlId> current, bool backwards) {
    const std::size_t count = model.controls.size();
    // Without a valid current control the search starts one step before the wanted end: forwards
    // from the last index, so that the first step lands on 0, and backwards from 0, so that it
    // lands on the last.
    std::size_t at = current && *current < count ? *current : (backwards ? 0 : count - 1);
    for (std::size_t step = 0; step < count; ++step) {
        // The count is added before subtracting because the index is unsigned: from 0 of 5, (0 + 5
        // - 1) % 5 is 4. After count steps the search is back at its start, so a sole focusable
        // control keeps the focus.
        at = backwards ? (at + count - 1) % count : (at + 1) % count;
        if (model.controls[at].takes_focus()) return at;
    }
    return model.ok;
}

// Goes over the rows once per kind instead of once in all, which fixes which bad field is reported
// first: a bad colour is named even when a bad number stands above it. A refusal returns at once
// and drops everything gathered so far.
Result<Settings, AcceptError> accept_settings(const DialogModel& model, std::span<const ControlState> states) {
    assert(states.size() == model.controls.size());
    auto state = [&](ControlId id) -> const ControlState& {
        // Where assert is compiled out, a list of states that is too short falls back to what the
        // control was built with.
        return id < states.size() ? states[id] : model.controls[id].initial;
    };
    auto refuse = [&](std::string message, ControlId label, ControlId field) {
        return Err{AcceptError{std::move(message), model.controls[label].initial.text, field}};
    };

    // Starts from a fresh Settings, not from the ones the dialog opened with, so an option that no
    // pass sets is not carried over.
    Settings result;
    for (const Row& row : model.rows) {
        if (const auto* r = std::get_if<CheckBoxRow>(&row)) {
            // Stored even when it equals the default, unlike a colour.
            result.set(std::string(r->name), OptionValue::boolean(state(r->check_box).checked));
        }
    }
    for (const Row& row : model.rows) {
        const auto* r = std::get_if<ColorRow>(&row);
        if (r == nullptr) continue;
        const std::string_view text = text::trim(state(r->field).text);
        // Empty, or the default: left out, so the stored value goes and the default applies.
        if (text.empty()) continue;
        const auto color = core::settings::parse_hex_color(text);
        if (!color) return refuse(std::string(COLOR_MESSAGE), r->label, r->field);
        // Compared as parsed colours rather than as text.
        if (*color != r->default_color) result.set(std::string(r->name), OptionValue::color(*color));
    }
    for (const Row& row : model.rows) {
        const auto* r = std::get_if<ChoiceRow>(&row);
        if (r == nullptr) continue;
        const auto selected = state(r->list).selected;
        // No selection, or one beyond the values, leaves the option out instead of failing; lists
        // never refuse OK.
        if (selected && *selected < r->values.size()) result.set(std::string(r->name), r->values[*selected]);
    }
    for (const Row& row : model.rows) {
        const auto* r = std::get_if<NumberRow>(&row);
        if (r == nullptr) continue;
        const auto number = core::settings::parse_int(state(r->field).text);
        // The test for a missing number has to come first, as the others read its value. Both
        // limits are allowed values: with 1 to 9, 1 and 9 pass while 0 and 10 are refused.
        if (!number || *number < r->min || *number > r->max) {
            return refuse(fmt::format("Enter a whole number from {} to {}.", r->min, r->max), r->label, r->field);
        }
        result.set(std::string(r->name), OptionValue::number(*number));
    }
    return result;
}

}  // namespace morvelant::windows::config_dialog
