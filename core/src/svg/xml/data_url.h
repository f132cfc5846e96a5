#pragma once
// URLs as the SVG library reads them: its URL parser removes tab, LF and CR
// anywhere in a URL, trims C0 controls and spaces from both ends and takes the
// scheme in any case, before anything classifies, decodes or follows it. Data
// URLs' bytes as it decodes them (percent escapes or base64, and gzip for a
// drawing), and whether those bytes are a picture.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvelant::core::svg {

// The URL as the library's parser reads it.
std::string library_url(std::string_view written);

// Whether the URL, read as the library reads it, has the data scheme.
bool is_data_url(std::string_view url);

// The first `limit` bytes a data URL holds; nothing when the URL is no data
// URL, has no comma, or has a fragment (the library loads no data URL with a
// "#"). Lenient on purpose: whatever a stricter decoder accepts reads the same.
// Base64 is read past white space however much of it there is, as the library
// reads it.
std::optional<std::string> data_url_bytes(std::string_view url, std::size_t limit);

// What an href or url() that names an element leads to (<use>, patterns,
// gradients, <feImage>, the paint, clip, mask, filter and marker properties).
// The library splits it at its last "#": an id alone when that "#" comes first,
// else an element of the document the part before it names (only a data URL
// loads, drawings being read without a base).
struct ElementReference {
    enum class Kind { None, Internal, Document };
    Kind kind = Kind::None;
    std::string_view id;  // Internal: as written
    std::string url;      // Document
};
ElementReference element_reference(std::string_view href);

// The href pseudo-attributes of an xml-stylesheet processing instruction's
// data (`type="text/css" href="..."`), quoted or not, with character and
// entity references resolved as the library's reader of them resolves them.
std::vector<std::string> stylesheet_hrefs(std::string_view data);

// The bytes of a gzip stream inflated, at most `limit` of them: nothing when
// the bytes are not a gzip stream or it is broken; `over` set when it holds more.
std::optional<std::string> gunzip(std::string_view bytes, std::size_t limit, bool& over);

// Pictures the library decodes without reading any further document, by their
// first bytes.
bool is_raster_image(std::string_view head);

}  // namespace morvelant::core::svg
