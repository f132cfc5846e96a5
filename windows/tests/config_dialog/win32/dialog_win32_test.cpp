// The real Win32 dialog, driven in-process: a thread timer runs each step of a script
// inside whichever modal loop is running (the dialog's own, a message box's or the colour
// dialog's), posting clicks and keys to the controls and answering the system's dialogs
// found among this thread's windows. A step that waits for something is asked again at
// the next tick; a script that stops moving closes the dialog and fails, and a watchdog
// ends the process should even that not help.

#include "config_dialog/win32/dialog_win32.h"

#include <windows.h>

#include <colordlg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "../hard_watchdog.h"
#include "main/builtin_face.h"
#include "util/windows_text.h"

namespace morvelant::windows::config_dialog {
namespace {

using namespace win32;

// The built-in table's controls, in creation order.
constexpr ControlId BACKGROUND_FIELD = 1;
constexpr ControlId BACKGROUND_CHOOSE = 2;
constexpr ControlId HAND_LABEL = 4;
constexpr ControlId HAND_FIELD = 5;
constexpr ControlId HAND_CHOOSE = 6;
constexpr ControlId HAND_DEFAULT = 7;
constexpr ControlId SECONDS = 8;
constexpr ControlId GLASS = 9;
constexpr ControlId OK = 12;
constexpr ControlId CANCEL = 13;

using test::HardWatchdog;

// This thread's visible top-level window of `window_class`, owned by `owner` when given.
HWND find_window(const wchar_t* window_class, HWND owner = nullptr) {
    struct Search {
        const wchar_t* window_class;
        HWND owner;
        HWND found = nullptr;
    } search{window_class, owner};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM l) -> BOOL {
            auto* s = reinterpret_cast<Search*>(l);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (std::wstring_view(name) != s->window_class || !IsWindowVisible(window)) return TRUE;
            if (s->owner != nullptr && GetWindow(window, GW_OWNER) != s->owner) return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND dialog() { return find_window(WINDOW_CLASS); }
// The message box or colour dialog the settings dialog has open.
HWND system_dialog() {
    const HWND owner = dialog();
    return owner != nullptr ? find_window(L"#32770", owner) : nullptr;
}
HWND control(ControlId id) { return GetDlgItem(dialog(), FIRST_CONTROL_ID + static_cast<int>(id)); }

std::string text_of(HWND window) {
    wchar_t buffer[512] = {};
    const int n = GetWindowTextW(window, buffer, 512);
    return text::from_wide(std::wstring_view(buffer, static_cast<std::size_t>(std::max(n, 0))));
}
std::string field_text(ControlId id) { return text_of(control(id)); }
void set_field(ControlId id, const char* text) { SetWindowTextW(control(id), text::to_wide(text).c_str()); }

// What a click does: the button's own press and release, handled when the loop gets to it.
void click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }
void click(ControlId id) { click(control(id)); }

// A key as it reaches the focused control; the dialog's loop hands it to IsDialogMessageW.
void press(UINT key, bool shift = false) {
    const HWND focus = GetFocus();
    BYTE state[256];
    GetKeyboardState(state);
    state[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(state);
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
}
// Shift stays down until the keys posted before are handled.
void release_shift() {
    BYTE state[256];
    GetKeyboardState(state);
    state[VK_SHIFT] = 0;
    SetKeyboardState(state);
}

ControlId focused_control() {
    const HWND focus = GetFocus();
    const int id = focus != nullptr && GetParent(focus) == dialog() ? GetDlgCtrlID(focus) : 0;
    return id >= FIRST_CONTROL_ID ? static_cast<ControlId>(id - FIRST_CONTROL_ID) : 999;
}

// A step runs once; a Wait runs until it gives true.
using Step = std::function<void()>;
using Wait = std::function<bool()>;
struct Action {
    Wait run;
};
Action step(Step s) {
    return {[s = std::move(s)] {
        s();
        return true;
    }};
}
Action wait_for(Wait w) { return {std::move(w)}; }

// Runs the actions from a thread timer, one per tick.
class Script {
public:
    explicit Script(std::vector<Action> actions) : actions_(std::move(actions)) {
        active_ = this;
        timer_ = SetTimer(nullptr, 0, 40, &Script::tick);
    }
    ~Script() {
        KillTimer(nullptr, timer_);
        active_ = nullptr;
    }
    bool finished() const { return next_ == actions_.size(); }

private:
    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
        Script* self = active_;
        if (self == nullptr || self->running_ || self->finished()) return;
        self->running_ = true;
        if (self->actions_[self->next_].run()) {
            ++self->next_;
            self->waited_ = 0;
        } else if (++self->waited_ > 250) {
            // Ten seconds without the awaited state: give up on this script.
            ADD_FAILURE() << "step " << self->next_ << " never came true";
            self->next_ = self->actions_.size();
            if (const HWND box = system_dialog()) PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
            PostMessageW(dialog(), WM_CLOSE, 0, 0);
        }
        self->running_ = false;
    }

    static Script* active_;
    std::vector<Action> actions_;
    std::size_t next_ = 0;
    int waited_ = 0;
    bool running_ = false;
    UINT_PTR timer_ = 0;
};
Script* Script::active_ = nullptr;

class SettingsDialogWin32 : public ::testing::Test {
protected:
    Result<std::optional<Settings>> show(const Settings& current = {}, OptionTable table = BUILTIN_OPTIONS) {
        HardWatchdog watchdog(std::chrono::seconds(60));
        Script script(std::move(actions_));
        auto result = show_settings_dialog(FACE_NAME, VERSION_TEXT, NOTICE_TEXT, table, current);
        EXPECT_TRUE(script.finished()) << "the dialog ended before its script did";
        EXPECT_EQ(dialog(), nullptr) << "the dialog window is gone when the call returns";
        return result;
    }
    void script(std::vector<Action> actions) { actions_ = std::move(actions); }

