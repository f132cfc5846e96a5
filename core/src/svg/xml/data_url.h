#pragma once
// Data URLs as the SVG library reads them: the bytes they hold, decoded from
// percent escapes or base64 (and from gzip, for a drawing), and whether those
// bytes are a picture.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvelant::core::svg {

// Whether the text starts with "data:", in any case, after white space.
bool is_data_url(std::string_view url);

// The first `limit` bytes a data URL holds; the fragment after "#" is no part
// of them. Lenient on purpose: whatever a stricter decoder accepts reads the same.
std::string decode_data_url(std::string_view url, std::size_t limit);

// The bytes of a gzip stream inflated, at most `limit` of them: nothing when
// the bytes are not a gzip stream or it is broken; `over` set when it holds more.
std::optional<std::string> gunzip(std::string_view bytes, std::size_t limit, bool& over);

// Pictures the library decodes without reading any further document, by their
// first bytes.
bool is_raster_image(std::string_view head);

}  // namespace morvelant::core::svg
