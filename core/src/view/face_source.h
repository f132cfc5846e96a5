#pragma once
// Where a face comes from (a file, SVG text in memory, raw bytes or a native
// factory) and what kind it is, recognised from the file name; and reading a
// face file safely: regular files only, bounded, valid UTF-8.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.h"

namespace morvelant::core::view {

enum class FaceFormat { Svg, Swf, Lottie, Native };

// The name used in log records, such as "SVG Clock (metadata-driven)".
std::string_view display_name(FaceFormat format);

// From the file name's lower-cased ending: ".svg", ".swf", ".json" or ".lottie".
// Error: "Unsupported file format: {path}. Supported: .svg, .swf, .json".
Result<FaceFormat> detect_format(std::string_view path);

// Makes a native face's renderer from the window and the settings; defined
// with the view, which is the only place that calls it.
class NativeFaceFactory;

struct FaceSource {
    struct Path {
        std::string path;
    };
    struct Text {
        std::string text;
    };
    struct Bytes {
        std::vector<std::uint8_t> bytes;
    };
    struct Native {
        std::shared_ptr<const NativeFaceFactory> factory;
    };
    using Content = std::variant<Path, Text, Bytes, Native>;

    Content content;
    FaceFormat format = FaceFormat::Svg;

    // Recognises the format and logs "Detected format: {}". Error: the
    // unsupported-format text of detect_format.
    static Result<FaceSource> from_path(std::string path);
};

// A face file larger than this is refused without being read. Real faces are
// kilobytes, a few megabytes with embedded images; the engine keeps several
// copies of the text (the base, the recoloured style, one text per layer, the
// workers' own), so a larger face would cost gigabytes before it is drawn.
inline constexpr std::uint64_t MAX_FACE_FILE_BYTES = std::uint64_t{64} << 20;

// Reads an SVG face file whole, logging "Loading SVG file: {}" and "SVG loaded:
// {} bytes". Never blocks on a FIFO or device: only regular files (or links to
// them) are read. Error: "Failed to load SVG: {}" with the reason.
Result<std::string> load_svg_file(const std::string& path);

}  // namespace morvelant::core::view
