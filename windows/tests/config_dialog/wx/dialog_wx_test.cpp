// The real wx dialog on the X display (Xvfb in CI), driven in-process: one-shot timers
// run each step inside the dialog's modal loop, and press GTK's own buttons, send GDK key
// and close events, and answer GTK's message box and colour chooser. A watchdog fails a
// test that stops moving instead of letting it hang.

#include "config_dialog/wx/dialog_wx.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "config_dialog/config_dialog.h"
#include "../hard_watchdog.h"
#include "main/builtin_face.h"

// From gdk/gdkx.h, whose X11 macros (None, Status) would break gtest's headers.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace morvelant::windows::config_dialog {
namespace {

// The built-in table's controls, in creation order.
constexpr ControlId BACKGROUND_FIELD = 1;
constexpr ControlId HAND_FIELD = 5;
constexpr ControlId HAND_CHOOSE = 6;
constexpr ControlId HAND_DEFAULT = 7;
constexpr ControlId BACKGROUND_CHOOSE = 2;
constexpr ControlId SECONDS = 8;
constexpr ControlId GLASS = 9;
constexpr ControlId OK = 12;
constexpr ControlId CANCEL = 13;

constexpr int STEP_MS = 120;

class OneShot : public wxTimer {
public:
    explicit OneShot(std::function<void()> fn) : fn_(std::move(fn)) {}
    void Notify() override { fn_(); }

private:
    std::function<void()> fn_;
};

using test::HardWatchdog;

// Visible native GTK dialogs (message box, colour chooser); wx's own dialog is a plain
// GtkWindow and is not among them.
GtkDialog* native_dialog() {
    GtkDialog* found = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l != nullptr; l = l->next) {
        if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_DIALOG(l->data);
    }
    g_list_free(tops);
    return found;
}

wxDialog* settings_dialog() {
    for (wxWindow* w : wxTopLevelWindows) {
        auto* d = dynamic_cast<wxDialog*>(w);
        if (d != nullptr && d->IsModal() && d->GetTitle() == "Zembrant Settings") return d;
    }
    return nullptr;
}

wxWindow* control(ControlId id) {
    wxDialog* d = settings_dialog();
    if (d == nullptr || id >= d->GetChildren().size()) {
        ADD_FAILURE() << "no settings dialog or no control " << id;
        return nullptr;
    }
    return d->GetChildren()[id];
}

std::string field_text(ControlId id) {
    auto* field = dynamic_cast<wxTextCtrl*>(control(id));
    return field != nullptr ? field->GetValue().utf8_string() : "(no field)";
}

void set_field(ControlId id, const char* text) {
    if (auto* field = dynamic_cast<wxTextCtrl*>(control(id))) field->SetValue(wxString::FromUTF8(text));
}

// What a user's click does: GTK's "clicked" on the button itself.
void click(ControlId id) {
    if (wxWindow* w = control(id)) gtk_button_clicked(GTK_BUTTON(w->GetHandle()));
}

// A key press as the X server would deliver it to the dialog's window, routed by GTK to
// the focused widget and by wx through its char hook.
void press_key(guint keyval, GdkModifierType state = GdkModifierType(0)) {
    wxDialog* d = settings_dialog();
    if (d == nullptr) {
        ADD_FAILURE() << "no settings dialog for the key";
        return;
    }
    GdkWindow* window = gtk_widget_get_window(d->GetHandle());
    GdkDisplay* display = gdk_window_get_display(window);
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = FALSE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void press_shift_tab() { press_key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK); }

void close_box() {
    wxDialog* d = settings_dialog();
    if (d == nullptr) {
        ADD_FAILURE() << "no settings dialog to close";
        return;
    }
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(d->GetHandle())));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// The focus within the dialog: where GTK sends its keys, active window or not (several
// test processes share one X server, so the X focus may be anybody's).
ControlId focused_control() {
    wxDialog* d = settings_dialog();
    if (d == nullptr) return 999;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(d->GetHandle()));
    const auto& children = d->GetChildren();
    for (std::size_t i = 0; i < children.size(); ++i) {
        GtkWidget* widget = children[i]->GetHandle();
        if (focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget))) return i;
    }
    return 999;
}

