#pragma once
// The program's decisions that need neither a display nor the settings store:
// what to do for a command line, the settings of a run, the preview parent's
// rule and the exit status of a run. main.cpp carries them out.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "main/launch.h"
#include "settings/settings.h"
#include "util/result.h"

namespace morvelant::windows {

// The update interval of every clock the program runs.
inline constexpr std::uint64_t UPDATE_INTERVAL_MS = 1000;

struct Start {
    enum class Kind {
        Refuse,                // an argument that is not text: the "Error: " line, status 1
        MissingPreviewHandle,  // "/p" alone: the error record, status 1
        Configure,             // the settings dialog
        Run,                   // a clock: full screen, preview or face file
    };
    Kind kind = Kind::Run;
    std::string error;  // Refuse
    LaunchMode mode;    // Run
};
// `arguments` are those after the program's name.
Start plan_start(std::span<const std::string> arguments, const PathExists& exists);

// The settings of a run: the stored ones, the command line's overrides over
// them, the table's defaults for the rest, then the system's hour format.
core::settings::Settings run_settings(core::settings::Settings stored, std::span<const std::string> arguments);

struct PreviewParentSize {
    std::uint64_t handle = 0;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    friend bool operator==(const PreviewParentSize&, const PreviewParentSize&) = default;
};
// The client size of the window a handle names, in pixels. Error: why not.
struct ClientSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};
using ClientSizeQuery = std::function<Result<ClientSize>(std::uint64_t handle)>;
// The window a preview is drawn in, each side at least 1; nothing when the
// argument is no handle or names no window.
std::optional<PreviewParentSize> preview_parent(std::string_view argument, const ClientSizeQuery& query);

// How a run mode ends once its event loop has returned.
struct RunEnd {
    int status = 0;
    std::optional<std::string> error_line;  // without "Error: "
};
// `loop`: what the loop's run gave; `window_failure`: why the clock window
// could not be made, when it could not.
RunEnd run_end(const Status& loop, const std::optional<std::string>& window_failure);

}  // namespace morvelant::windows
