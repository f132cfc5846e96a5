#pragma once
// The face built into the program and the constants every mode of the shell
// shares: its name, its option table (dialog rows, registry values, command-line
// overrides and defaults), its SVG text and the version texts.

#include <string_view>

#include "builtin_face/builtin_face.h"
#include "main/version.h"

namespace morvelant::windows {

// Shared with the Windows resource script.
inline constexpr std::string_view FACE_NAME = ZEMBRANT_FACE_NAME;
inline constexpr std::string_view VERSION_TEXT = ZEMBRANT_VERSION_TEXT;
// The second footer line of the settings dialog.
inline constexpr std::string_view NOTICE_TEXT = "Free to use and to share.";

// The face's option table and SVG text live in the engine's tree, which draws it too.
using core::builtin_face::BUILTIN_FACE;
using core::builtin_face::BUILTIN_OPTIONS;

}  // namespace morvelant::windows
