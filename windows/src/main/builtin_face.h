#pragma once
// The face built into the program and the constants every mode of the shell
// shares: its name, its option table (dialog rows, registry values, command-line
// overrides and defaults), its SVG text and the version texts.

#include <array>
#include <string_view>

#include "main/version.h"
#include "settings/option.h"

namespace morvelant::windows {

// Shared with the Windows resource script.
inline constexpr std::string_view FACE_NAME = ZEMBRANT_FACE_NAME;
inline constexpr std::string_view VERSION_TEXT = ZEMBRANT_VERSION_TEXT;
// The second footer line of the settings dialog.
inline constexpr std::string_view NOTICE_TEXT = "Free to use and to share.";

// In this order: the dialog's rows and the registry writes.
extern const std::array<core::settings::OptionDef, 4> BUILTIN_OPTIONS;

// The SVG text of the face, UTF-8.
extern const std::string_view BUILTIN_FACE;

}  // namespace morvelant::windows