    std::vector<Action> actions_;
};

std::optional<Settings> expect_result(const Result<std::optional<Settings>>& r) {
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : std::nullopt;
}

// The system dialog once it is open; what its static texts say.
struct SeenBox {
    std::string caption;
    std::vector<std::string> texts;
    bool has_icon = false;
};
Action answer_message_box(SeenBox& seen) {
    return wait_for([&seen] {
        const HWND box = system_dialog();
        if (box == nullptr) return false;
        seen.caption = text_of(box);
        EnumChildWindows(
            box,
            [](HWND child, LPARAM l) -> BOOL {
                auto* s = reinterpret_cast<SeenBox*>(l);
                if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) s->has_icon = true;
                s->texts.push_back(text_of(child));
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&seen));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        return true;
    });
}
Action wait_until_system_dialog_closed() {
    return wait_for([] { return system_dialog() == nullptr; });
}
// Under Wine without a window manager, the X server's word that the dialog lost the input
// focus to the box can arrive after the box is gone and the dialog is active again; Wine
// then hands the activation to the desktop and no window of ours has the focus. A user
// would click the dialog, and so does this: the dialog then gives the focus back to
// where it kept it, which must be the refused field.
Action wait_for_focus_back_on(ControlId id) {
    return wait_for([id] {
        if (GetActiveWindow() == nullptr && dialog() != nullptr && system_dialog() == nullptr) {
            SetForegroundWindow(dialog());
        }
        return focused_control() == id;
    });
}

TEST_F(SettingsDialogWin32, OkOnAFirstRunGivesTheCheckBoxesAndNoColour) {
    script({
        wait_for([] { return dialog() != nullptr; }),
        step([] {
            EXPECT_EQ(focused_control(), SECONDS);
            EXPECT_EQ(field_text(HAND_FIELD), "#00ff00");
            EXPECT_EQ(field_text(BACKGROUND_FIELD), "#000000");
            EXPECT_EQ(SendMessageW(control(SECONDS), BM_GETCHECK, 0, 0), BST_CHECKED);
            EXPECT_EQ(SendMessageW(control(GLASS), BM_GETCHECK, 0, 0), BST_UNCHECKED);
        }),
        // Time to take a picture of the dialog from outside, when asked for.
        wait_for([started = GetTickCount()] {
            const wchar_t* pause = _wgetenv(L"ZEMBRANT_DIALOG_PAUSE_MS");
            return pause == nullptr || GetTickCount() - started >= static_cast<DWORD>(_wtoi(pause));
        }),
        step([] { click(OK); }),
    });
    const auto result = expect_result(show());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, (Settings{{"seconds", OptionValue::boolean(true)}, {"glass", OptionValue::boolean(false)}}));
}

TEST_F(SettingsDialogWin32, TypedColourAndEnterInTheFieldAccept) {
    script({
        step([] {
            set_field(HAND_FIELD, "#FF0000 ");
            SetFocus(control(HAND_FIELD));
        }),
        step([] {
            EXPECT_EQ(focused_control(), HAND_FIELD);
            press(VK_RETURN);
        }),
    });
    const auto result = expect_result(show(Settings{{"glass", OptionValue::boolean(true)}}));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, (Settings{{"seconds", OptionValue::boolean(true)},
                                 {"glass", OptionValue::boolean(true)},
                                 {"color", OptionValue::color({255, 0, 0})}}));
}