void screenshot(const char* path) {
    wxDialog* d = settings_dialog();
    if (d == nullptr) return;
    const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(d->GetHandle()));
    const std::string command = "import -window " + std::to_string(xid) + " '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

struct MessageBox {
    std::string title;
    std::string text;
    GtkMessageType type = GTK_MESSAGE_OTHER;
};

// Reads the open message box and presses its OK.
std::optional<MessageBox> answer_message_box() {
    GtkDialog* dialog = native_dialog();
    if (dialog == nullptr || !GTK_IS_MESSAGE_DIALOG(dialog)) return std::nullopt;
    MessageBox box;
    box.title = gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : "";
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, "message-type", &box.type, nullptr);
    box.text = text != nullptr ? text : "";
    g_free(text);
    gtk_dialog_response(dialog, GTK_RESPONSE_OK);
    return box;
}

// One step of a test: it waits until the dialog is shown with nothing pending (queued
// calls such as the focus moves run first), or, for an answer, until a native box is open.
struct Step {
    enum class Wait { Dialog, NativeBox };
    template <typename F>
    requires std::is_invocable_v<F> Step(F f, Wait w = Wait::Dialog) : action(std::move(f)), wait(w) {}
    std::function<void()> action;
    Wait wait;

    bool ready() const {
        if (wxTheApp->HasPendingEvents()) return false;
        if (wait == Wait::NativeBox) return native_dialog() != nullptr;
        const wxDialog* d = settings_dialog();
        return d != nullptr && d->IsShown() && native_dialog() == nullptr;
    }
};
Step in_box(std::function<void()> f) { return Step(std::move(f), Step::Wait::NativeBox); }

class SettingsDialogWx : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY") == nullptr) return;
        auto started = WxSession::start("dialog_wx_test");
        if (started.ok()) session_ = std::move(started).value();
    }
    static void TearDownTestSuite() { session_.reset(); }

    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_NE(session_, nullptr) << "wx did not start";
    }

    // Each step runs from its own one-shot timer, and the next one is armed before it
    // starts, so a step that opens a nested modal box is followed inside that box's loop.
    void steps(std::vector<Step> list) {
        steps_ = std::move(list);
        next_ = 0;
        arm_next();
    }

    Result<std::optional<Settings>> show(const Settings& current = {}, OptionTable table = BUILTIN_OPTIONS) {
        HardWatchdog hard(std::chrono::seconds(90));
        // The soft watchdog fails the test and closes whatever is open, boxes first. It is
        // generous: under a sanitizer on a loaded machine a step can take seconds.
        OneShot soft([this] {
            ADD_FAILURE() << "watchdog: the dialog is still open after step " << next_;
            rescue_.push_back(std::make_unique<OneShot>([] {
                if (GtkDialog* box = native_dialog()) {
                    gtk_dialog_response(box, GTK_RESPONSE_CANCEL);
                } else if (wxDialog* d = settings_dialog()) {
                    d->EndModal(wxID_CANCEL);
                }
            }));
            rescue_.back()->Start(200);
        });
        soft.StartOnce(60000);
        auto result = show_settings_dialog(FACE_NAME, VERSION_TEXT, NOTICE_TEXT, table, current);
        soft.Stop();
        for (auto& t : timers_) t->Stop();
        for (auto& t : rescue_) t->Stop();
        EXPECT_EQ(next_, steps_.size()) << "the dialog closed before every step ran";
        return result;
    }

private:
    void arm_next() {
        if (next_ >= steps_.size()) return;
        const std::size_t timer = timers_.size();
        timers_.push_back(std::make_unique<OneShot>([this, timer] {
            if (!steps_[next_].ready()) {
                timers_[timer]->StartOnce(STEP_MS / 4);
                return;
            }
            const std::size_t step = next_++;
            arm_next();
            steps_[step].action();
        }));
        timers_.back()->StartOnce(STEP_MS);
    }

    static std::unique_ptr<WxSession> session_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::vector<std::unique_ptr<OneShot>> timers_;
    std::vector<std::unique_ptr<OneShot>> rescue_;
};

std::unique_ptr<WxSession> SettingsDialogWx::session_;

std::optional<Settings> expect_result(const Result<std::optional<Settings>>& r) {
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : std::nullopt;
}

