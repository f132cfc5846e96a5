#pragma once
// How the program runs, chosen from its command line: full screen, the settings
// dialog, a preview inside a given window, or a face file. Pure: the file-system
// query is handed in, so every rule is testable without files.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace morvelant::windows {

struct LaunchMode {
    enum class Kind { Screensaver, Configure, Preview, FaceFile };
    Kind kind = Kind::Screensaver;
    // Preview: the argument after the switch, untrimmed; none when there is none.
    std::optional<std::string> preview_handle;
    // FaceFile: the path as typed.
    std::string face_path;
};

// Whether the file system has an entry at the path (links followed; any error
// counts as absent).
using PathExists = std::function<bool(const std::string& path)>;
bool path_exists(const std::string& path);

// `arguments` are those after the program's name.
LaunchMode choose_launch_mode(std::span<const std::string> arguments, const PathExists& exists);

// The preview parent's handle: white space trimmed, an optional "+", then decimal
// digits that fit 64 bits. Nothing for anything else.
std::optional<std::uint64_t> parse_preview_handle(std::string_view argument);

// Every argument must be UTF-8 text; the error names the argument's position only,
// never its bytes.
Status check_arguments(std::span<const std::string> arguments);

}  // namespace morvelant::windows
