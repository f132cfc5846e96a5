#pragma once
// The settings dialog drawn with the Win32 controls (show_settings_dialog of
// config_dialog.h). What its tests need to find the window and its controls.

#include "config_dialog/config_dialog.h"

namespace morvelant::windows::config_dialog::win32 {

// The window class of the dialog.
inline constexpr const wchar_t* WINDOW_CLASS = L"MorvelantSettingsDialog";

// Each control's child-window id is its place in the model's creation order plus this;
// clear of IDOK and IDCANCEL, which the dialog keys send.
inline constexpr int FIRST_CONTROL_ID = 100;

}  // namespace morvelant::windows::config_dialog::win32