TEST_F(SettingsDialogWin32, EnterOnACheckBoxAcceptsWithoutTogglingIt) {
    script({step([] {
        EXPECT_EQ(focused_control(), SECONDS);
        press(VK_RETURN);
    })});
    const auto result = expect_result(show());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->get_boolean("seconds"), true);
}

TEST_F(SettingsDialogWin32, BadColourShowsTheErrorBoxThenTheFocusGoesBackToTheField) {
    SeenBox box;
    script({
        step([] {
            set_field(HAND_FIELD, "0f0");
            click(OK);
        }),
        answer_message_box(box),
        wait_until_system_dialog_closed(),
        wait_for_focus_back_on(HAND_FIELD),
        step([] {
            EXPECT_EQ(field_text(HAND_FIELD), "0f0") << "the user's text stays";
            set_field(HAND_FIELD, "#0000ff");
            click(OK);
        }),
    });
    const auto result = expect_result(show());
    EXPECT_EQ(box.caption, "Hand color:");
    EXPECT_NE(std::find(box.texts.begin(), box.texts.end(), "Enter the color as #rrggbb, for example #202020."),
              box.texts.end());
    EXPECT_TRUE(box.has_icon) << "the error icon";
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->get_color("color"), (Rgb{0, 0, 255}));
}

