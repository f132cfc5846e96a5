#include "config_dialog/wx/dialog_wx.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/colordlg.h>
#include <wx/dialog.h>
#include <wx/fontenum.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include <algorithm>
#include <exception>

#include "config_dialog/config_dialog.h"
#include "log/log.h"

namespace morvelant::windows::config_dialog {

namespace {

constexpr std::string_view TARGET = "morvelant_windows::config_dialog::wx";

wxString to_wx(std::string_view s) { return wxString::FromUTF8(s.data(), s.size()); }
wxColour to_wx(Rgb c) { return wxColour(c.r, c.g, c.b); }
Rgb from_wx(const wxColour& c) { return Rgb{c.Red(), c.Green(), c.Blue()}; }
wxPoint to_wx(Point p) { return wxPoint(p.x, p.y); }
wxSize to_wx(Size s) { return wxSize(s.width, s.height); }

// wx's own log records (and failed wx assertions) go to our log instead of message boxes
// that would pop up over the dialog.
class ForwardLog : public wxLog {
protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& msg) override {
        const auto ours = level <= wxLOG_Error     ? log::Level::Error
                          : level == wxLOG_Warning ? log::Level::Warn
                          : level <= wxLOG_Info    ? log::Level::Info
                                                   : log::Level::Debug;
        log::log(ours, TARGET, "{}", msg.utf8_string());
    }
};

void log_assert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    log::log(log::Level::Warn, TARGET, "wx assertion {} failed in {} ({}:{}): {}", cond.utf8_string(),
             func.utf8_string(), file.utf8_string(), line, msg.utf8_string());
}

// The dialog and its controls. wx owns the child windows (made with new, destroyed with
// the dialog); `controls_` only points at them, indexed like the model's controls.
class DialogView {
public:
    explicit DialogView(DialogModel model) : model_(std::move(model)) {}

    Status create();
    std::optional<Settings> run();

private:
    Result<wxFont> make_font();
    MinimumSizes measure() const;
    std::optional<ControlId> index_of(const wxObject* window) const;
    std::optional<ControlId> focused() const;
    std::vector<ControlState> read_states() const;

    void on_key(wxKeyEvent& event);
    void on_button(ControlId button);
    void accept();
    void choose_color(std::size_t row);
    void end(std::optional<Settings> result);

    DialogModel model_;
    wxDialog dialog_;
    std::vector<wxWindow*> controls_;
    std::optional<Settings> result_;
};

Result<wxFont> DialogView::make_font() {
    const wxString face = to_wx(model_.font.face);
    wxFont font;
    if (wxFontEnumerator::IsValidFacename(face)) {
        font = wxFont(wxFontInfo().FaceName(face));
    } else {
        log::log(log::Level::Debug, TARGET, "No font {}: the system's UI font instead", model_.font.face);
        font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    }
    // A negative height is the characters' height in pixels (no internal leading), which
    // is what a pixel size means here.
    if (font.IsOk()) font.SetPixelSize(wxSize(0, dialog_.FromDIP(-model_.font.height)));
    if (!font.IsOk()) return Err{fmt::format("Cannot create the font {}", model_.font.face)};
    return font;
}

Status DialogView::create() {
    if (!dialog_.Create(nullptr, wxID_ANY, to_wx(model_.title), wxDefaultPosition, wxDefaultSize,
                        wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)) {
        return Err{"Cannot create the dialog window"};
    }
    // Children take the dialog's font when they are made, so it comes first.
    TRY_ASSIGN(const wxFont font, make_font());
    dialog_.SetFont(font);

    for (const Control& c : model_.controls) {
        const wxString text = to_wx(c.initial.text);
        wxWindow* window = nullptr;
        switch (c.kind) {
        case ControlKind::Label:
            window = new wxStaticText(&dialog_, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
            break;
        case ControlKind::CheckBox: {
            auto* box = new wxCheckBox(&dialog_, wxID_ANY, text);
            box->SetValue(c.initial.checked);
            window = box;
            break;
        }
        case ControlKind::TextField: window = new wxTextCtrl(&dialog_, wxID_ANY, text); break;
        case ControlKind::Button:
            // Not wx's default button width: the layout's, or what GTK needs at least.
            window = new wxButton(&dialog_, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
            break;
        case ControlKind::DropDown: {
            wxArrayString items;
            for (const auto& item : c.items) items.Add(to_wx(item));
            auto* list = new wxChoice(&dialog_, wxID_ANY, wxDefaultPosition, wxDefaultSize, items);
            list->SetSelection(c.initial.selected ? static_cast<int>(*c.initial.selected) : wxNOT_FOUND);
            window = list;
            break;
        }
        }
        if (window == nullptr || window->GetHandle() == nullptr) {
            return Err{fmt::format("Cannot create the control \"{}\"", c.initial.text)};
        }
        controls_.push_back(window);
    }

    // GTK's controls may need more height than the layout gives: move rows apart rather
    // than squeeze them. FromDIP is the identity where GTK scales by itself.
    lay_out(model_, measure());
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        const Rect r = model_.controls[i].bounds;
        controls_[i]->SetSize(wxRect(dialog_.FromDIP(wxPoint(r.x, r.y)), dialog_.FromDIP(wxSize(r.width, r.height))));
    }
    dialog_.SetClientSize(dialog_.FromDIP(to_wx(model_.client_size)));
    dialog_.Move(dialog_.FromDIP(to_wx(model_.position)));

    dialog_.Bind(wxEVT_CHAR_HOOK, &DialogView::on_key, this);
    dialog_.Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (const auto id = index_of(e.GetEventObject())) on_button(*id);
    });
    dialog_.Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { end(std::nullopt); });
    // GTK focuses the first control when the window maps: set ours once it is shown.
    dialog_.Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) {
        controls_[model_.initial_focus]->SetFocus();
        dialog_.CallAfter([this] { controls_[model_.initial_focus]->SetFocus(); });
    });
    return {};
}

