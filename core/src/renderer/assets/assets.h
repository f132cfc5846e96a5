#pragma once
// Files the engine carries inside the program. Each is kept in this folder as
// the file it is and turned into a string when the program is built.

#include <string_view>

namespace morvelant::core::renderer::assets {

// The loading indicator's emblem; "{MIDDLE}" and "{OUTER}" stand for the angles
// of its two turning rings.
extern const std::string_view LOADING_SVG;

// The message screen's logo, a square drawing.
extern const std::string_view LOGO_SVG;

}  // namespace morvelant::core::renderer::assets
