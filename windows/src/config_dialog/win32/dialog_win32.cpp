// The settings dialog over the Win32 controls: a plain top-level window holding the
// model's controls, driven by its own modal loop with IsDialogMessageW for Tab, Enter and
// Esc, ChooseColorW for colours and MessageBoxW for refused fields.

#include "config_dialog/win32/dialog_win32.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
// The model's command of that name, not the ANSI/Unicode switch of the header.
#undef ChooseColor

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "log/log.h"
#include "os/os.h"
#include "util/windows_text.h"

namespace morvelant::windows::config_dialog {

namespace win32 {
namespace {

constexpr std::string_view TARGET = "morvelant_windows::config_dialog::win32";

std::string last_error_text() {
    const DWORD code = GetLastError();
    return fmt::format("{} (os error {})", text::system_message(code), code);
}

COLORREF to_colorref(Rgb c) { return RGB(c.r, c.g, c.b); }
Rgb from_colorref(COLORREF c) { return Rgb{GetRValue(c), GetGValue(c), GetBValue(c)}; }

// The display's horizontal DPI; 96 when the screen cannot be asked.
int screen_dpi() {
    const HDC screen = GetDC(nullptr);
    if (screen == nullptr) return 96;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// The font of every control: made once, on the first dialog, and kept for the rest of
// the process, as a toolkit's default font is.
Result<HFONT> default_font(const FontSpec& wanted, int dpi) {
    static HFONT font = nullptr;
    if (font != nullptr) return font;
    font = CreateFontW(scale_to_dpi(wanted.height, dpi), 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH | FF_DONTCARE,
                       text::to_wide(wanted.face).c_str());
    if (font == nullptr) return Err{fmt::format("Cannot create the font {}: {}", wanted.face, last_error_text())};
    return font;
}

struct WindowDeleter {
    void operator()(HWND window) const { DestroyWindow(window); }
};
// The dialog window; its controls are its children and end with it.
using OwnedWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

Status register_class(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW wc{};
    if (GetClassInfoExW(instance, WINDOW_CLASS, &wc)) return {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // The background colour of dialogs.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = WINDOW_CLASS;
    // The program's icon, when it has one.
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    if (RegisterClassExW(&wc) == 0) {
        return Err{fmt::format("Cannot register the dialog's window class: {}", last_error_text())};
    }
    return {};
}

class DialogView {
public:
    explicit DialogView(DialogModel model) : model_(std::move(model)) {}
    // The window goes with its last messages handled by the system alone: the view is
    // half gone by then.
    ~DialogView() {
        if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
    }
    DialogView(const DialogView&) = delete;
    DialogView& operator=(const DialogView&) = delete;

    Status create();
    // Nothing when the user cancelled; an error when the message loop failed.
    Result<std::optional<Settings>> run();

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(HWND window, UINT message, WPARAM w, LPARAM l);

    Status create_control(std::size_t index, HFONT font);
    Rect scaled(Rect logical) const { return scale_to_dpi(logical, dpi_); }
    std::vector<ControlState> read_states() const;
    std::wstring text_of(ControlId id) const;

    void on_command(int id);
    void accept();
    void choose_color(std::size_t row);
    void end(std::optional<Settings> result);

    DialogModel model_;
    int dpi_ = 96;
    OwnedWindow window_;
    std::vector<HWND> controls_;
    // The focus to give back when the window is active again (after a message box or
    // the colour dialog, or another program).
    HWND saved_focus_ = nullptr;
    bool ended_ = false;
    std::optional<Settings> result_;
};

Status DialogView::create() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    TRY(register_class(instance, &DialogView::procedure));
    dpi_ = screen_dpi();
    TRY_ASSIGN(const HFONT font, default_font(model_.font, dpi_));

    // Caption and close box only: no sizing border, no minimise or maximise box. The
    // outer size follows from the client size the layout asks for.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    const Rect client =
        scaled(Rect{model_.position.x, model_.position.y, model_.client_size.width, model_.client_size.height});
    RECT outer{client.x, client.y, client.x + client.width, client.y + client.height};
    AdjustWindowRectEx(&outer, style, FALSE, ex_style);
    const HWND window =
        CreateWindowExW(ex_style, WINDOW_CLASS, text::to_wide(model_.title).c_str(), style, client.x, client.y,
                        outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance, this);
    if (window == nullptr) return Err{fmt::format("Cannot create the dialog window: {}", last_error_text())};
    window_.reset(window);
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (std::size_t i = 0; i < model_.controls.size(); ++i) TRY(create_control(i, font));
    return {};
}

Status DialogView::create_control(std::size_t index, HFONT font) {
    const Control& c = model_.controls[index];
    const wchar_t* window_class = L"STATIC";
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD ex_style = 0;
    Rect r = scaled(c.bounds);
    switch (c.kind) {
    case ControlKind::Label: style |= SS_LEFT | SS_NOPREFIX; break;
    case ControlKind::CheckBox:
        window_class = L"BUTTON";
        style |= WS_TABSTOP | BS_AUTOCHECKBOX;
        break;
    case ControlKind::TextField:
        window_class = L"EDIT";
        style |= WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
        ex_style = WS_EX_CLIENTEDGE;
        break;
    case ControlKind::Button:
        window_class = L"BUTTON";
        style |= WS_TABSTOP | BS_PUSHBUTTON;
        break;
    case ControlKind::DropDown:
        window_class = L"COMBOBOX";
        style |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
        // A combo box's height is that of its open list; the closed box takes the font's.
        r.height *= static_cast<int>(std::max<std::size_t>(c.items.size(), 1) + 1);
        break;
    }
    const std::wstring caption = c.kind == ControlKind::DropDown ? std::wstring() : text::to_wide(c.initial.text);
    const HWND control = CreateWindowExW(
        ex_style, window_class, caption.c_str(), style, r.x, r.y, r.width, r.height, window_.get(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(FIRST_CONTROL_ID + index)), GetModuleHandleW(nullptr), nullptr);
    if (control == nullptr) {
        return Err{fmt::format("Cannot create the control \"{}\": {}", c.initial.text, last_error_text())};
    }
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (c.kind == ControlKind::CheckBox) {
        SendMessageW(control, BM_SETCHECK, c.initial.checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    if (c.kind == ControlKind::DropDown) {
        for (const auto& item : c.items) {
            SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text::to_wide(item).c_str()));
        }
        SendMessageW(control, CB_SETCURSEL, c.initial.selected ? static_cast<WPARAM>(*c.initial.selected) : WPARAM(-1),
                     0);
    }
    controls_.push_back(control);
    return {};
}

Result<std::optional<Settings>> DialogView::run() {
    const HWND window = window_.get();
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(controls_[model_.initial_focus]);
    MSG message{};
    while (!ended_) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) return Err{fmt::format("The dialog's message loop failed: {}", last_error_text())};
        if (got == 0) {
            // Someone asked the program to quit: leave the request for the outer loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            return std::optional<Settings>{};
        }
        // Tab, Shift+Tab, Enter and Esc, the way dialogs have them.
        if (IsDialogMessageW(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return std::move(result_);
}

LRESULT CALLBACK DialogView::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* view = reinterpret_cast<DialogView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Before WM_NCCREATE, and while the window goes, there is no view to ask.
    if (view == nullptr || message == WM_NCDESTROY) {
        if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return DefWindowProcW(window, message, w, l);
    }
    return view->handle(window, message, w, l);
}

LRESULT DialogView::handle(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_COMMAND:
        // IDOK and IDCANCEL come from Enter and Esc; the rest from our buttons.
        if (HIWORD(w) == BN_CLICKED) {
            on_command(LOWORD(w));
            return 0;
        }
        break;
    case DM_GETDEFID: {
        // Asked by IsDialogMessageW for Enter: a focused push button is pressed, anything
        // else gives IDOK. A plain window has no default button of its own.
        const HWND focus = GetFocus();
        const int id = focus != nullptr && GetParent(focus) == window ? GetDlgCtrlID(focus) : 0;
        const int index = id - FIRST_CONTROL_ID;
        const bool ours = index >= 0 && static_cast<std::size_t>(index) < model_.controls.size();
        const auto kind = ours ? std::optional(model_.controls[static_cast<std::size_t>(index)].kind) : std::nullopt;
        if (enter_action(kind, false) == EnterAction::PressFocusedButton) return MAKELRESULT(id, DC_HASDEFID);
        return 0;
    }
    case WM_CLOSE:
        // The close box and Alt+F4: no result. The window goes when the call returns.
        end(std::nullopt);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(w) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus != nullptr && IsChild(window, focus)) saved_focus_ = focus;
        } else if (saved_focus_ != nullptr && IsWindow(saved_focus_)) {
            SetFocus(saved_focus_);
            return 0;
        }
        break;
    default: break;
    }
    return DefWindowProcW(window, message, w, l);
}

void DialogView::on_command(int id) {
    if (id == IDOK) {
        accept();
        return;
    }
    if (id == IDCANCEL) {
        end(std::nullopt);
        return;
    }
    const int index = id - FIRST_CONTROL_ID;
    if (index < 0 || static_cast<std::size_t>(index) >= controls_.size()) return;
    const Command command = command_for_button(model_, static_cast<ControlId>(index));
    if (std::holds_alternative<Accept>(command)) {
        accept();
    } else if (std::holds_alternative<Cancel>(command)) {
        end(std::nullopt);
    } else if (const auto* choose = std::get_if<ChooseColor>(&command)) {
        choose_color(choose->row);
    } else if (const auto* reset = std::get_if<ResetColor>(&command)) {
        const auto& row = std::get<ColorRow>(model_.rows[reset->row]);
        SetWindowTextW(controls_[row.field], text::to_wide(default_text(row)).c_str());
    }
}

std::wstring DialogView::text_of(ControlId id) const {
    const int length = GetWindowTextLengthW(controls_[id]);
    std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
    const int got = GetWindowTextW(controls_[id], text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

std::vector<ControlState> DialogView::read_states() const {
    std::vector<ControlState> states = initial_states(model_);
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        switch (model_.controls[i].kind) {
        case ControlKind::TextField: states[i].text = text::from_wide(text_of(i)); break;
        case ControlKind::CheckBox:
            states[i].checked = SendMessageW(controls_[i], BM_GETCHECK, 0, 0) == BST_CHECKED;
            break;
        case ControlKind::DropDown: {
            const LRESULT selected = SendMessageW(controls_[i], CB_GETCURSEL, 0, 0);
            states[i].selected =
                selected == CB_ERR ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(selected));
            break;
        }
        case ControlKind::Label:
        case ControlKind::Button: break;
        }
    }
    return states;
}

void DialogView::accept() {
    auto accepted = accept_settings(model_, read_states());
    if (accepted.ok()) {
        end(std::move(accepted).value());
        return;
    }
    const AcceptError& error = accepted.error();
    MessageBoxW(window_.get(), text::to_wide(error.message).c_str(), text::to_wide(error.caption).c_str(),
                MB_OK | MB_ICONERROR);
    // The box handed the focus back to where it was: the field is what needs mending.
    saved_focus_ = controls_[error.focus];
    SetFocus(controls_[error.focus]);
}

void DialogView::choose_color(std::size_t row) {
    const auto& color_row = std::get<ColorRow>(model_.rows[row]);
    std::array<COLORREF, ColorChooser::CUSTOM_COUNT> custom{};
    std::transform(model_.chooser.custom_colors().begin(), model_.chooser.custom_colors().end(), custom.begin(),
                   to_colorref);
    CHOOSECOLORW chooser{};
    chooser.lStructSize = sizeof chooser;
    chooser.hwndOwner = window_.get();
    // The colour last chosen in this dialog, not the row's.
    chooser.rgbResult = to_colorref(model_.chooser.initial_color());
    chooser.lpCustColors = custom.data();
    chooser.Flags = CC_RGBINIT;
    const bool confirmed = ChooseColorW(&chooser) != FALSE;
    // The custom colours keep what the user did to them, confirmed or not.
    ColorChooser::CustomColors kept{};
    std::transform(custom.begin(), custom.end(), kept.begin(), from_colorref);
    model_.chooser.keep_custom_colors(kept);
    if (!confirmed) {
        if (const DWORD failure = CommDlgExtendedError(); failure != 0) {
            log::warn(TARGET, "The colour dialog failed: error {:#x}", failure);
        }
        return;
    }
    const std::string field_text = model_.chooser.confirm(from_colorref(chooser.rgbResult));
    SetWindowTextW(controls_[color_row.field], text::to_wide(field_text).c_str());
}

void DialogView::end(std::optional<Settings> result) {
    result_ = std::move(result);
    ended_ = true;
}

}  // namespace
}  // namespace win32

Result<std::optional<Settings>> show_settings_dialog(std::string_view face_name, std::string_view version_text,
                                                     std::string_view notice_text, OptionTable table,
                                                     const Settings& current) {
    os::make_dpi_aware();
    win32::DialogView view(build_dialog(face_name, version_text, notice_text, table, current));
    TRY(view.create());
    return view.run();
}

}  // namespace morvelant::windows::config_dialog