TEST_F(SettingsDialogWin32, EscCancelAndTheCloseBoxGiveNoResult) {
    const std::vector<std::pair<const char*, Step>> ways{
        {"Esc", [] { press(VK_ESCAPE); }},
        {"Cancel", [] { click(CANCEL); }},
        {"close box", [] { PostMessageW(dialog(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const auto& [name, way] : ways) {
        script({step([] { set_field(HAND_FIELD, "#123456"); }), step(way)});
        const auto result = show();
        ASSERT_TRUE(result.ok()) << name;
        EXPECT_EQ(*result, std::nullopt) << name;
    }
}

TEST_F(SettingsDialogWin32, DefaultWritesTheDefaultColourAndEnterPressesAFocusedButton) {
    script({
        step([] { click(HAND_DEFAULT); }),
        step([] {
            EXPECT_EQ(field_text(HAND_FIELD), "#00ff00");
            set_field(HAND_FIELD, "#abcdef");
            SetFocus(control(HAND_DEFAULT));
        }),
        step([] { press(VK_RETURN); }),  // presses "Default", does not accept
        step([] {
            EXPECT_EQ(field_text(HAND_FIELD), "#00ff00");
            SetFocus(control(CANCEL));
        }),
        step([] { press(VK_RETURN); }),
    });
    const auto result = show(Settings{{"color", OptionValue::color({1, 2, 3})}});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, std::nullopt) << "Enter on Cancel cancels";
}

// The system's colour dialog: the red, green and blue fields of its custom part, its
// "Add to Custom Colors" and the first cell of its custom colours.
struct Rgb3 {
    UINT r, g, b;
};
Rgb3 chooser_color(HWND chooser) {
    return {GetDlgItemInt(chooser, COLOR_RED, nullptr, FALSE), GetDlgItemInt(chooser, COLOR_GREEN, nullptr, FALSE),
            GetDlgItemInt(chooser, COLOR_BLUE, nullptr, FALSE)};
}
void set_chooser_color(HWND chooser, Rgb3 c) {
    SetDlgItemInt(chooser, COLOR_RED, c.r, FALSE);
    SetDlgItemInt(chooser, COLOR_GREEN, c.g, FALSE);
    SetDlgItemInt(chooser, COLOR_BLUE, c.b, FALSE);
}
void click_first_custom_cell(HWND chooser) {
    RECT cells{};
    GetWindowRect(GetDlgItem(chooser, COLOR_CUSTOM1), &cells);
    POINT at{cells.left + 4, cells.top + 4};
    ScreenToClient(chooser, &at);
    PostMessageW(chooser, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    PostMessageW(chooser, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
}

TEST_F(SettingsDialogWin32, ColourChooserOpensOnTheLastConfirmedColourAndKeepsCustomColours) {
    std::vector<Rgb3> opened_on;
    HWND chooser = nullptr;
    auto open = [&chooser, &opened_on] {
        return wait_for([&chooser, &opened_on] {
            chooser = system_dialog();
            if (chooser == nullptr) return false;
            opened_on.push_back(chooser_color(chooser));
            // "Define Custom Colors >>"
            PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(COLOR_MIX, BN_CLICKED), 0);
            return true;
        });
    };
    script({
        step([] { click(HAND_CHOOSE); }),
        open(),
        step([&chooser] {
            // Saved as a custom colour, then another colour confirmed.
            set_chooser_color(chooser, {0x12, 0x34, 0x56});
            PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(COLOR_ADD, BN_CLICKED), 0);
        }),
        step([&chooser] {
            set_chooser_color(chooser, {0, 0, 255});
        }),
        step([&chooser] { PostMessageW(chooser, WM_COMMAND, IDOK, 0); }),
        wait_until_system_dialog_closed(),
        step([] {
            EXPECT_EQ(field_text(HAND_FIELD), "#0000ff");
            click(BACKGROUND_CHOOSE);
        }),
        open(),
        step([&chooser] { PostMessageW(chooser, WM_COMMAND, IDCANCEL, 0); }),
        wait_until_system_dialog_closed(),
        step([] {
            EXPECT_EQ(field_text(BACKGROUND_FIELD), "#102030") << "cancelled: unchanged";
            click(BACKGROUND_CHOOSE);
        }),
        open(),
        step([&chooser] { click_first_custom_cell(chooser); }),
        step([&chooser] {
            const Rgb3 c = chooser_color(chooser);
            EXPECT_EQ(c.r * 65536 + c.g * 256 + c.b, 0x123456u) << "the custom colour saved at the first opening";
            PostMessageW(chooser, WM_COMMAND, IDOK, 0);
        }),
        wait_until_system_dialog_closed(),
        step([] {
            EXPECT_EQ(field_text(BACKGROUND_FIELD), "#123456");
            click(OK);
        }),
    });
    const auto result = expect_result(show(Settings{{"backgroundcolor", OptionValue::color({16, 32, 48})}}));
    ASSERT_EQ(opened_on.size(), 3u);
    EXPECT_EQ(opened_on[0].r + opened_on[0].g + opened_on[0].b, 0u) << "black at first";
    EXPECT_EQ(opened_on[1].r + opened_on[1].g, 0u) << "on the blue confirmed in the other row";
    EXPECT_EQ(opened_on[1].b, 255u);
    EXPECT_EQ(opened_on[2].b, 255u) << "a cancelled chooser changes nothing";
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->get_color("color"), (Rgb{0, 0, 255}));
    EXPECT_EQ(result->get_color("backgroundcolor"), (Rgb{0x12, 0x34, 0x56}));
}

// Tab walks the controls in creation order, skipping labels, and wraps round; Shift+Tab
// walks back.
TEST_F(SettingsDialogWin32, TabFollowsCreationOrder) {
    std::vector<ControlId> visited;
    std::vector<Action> list;
    for (int i = 0; i < 11; ++i) {
        list.push_back(step([&visited] {
            visited.push_back(focused_control());
            press(VK_TAB);
        }));
    }
    list.push_back(step([] { press(VK_TAB, true); }));
    list.push_back(step([] { press(VK_TAB, true); }));
    list.push_back(step([&visited] {
        release_shift();
        visited.push_back(focused_control());
        click(CANCEL);
    }));
    script(std::move(list));
    ASSERT_TRUE(show().ok());
    EXPECT_EQ(visited, (std::vector<ControlId>{SECONDS, GLASS, OK, CANCEL, 1, 2, 3, 5, 6, 7, SECONDS, HAND_DEFAULT}));
}

// An open drop-down list keeps Enter to itself: it picks the item, and the dialog stays.
// A number out of range is refused like a bad colour.
TEST_F(SettingsDialogWin32, ListAndNumberRows) {
    using core::settings::NumberKind;
    using core::settings::TimeFormat;
    using core::settings::TimeFormatKind;
    static const std::array<core::settings::OptionDef, 2> table{{
        {NumberKind{7, 0, 23}, "hour", "Hour"},
        {TimeFormatKind{TimeFormat::Auto}, "hours", "Hour format"},
    }};
    static constexpr ControlId FIELD = 1;
    static constexpr ControlId LIST = 3;
    static constexpr ControlId TABLE_OK = 6;
    SeenBox box;
    script({
        step([] {
            EXPECT_EQ(focused_control(), LIST);
            EXPECT_EQ(SendMessageW(control(LIST), CB_GETCOUNT, 0, 0), 3);
            EXPECT_EQ(SendMessageW(control(LIST), CB_GETCURSEL, 0, 0), 0) << "auto is stored";
            SendMessageW(control(LIST), CB_SHOWDROPDOWN, TRUE, 0);
        }),
        step([] {
            press(VK_DOWN);
            press(VK_RETURN);
        }),
        step([] {
            EXPECT_EQ(SendMessageW(control(LIST), CB_GETCURSEL, 0, 0), 1);
            EXPECT_FALSE(SendMessageW(control(LIST), CB_GETDROPPEDSTATE, 0, 0));
            set_field(FIELD, "24");
            click(TABLE_OK);
        }),
        answer_message_box(box),
        wait_until_system_dialog_closed(),
        wait_for_focus_back_on(FIELD),
        step([] {
            set_field(FIELD, "0");
            click(TABLE_OK);
        }),
    });
    const auto result = expect_result(show(Settings{{"hours", OptionValue::time_format(TimeFormat::Auto)}}, table));
    EXPECT_EQ(box.caption, "Hour (0 to 23):");
    EXPECT_NE(std::find(box.texts.begin(), box.texts.end(), "Enter a whole number from 0 to 23."), box.texts.end());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result,
              (Settings{{"hour", OptionValue::number(0)}, {"hours", OptionValue::time_format(TimeFormat::Hours12)}}));
}

TEST_F(SettingsDialogWin32, EmptyTableShowsTheNoteAndOkGivesAnEmptyResult) {
    script({step([] {
        EXPECT_EQ(field_text(0), "This clock has no settings.");
        EXPECT_EQ(focused_control(), 3u) << "OK";
        press(VK_RETURN);
    })});
    const auto result = expect_result(show({}, {}));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->empty());
}