// The size a control needs to be drawn whole, logical units. On GTK, GTK's own minimum:
// wx's best size of a label or a text field can fall short of it.
wxSize needed_size(const wxWindow& dialog, wxWindow* control) {
#ifdef __WXGTK__
    gint width = 0;
    gint height = 0;
    gint natural = 0;
    gtk_widget_get_preferred_width(control->GetHandle(), &width, &natural);
    gtk_widget_get_preferred_height(control->GetHandle(), &height, &natural);
    return dialog.ToDIP(wxSize(width, height));
#else
    return dialog.ToDIP(control->GetBestSize());
#endif
}

MinimumSizes DialogView::measure() const {
    MinimumSizes m;
    auto raise = [](int& slot, int value) { slot = std::max(slot, value); };
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        const wxSize size = needed_size(dialog_, controls_[i]);
        switch (model_.controls[i].kind) {
        case ControlKind::Label: raise(m.label_height, size.y); break;
        case ControlKind::CheckBox: raise(m.check_box_height, size.y); break;
        case ControlKind::TextField: raise(m.text_field_height, size.y); break;
        case ControlKind::DropDown: raise(m.drop_down_height, size.y); break;
        case ControlKind::Button:
            raise(m.button_width, size.x);
            raise(m.button_height, size.y);
            break;
        }
    }
    return m;
}

std::optional<ControlId> DialogView::index_of(const wxObject* window) const {
    const auto it = std::find(controls_.begin(), controls_.end(), window);
    if (it == controls_.end()) return std::nullopt;
    return static_cast<ControlId>(it - controls_.begin());
}

std::optional<ControlId> DialogView::focused() const {
#ifdef __WXGTK__
    // The focus within this window, where GTK sends the keys. wx only knows the focus
    // while the window is the active one.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog_.GetHandle()));
    if (focus == nullptr) return std::nullopt;
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        GtkWidget* widget = controls_[i]->GetHandle();
        if (focus == widget || gtk_widget_is_ancestor(focus, widget)) return static_cast<ControlId>(i);
    }
    return std::nullopt;
#else
    return index_of(wxWindow::FindFocus());
#endif
}

std::vector<ControlState> DialogView::read_states() const {
    std::vector<ControlState> states = initial_states(model_);
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        switch (model_.controls[i].kind) {
        case ControlKind::TextField:
            states[i].text = static_cast<wxTextCtrl*>(controls_[i])->GetValue().utf8_string();
            break;
        case ControlKind::CheckBox: states[i].checked = static_cast<wxCheckBox*>(controls_[i])->GetValue(); break;
        case ControlKind::DropDown: {
            const int selected = static_cast<wxChoice*>(controls_[i])->GetSelection();
            states[i].selected =
                selected == wxNOT_FOUND ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(selected));
            break;
        }
        case ControlKind::Label:
        case ControlKind::Button: break;
        }
    }
    return states;
}

void DialogView::on_key(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (key == WXK_ESCAPE) {
        end(std::nullopt);
        return;
    }
    // wx would walk from the focus it knows of, which it loses while the window is not
    // the active one; the focus within the window is the one to move on from.
    if (key == WXK_TAB && !event.ControlDown() && !event.AltDown()) {
        controls_[next_focus(model_, focused(), event.ShiftDown())]->SetFocus();
        return;
    }
    if (key != WXK_RETURN && key != WXK_NUMPAD_ENTER) {
        event.Skip();
        return;
    }
    // Without this GTK would toggle a focused check box on Enter. An open drop-down list
    // holds GTK's keyboard grab, so its keys never reach this handler.
    const auto focus = focused();
    const auto kind = focus ? std::optional(model_.controls[*focus].kind) : std::nullopt;
    switch (enter_action(kind, false)) {
    case EnterAction::PressFocusedButton: on_button(*focus); break;
    case EnterAction::LeaveToDropDown: event.Skip(); break;
    case EnterAction::Accept: accept(); break;
    }
}