TEST_F(SettingsDialogWx, OkOnAFirstRunGivesTheCheckBoxesAndNoColour) {
    steps({
        [] {
            EXPECT_EQ(focused_control(), SECONDS);
            EXPECT_EQ(field_text(HAND_FIELD), "#00ff00");
            if (const char* path = std::getenv("ZEMBRANT_DIALOG_SCREENSHOT")) screenshot(path);
        },
        [] { click(OK); },
    });
    const auto result = expect_result(show());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, (Settings{{"seconds", OptionValue::boolean(true)}, {"glass", OptionValue::boolean(false)}}));
}

TEST_F(SettingsDialogWx, TypedColourAndEnterInTheFieldAccept) {
    steps({
        [] {
            set_field(HAND_FIELD, "#ff0000");
            control(HAND_FIELD)->SetFocus();
        },
        [] {
            EXPECT_EQ(focused_control(), HAND_FIELD);
            press_key(GDK_KEY_Return);
        },
    });
    const auto result = expect_result(show(Settings{{"glass", OptionValue::boolean(true)}}));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, (Settings{{"seconds", OptionValue::boolean(true)},
                                 {"glass", OptionValue::boolean(true)},
                                 {"color", OptionValue::color({255, 0, 0})}}));
}

// GTK would toggle a focused check box on Enter; here Enter accepts and leaves it alone.
TEST_F(SettingsDialogWx, EnterOnACheckBoxAcceptsWithoutTogglingIt) {
    steps({[] { press_key(GDK_KEY_Return); }});
    const auto result = expect_result(show());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->get_boolean("seconds"), true);
}

TEST_F(SettingsDialogWx, BadColourShowsTheErrorBoxAndKeepsTheDialogOpen) {
    std::optional<MessageBox> box;
    steps({
        [] { set_field(HAND_FIELD, "0f0"); },
        [] { click(OK); },  // opens the box; the next step runs inside its loop
        in_box([&box] { box = answer_message_box(); }),
        [] {
            EXPECT_EQ(focused_control(), HAND_FIELD);
            EXPECT_EQ(field_text(HAND_FIELD), "0f0") << "the user's text stays";
            set_field(HAND_FIELD, "#0000ff");
            click(OK);
        },
    });
    const auto result = expect_result(show());
    ASSERT_TRUE(box.has_value()) << "no error box";
    EXPECT_EQ(box->title, "Hand color:");
    EXPECT_EQ(box->text, "Enter the color as #rrggbb, for example #202020.");
    EXPECT_EQ(box->type, GTK_MESSAGE_ERROR);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->get_color("color"), (Rgb{0, 0, 255}));
}

TEST_F(SettingsDialogWx, EscCancelAndTheCloseBoxGiveNoResult) {
    const std::vector<std::pair<const char*, std::function<void()>>> ways{
        {"Esc", [] { press_key(GDK_KEY_Escape); }},
        {"Cancel", [] { click(CANCEL); }},
        {"close box", [] { close_box(); }},
    };
    for (const auto& [name, way] : ways) {
        steps({[] { set_field(HAND_FIELD, "#123456"); }, way});
        const auto result = show();
        ASSERT_TRUE(result.ok()) << name;
        EXPECT_EQ(*result, std::nullopt) << name;
    }
}

TEST_F(SettingsDialogWx, DefaultWritesTheDefaultColourAndEnterPressesAFocusedButton) {
    steps({
        [] { click(HAND_DEFAULT); },
        [] {
            EXPECT_EQ(field_text(HAND_FIELD), "#00ff00");
            set_field(HAND_FIELD, "#abcdef");
            control(HAND_DEFAULT)->SetFocus();
        },
        [] { press_key(GDK_KEY_Return); },  // presses "Default", does not accept
        [] {
            EXPECT_EQ(field_text(HAND_FIELD), "#00ff00");
            control(CANCEL)->SetFocus();
        },
        [] { press_key(GDK_KEY_KP_Enter); },
    });
    const auto result = show(Settings{{"color", OptionValue::color({1, 2, 3})}});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, std::nullopt) << "Enter on Cancel cancels";
}

