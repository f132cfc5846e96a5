/*
 * Recognises a face's format from its file name and loads SVG files as checked text. Detection
 * lower-cases the whole path and compares endings; it does not open the file. Loading is a
 * separate step that looks at the content but not at the ending: the file is read under the size
 * limit, then decoded from start to end, and a failure gains its context only in the outermost
 * function.
 */
#include "view/face_source.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "log/log.h"
#include "util/text.h"
#include "view/face_file.h"

namespace morvelant::core::view {

namespace {

constexpr std::string_view VIEW_TARGET = "morvelant_core::view";
constexpr std::string_view RENDERER_TARGET = "morvelant_core::renderer::svg::renderer";

// Full Unicode lower-casing of the valid UTF-8 stretches; bytes that are no
// UTF-8 (a Linux file name may hold any) stay as they are.
std::string unicode_lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t end = pos;
        while (end < s.size()) {
            const auto d = text::decode_utf8(s, end);
            if (!d) break;
            end += d->length;
        }
        // The stretch is lowered as a whole, not character by character, because some mappings
        // depend on the neighbours, such as the Greek sigma at the end of a word.
        if (end > pos) {
            icu::UnicodeString u =
                icu::UnicodeString::fromUTF8(icu::StringPiece(s.data() + pos, static_cast<std::int32_t>(end - pos)));
            u.toLower(icu::Locale::getRoot());
            u.toUTF8String(out);
        }
        // Copies one undecodable byte and starts a new stretch after it, so a name with a stray
        // byte 0xFF before ".SVG" still ends in ".svg".
        if (end < s.size()) out.push_back(s[end++]);
        pos = end;
    }
    return out;
}

Result<std::string> read_face_text(const std::string& path) {
    TRY_ASSIGN(std::string data, read_regular_file(path, MAX_FACE_FILE_BYTES));
    for (std::size_t pos = 0; pos < data.size();) {
        const auto d = text::decode_utf8(data, pos);
        // The position counts from zero and is that of the first byte where decoding fails. An
        // empty file passes.
        if (!d) return Err{fmt::format("the file is not valid UTF-8 (byte {} of {})", pos, data.size())};
        pos += d->length;
    }
    return data;
}

}  // namespace

std::string_view display_name(FaceFormat format) {
    switch (format) {
    case FaceFormat::Svg: return "SVG Clock (metadata-driven)";
    case FaceFormat::Swf: return "Flash SWF Animation (Ruffle)";
    case FaceFormat::Lottie: return "Lottie JSON Animation";
    case FaceFormat::Native: return "Native clock face";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

// The endings are matched on the lowered copy, but the error quotes the path as given. A path that
// is nothing but ".svg" is accepted, and Native is not among the results.
Result<FaceFormat> detect_format(std::string_view path) {
    const std::string lower = unicode_lower(path);
    const auto ends = [&](std::string_view suffix) { return std::string_view(lower).ends_with(suffix); };
    const auto unsupported = [&] {
        return Err{fmt::format("Unsupported file format: {}. Supported: .svg, .swf, .json", path)};
    };
    if (lower.size() < 4) return unsupported();
    if (ends(".svg")) return FaceFormat::Svg;
    if (ends(".swf")) return FaceFormat::Swf;
    if (lower.size() == 4) return unsupported();
    if (ends(".json")) return FaceFormat::Lottie;
    if (lower.size() >= 7 && ends(".lottie")) return FaceFormat::Lottie;
    return unsupported();
}

Result<FaceSource> FaceSource::from_path(std::string path) {
    // Must come before the path is moved into the result below.
    TRY_ASSIGN(const FaceFormat format, detect_format(path));
    log::info(VIEW_TARGET, "Detected format: {}", display_name(format));
    return FaceSource{Path{std::move(path)}, format};
}

Result<std::string> load_svg_file(const std::string& path) {
    log::info(RENDERER_TARGET, "Loading SVG file: {}", path);
    auto text = read_face_text(path);
    // The reason from below carries no context, so it is added here.
    if (!text.ok()) return Err{fmt::format("Failed to load SVG: {}", text.error())};
    log::info(RENDERER_TARGET, "SVG loaded: {} bytes", text->size());
    return text;
}

}  // namespace morvelant::core::view
