/*
 * Turns the command-line arguments into a launch mode, with helpers that check their encoding and
 * read a window handle as a number. Only the first argument picks the mode; the second matters
 * just for a preview, whose handle is kept as unparsed text. The file-system check is passed in,
 * so the choice itself touches no disk.
 */
#include "main/launch.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "util/numbers.h"
#include "util/text.h"

namespace morvelant::windows {

// Directories count too, and any stat failure, such as a denied parent directory, reads as absent.
bool path_exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

namespace {

// Only ASCII letters can lower-case into the switches' characters, so folding
// ASCII decides the same as full Unicode lower-casing here.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace

LaunchMode choose_launch_mode(std::span<const std::string> arguments, const PathExists& exists) {
    if (arguments.empty()) {
        return {};
    }
    const std::string& first = arguments.front();
    // Cuts a suffix after a colon: "/C:1234" becomes "/c". Without a colon, find gives npos and
    // the whole argument stays.
    const std::string switch_word = ascii_lower(std::string_view(first).substr(0, first.find(':')));
    if (switch_word == "/s" || switch_word == "-s") {
        return {};
    }
    if (switch_word == "/c" || switch_word == "-c") {
        return {.kind = LaunchMode::Kind::Configure, .preview_handle = std::nullopt, .face_path = {}};
    }
    if (switch_word == "/p" || switch_word == "-p") {
        LaunchMode mode{.kind = LaunchMode::Kind::Preview, .preview_handle = std::nullopt, .face_path = {}};
        if (arguments.size() > 1) {
            mode.preview_handle = arguments[1];
        }
        return mode;
    }
    const std::string_view typed = first;
    // A name with either ending is taken even if no such file exists, so a mistyped path still
    // arrives as a face file.
    if (typed.ends_with(".svg") || typed.ends_with(".swf") || exists(first)) {
        return {.kind = LaunchMode::Kind::FaceFile, .preview_handle = std::nullopt, .face_path = first};
    }
    return {};
}

std::optional<std::uint64_t> parse_preview_handle(std::string_view argument) {
    std::string_view digits = text::trim(argument);
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    // Checked after one plus is dropped: "+42" passes as 42, while "++42", "-1" and "0x1F" give
    // nullopt.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return numbers::parse_u64(digits);
}

Status check_arguments(std::span<const std::string> arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!text::is_valid_utf8(arguments[i])) {
            // Counts from 1 and stops at the first bad argument.
            return Err{fmt::format("argument {} is not valid UTF-8 text", i + 1)};
        }
    }
    return {};
}

}  // namespace morvelant::windows