// GTK's own colour dialog (wx 3.2 uses GtkColorSelectionDialog), answered from a timer: it
// opens on the colour last confirmed in this dialog, not on the row's colour, shows the
// dialog's 16 custom colours as its palette and keeps a colour saved there for the next
// opening; a cancelled one changes nothing.
struct ChooserSeen {
    GdkRGBA opened_on;
    std::string palette;
};

std::function<void()> answer_chooser(std::vector<ChooserSeen>& seen, std::optional<GdkRGBA> choose,
                                     const char* palette = nullptr) {
    return [&seen, choose, palette] {
        GtkDialog* dialog = native_dialog();
        if (dialog == nullptr || !GTK_IS_COLOR_SELECTION_DIALOG(dialog)) {
            ADD_FAILURE() << "no colour dialog";
            if (dialog != nullptr) gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
            return;
        }
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        auto* selection =
            GTK_COLOR_SELECTION(gtk_color_selection_dialog_get_color_selection(GTK_COLOR_SELECTION_DIALOG(dialog)));
        ChooserSeen now;
        gtk_color_selection_get_current_rgba(selection, &now.opened_on);
        EXPECT_TRUE(gtk_color_selection_get_has_palette(selection));
        gchar* text = nullptr;
        g_object_get(gtk_settings_get_default(), "gtk-color-palette", &text, nullptr);
        now.palette = text != nullptr ? text : "";
        g_free(text);
        seen.push_back(now);
        // What "Save color here" on a palette swatch does.
        if (palette != nullptr) g_object_set(gtk_settings_get_default(), "gtk-color-palette", palette, nullptr);
        if (choose) gtk_color_selection_set_current_rgba(selection, &*choose);
        G_GNUC_END_IGNORE_DEPRECATIONS
        gtk_dialog_response(dialog, choose ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
    };
}

TEST_F(SettingsDialogWx, ColourChooserOpensOnTheLastConfirmedColourAndKeepsCustomColours) {
    const std::string black16 = [] {
        std::string s = "#000000";
        for (int i = 1; i < 16; ++i) s += ":#000000";
        return s;
    }();
    std::string saved = black16;
    saved.replace(3 * 8, 7, "#112233");

    std::vector<ChooserSeen> seen;
    steps({
        [] { click(HAND_CHOOSE); },
        in_box(answer_chooser(seen, GdkRGBA{0, 0, 1, 1}, saved.c_str())),
        [] {
            EXPECT_EQ(field_text(HAND_FIELD), "#0000ff");
            click(BACKGROUND_CHOOSE);
        },
        in_box(answer_chooser(seen, std::nullopt)),
        [] {
            EXPECT_EQ(field_text(BACKGROUND_FIELD), "#102030") << "cancelled: unchanged";
            click(OK);
        },
    });
    const auto result = expect_result(show(Settings{{"backgroundcolor", OptionValue::color({16, 32, 48})}}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].opened_on.red + seen[0].opened_on.green + seen[0].opened_on.blue, 0.0) << "black at first";
    EXPECT_EQ(seen[0].palette, black16) << "16 custom colours, all black";
    EXPECT_EQ(seen[1].opened_on.blue, 1.0) << "on the blue confirmed in the other row";
    EXPECT_EQ(seen[1].opened_on.red + seen[1].opened_on.green, 0.0);
    EXPECT_EQ(seen[1].palette, saved) << "the saved custom colour is still there";
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->get_color("color"), (Rgb{0, 0, 255}));
    EXPECT_EQ(result->get_color("backgroundcolor"), (Rgb{16, 32, 48}));
}

// Tab walks the controls in creation order, skipping labels, and wraps round.
TEST_F(SettingsDialogWx, TabFollowsCreationOrder) {
    std::vector<ControlId> visited;
    std::vector<Step> list;
    for (int i = 0; i < 11; ++i) {
        list.emplace_back([&visited] {
            visited.push_back(focused_control());
            press_key(GDK_KEY_Tab);
        });
    }
    list.emplace_back([] { press_shift_tab(); });
    list.emplace_back([] { press_shift_tab(); });
    list.emplace_back([&visited] {
        visited.push_back(focused_control());
        click(CANCEL);
    });
    steps(std::move(list));
    ASSERT_TRUE(show().ok());
    EXPECT_EQ(visited, (std::vector<ControlId>{SECONDS, GLASS, OK, CANCEL, 1, 2, 3, 5, 6, 7, SECONDS, HAND_DEFAULT}));
}