void DialogView::on_button(ControlId button) {
    const Command command = command_for_button(model_, button);
    if (std::holds_alternative<Accept>(command)) {
        accept();
    } else if (std::holds_alternative<Cancel>(command)) {
        end(std::nullopt);
    } else if (const auto* choose = std::get_if<ChooseColor>(&command)) {
        choose_color(choose->row);
    } else if (const auto* reset = std::get_if<ResetColor>(&command)) {
        const auto& row = std::get<ColorRow>(model_.rows[reset->row]);
        static_cast<wxTextCtrl*>(controls_[row.field])->SetValue(to_wx(default_text(row)));
    }
}

void DialogView::accept() {
    auto accepted = accept_settings(model_, read_states());
    if (accepted.ok()) {
        end(std::move(accepted).value());
        return;
    }
    const AcceptError& error = accepted.error();
    wxMessageBox(to_wx(error.message), to_wx(error.caption), wxOK | wxICON_ERROR, &dialog_);
    // GTK gives the focus back to where it was before the box: move it after that.
    wxWindow* field = controls_[error.focus];
    field->SetFocus();
    dialog_.CallAfter([field] { field->SetFocus(); });
}

void DialogView::choose_color(std::size_t row) {
    const auto& color_row = std::get<ColorRow>(model_.rows[row]);
    wxColourData data;
    data.SetColour(to_wx(model_.chooser.initial_color()));
    const auto& custom = model_.chooser.custom_colors();
    for (std::size_t i = 0; i < custom.size(); ++i) data.SetCustomColour(static_cast<int>(i), to_wx(custom[i]));

    wxColourDialog chooser(&dialog_, &data);
    const bool confirmed = chooser.ShowModal() == wxID_OK;
    const wxColourData& after = chooser.GetColourData();
    ColorChooser::CustomColors kept = custom;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const wxColour c = after.GetCustomColour(static_cast<int>(i));
        if (c.IsOk()) kept[i] = from_wx(c);
    }
    model_.chooser.keep_custom_colors(kept);
    if (confirmed) {
        const std::string text = model_.chooser.confirm(from_wx(after.GetColour()));
        static_cast<wxTextCtrl*>(controls_[color_row.field])->SetValue(to_wx(text));
    }
}

void DialogView::end(std::optional<Settings> result) {
    result_ = std::move(result);
    dialog_.EndModal(result_ ? wxID_OK : wxID_CANCEL);
}

std::optional<Settings> DialogView::run() {
    result_.reset();
    // Before the window maps: left alone, GTK would focus (and select) the first text field.
    controls_[model_.initial_focus]->SetFocus();
    dialog_.ShowModal();
    return std::move(result_);
}

}  // namespace

Result<std::optional<Settings>> show_settings_dialog(std::string_view face_name, std::string_view version_text,
                                                     std::string_view notice_text, OptionTable table,
                                                     const Settings& current) {
    if (wxTheApp == nullptr) return Err{"wxWidgets is not started"};
    try {
        DialogView view(build_dialog(face_name, version_text, notice_text, table, current));
        TRY(view.create());
        return view.run();
    } catch (const std::exception& e) {
        return Err{std::string(e.what())};
    }
}

WxSession::WxSession(const char* program) : program_(program != nullptr ? program : "zembrant") {
    argv_ = {program_.data(), nullptr};
}

Result<std::unique_ptr<WxSession>> WxSession::start(const char* program) {
    if (wxTheApp != nullptr) return Err{"wxWidgets is already started"};
    std::unique_ptr<WxSession> session(new WxSession(program));
    // wx owns its application object from here and deletes it when it ends (or fails).
    wxApp::SetInstance(new wxApp);
    int argc = 1;
    if (!wxEntryStart(argc, session->argv_.data())) return Err{"Cannot start wxWidgets (no display?)"};
    session->started_ = true;
    wxSetAssertHandler(&log_assert);
    // wx deletes the active log target when it ends; the one it had is ours to drop.
    std::unique_ptr<wxLog> previous(wxLog::SetActiveTarget(std::make_unique<ForwardLog>().release()));
    if (!wxTheApp->CallOnInit()) return Err{"Cannot start wxWidgets: its start-up failed"};
    return session;
}

WxSession::~WxSession() {
    if (!started_) return;
    wxTheApp->OnExit();
    wxEntryCleanup();
}

}  // namespace morvelant::windows::config_dialog