// The window and its controls as the layout places them, at the display's DPI, with the
// dialog's font and the platform's control styles.
TEST_F(SettingsDialogWin32, WindowControlsAndFontFollowTheModel) {
    const DialogModel model = build_dialog(FACE_NAME, VERSION_TEXT, NOTICE_TEXT, BUILTIN_OPTIONS, {});
    script({step([&model] {
        const HWND window = dialog();
        ASSERT_NE(window, nullptr);
        const HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        EXPECT_EQ(text_of(window), "Zembrant Settings");
        const LONG style = GetWindowLongW(window, GWL_STYLE);
        EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
        EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
        RECT client{};
        GetClientRect(window, &client);
        EXPECT_EQ(client.right, scale_to_dpi(380, dpi));
        EXPECT_EQ(client.bottom, scale_to_dpi(248, dpi));
        RECT outer{};
        GetWindowRect(window, &outer);
        EXPECT_EQ(outer.left, scale_to_dpi(300, dpi));
        EXPECT_EQ(outer.top, scale_to_dpi(300, dpi));

        for (std::size_t i = 0; i < model.controls.size(); ++i) {
            const Control& c = model.controls[i];
            const HWND h = control(i);
            ASSERT_NE(h, nullptr) << i;
            RECT r{};
            GetWindowRect(h, &r);
            MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
            const Rect want = scale_to_dpi(c.bounds, dpi);
            EXPECT_EQ(r.left, want.x) << i;
            EXPECT_EQ(r.top, want.y) << i;
            EXPECT_EQ(r.right - r.left, want.width) << i;
            // A closed drop-down list is as tall as its font makes it.
            if (c.kind != ControlKind::DropDown) {
                EXPECT_EQ(r.bottom - r.top, want.height) << i;
            }
            if (c.kind != ControlKind::TextField && c.kind != ControlKind::DropDown) {
                EXPECT_EQ(text_of(h), c.initial.text) << i;
            }
            const LONG s = GetWindowLongW(h, GWL_STYLE);
            EXPECT_EQ((s & WS_TABSTOP) != 0, c.takes_focus()) << i << ": labels take no focus";
            if (c.kind == ControlKind::TextField) {
                EXPECT_TRUE(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) << i << ": bordered";
                EXPECT_TRUE(s & ES_AUTOHSCROLL) << i << ": scrolls sideways";
            }

            LOGFONTW font{};
            ASSERT_EQ(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)), sizeof font, &font),
                      static_cast<int>(sizeof font))
                << i;
            EXPECT_EQ(std::wstring_view(font.lfFaceName), L"Segoe UI") << i;
            EXPECT_EQ(font.lfHeight, scale_to_dpi(-12, dpi)) << i;
            EXPECT_EQ(font.lfQuality, CLEARTYPE_QUALITY) << i;
            EXPECT_EQ(font.lfPitchAndFamily & 3, VARIABLE_PITCH) << i;
            EXPECT_EQ(font.lfWeight, FW_DONTCARE) << i;
            EXPECT_FALSE(font.lfItalic || font.lfUnderline || font.lfStrikeOut) << i;
        }
        click(CANCEL);
    })});
    ASSERT_TRUE(show().ok());
}

}  // namespace
}  // namespace morvelant::windows::config_dialog
