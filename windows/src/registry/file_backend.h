#pragma once
// Where the file backend keeps the current user's registry (one .reg text file)
// and how it maps POSIX failures onto Win32 error codes. Linux only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace morvelant::windows::registry {

// A larger settings file is refused, and never overwritten.
inline constexpr std::size_t MAX_SETTINGS_FILE_SIZE = 1024 * 1024;

struct SettingsFilePaths {
    // $XDG_CONFIG_HOME/morvelant, or ~/.config/morvelant.
    std::string folder;
    // settings.reg in it.
    std::string file;
    // Held with flock while a change is read, made and written.
    std::string lock;
};

// From the environment now: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config, else the passwd entry's home. Nothing without any of them.
std::optional<SettingsFilePaths> settings_file_paths();

// The Win32 code for a failed POSIX call. A failure while writing is never a
// "not found" code: deleting a value counts those as success.
std::uint32_t win32_code_for_errno(int error, bool writing);

}  // namespace morvelant::windows::registry
