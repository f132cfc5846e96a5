#pragma once
// The face built into the program: its SVG text and its option table. Kept below
// the shell so that the engine's tests and benchmarks draw the same face.

#include <array>
#include <string_view>

#include "settings/option.h"

namespace morvelant::core::builtin_face {

// In this order: the dialog's rows and the registry writes.
extern const std::array<settings::OptionDef, 4> BUILTIN_OPTIONS;

// The SVG text of the face, UTF-8.
extern const std::string_view BUILTIN_FACE;

}  // namespace morvelant::core::builtin_face
