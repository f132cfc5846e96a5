#pragma once
// Files the engine carries inside the program. Each is kept in this folder, or
// made from a file kept here, and turned into a string when the program is built.

#include <string_view>

namespace morvelant::core::renderer::assets {

// The loading indicator's emblem; "{MIDDLE}" and "{OUTER}" stand for the angles
// of its two turning rings.
extern const std::string_view LOADING_SVG;

// The badge's wordmark, a PNG image (bytes, not text), made from wordmark.svg.
extern const std::string_view WORDMARK_PNG;

// The message screen's logo, a 512 by 512 PNG image with transparency, made
// from logo.svg.
extern const std::string_view LOGO_PNG;

}  // namespace morvelant::core::renderer::assets