// An open drop-down list keeps Enter to itself: it picks the item, and the dialog stays.
TEST_F(SettingsDialogWx, EnterInAnOpenListPicksTheItem) {
    using core::settings::NumberKind;
    using core::settings::TimeFormat;
    using core::settings::TimeFormatKind;
    const std::array<core::settings::OptionDef, 2> table{{
        {NumberKind{7, 0, 23}, "hour", "Hour"},
        {TimeFormatKind{TimeFormat::Auto}, "hours", "Hour format"},
    }};
    static constexpr ControlId LIST = 3;
    static constexpr ControlId TABLE_OK = 6;
    steps({
        [] {
            EXPECT_EQ(focused_control(), LIST);
            gtk_combo_box_popup(GTK_COMBO_BOX(control(LIST)->GetHandle()));
        },
        [] {
            press_key(GDK_KEY_Down);
            press_key(GDK_KEY_Return);
        },
        [] {
            EXPECT_EQ(dynamic_cast<wxChoice*>(control(LIST))->GetSelection(), 1);
            click(TABLE_OK);
        },
    });
    const auto result = expect_result(show({}, table));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result,
              (Settings{{"hour", OptionValue::number(7)}, {"hours", OptionValue::time_format(TimeFormat::Hours12)}}));
}

TEST_F(SettingsDialogWx, ControlsKeepTheirOrderAndNeverOverlap) {
    steps({[] {
        wxDialog* d = settings_dialog();
        ASSERT_NE(d, nullptr);
        const auto& children = d->GetChildren();
        ASSERT_EQ(children.size(), 14u);
        EXPECT_NE(dynamic_cast<wxCheckBox*>(children[SECONDS]), nullptr);
        EXPECT_NE(dynamic_cast<wxCheckBox*>(children[GLASS]), nullptr);
        const wxSize client = d->GetClientSize();
        for (std::size_t i = 0; i < children.size(); ++i) {
            const wxRect a = children[i]->GetRect();
            // What GTK needs to draw the control whole.
            gint min_width = 0, min_height = 0, natural = 0;
            gtk_widget_get_preferred_width(children[i]->GetHandle(), &min_width, &natural);
            gtk_widget_get_preferred_height(children[i]->GetHandle(), &min_height, &natural);
            EXPECT_GE(a.GetHeight(), min_height) << "control " << i << " squeezed";
            EXPECT_GE(a.GetWidth(), min_width) << "control " << i << " squeezed";
            EXPECT_LE(a.GetRight(), client.GetWidth()) << i;
            EXPECT_LE(a.GetBottom(), client.GetHeight()) << i;
            for (std::size_t j = i + 1; j < children.size(); ++j) {
                EXPECT_FALSE(a.Intersects(children[j]->GetRect())) << "controls " << i << " and " << j;
            }
        }
        EXPECT_FALSE(children[0]->AcceptsFocus()) << "labels take no focus";
        click(CANCEL);
    }});
    ASSERT_TRUE(show().ok());
}

}  // namespace
}  // namespace morvelant::windows::config_dialog

namespace morvelant::windows::config_dialog {
namespace {

// In a child process each, so that the failed start leaves no trace in this one.
TEST(WxSessionDeathTest, WithoutADisplayNothingStartsAndTheDialogSaysSo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            const auto session = WxSession::start("dialog_wx_test");
            std::fprintf(stderr, "start: %s\n", session.ok() ? "ok" : session.error().c_str());
            std::_Exit(session.ok() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "start: Cannot start wxWidgets \\(no display\\?\\)");
    EXPECT_EXIT(
        {
            const auto shown = show_settings_dialog(FACE_NAME, VERSION_TEXT, NOTICE_TEXT, BUILTIN_OPTIONS, {});
            std::fprintf(stderr, "shown: %s\n", shown.ok() ? "ok" : shown.error().c_str());
            std::_Exit(shown.ok() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "shown: wxWidgets is not started");
}

}  // namespace
}  // namespace morvelant::windows::config_dialog
