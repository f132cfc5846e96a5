/*
 * Turns a command line into a start decision, then works out the settings, preview size and exit
 * status of the run that follows. Arguments are checked as text before any rule reads them, and
 * the chosen mode travels to the caller inside Start. The preview handle is only known to be
 * present at that point; preview_parent parses it and asks for the window's size later.
 */
#include "main/program.h"

#include <algorithm>
#include <limits>

#include "main/builtin_face.h"

namespace morvelant::windows {

Start plan_start(std::span<const std::string> arguments, const PathExists& exists) {
    if (auto checked = check_arguments(arguments); !checked) {
        return Start{Start::Kind::Refuse, checked.error(), {}};
    }
    LaunchMode mode = choose_launch_mode(arguments, exists);
    switch (mode.kind) {
    case LaunchMode::Kind::Configure: return Start{Start::Kind::Configure, {}, {}};
    case LaunchMode::Kind::Preview:
        if (!mode.preview_handle) {
            return Start{Start::Kind::MissingPreviewHandle, {}, {}};
        }
        break;
    case LaunchMode::Kind::Screensaver:
    case LaunchMode::Kind::FaceFile: break;
    }
    return Start{Start::Kind::Run, {}, std::move(mode)};
}

core::settings::Settings run_settings(core::settings::Settings stored, std::span<const std::string> arguments) {
    namespace s = core::settings;
    // Defaults go in after the merge, so they cannot hide a stored or typed value. The time format
    // is resolved last, on the final value, wherever that came from.
    s::Settings merged = s::merge_settings(std::move(stored), s::parse_overrides(arguments, BUILTIN_OPTIONS));
    return s::resolve_auto_time_format(s::fill_defaults(std::move(merged), BUILTIN_OPTIONS));
}

std::optional<PreviewParentSize> preview_parent(std::string_view argument, const ClientSizeQuery& query) {
    const auto handle = parse_preview_handle(argument);
    if (!handle) {
        return std::nullopt;
    }
    const auto size = query(*handle);
    if (!size) {
        return std::nullopt;
    }
    // Compared as signed 32-bit numbers, as the system's rectangle holds them.
    const auto side = [](std::int64_t v) {
        // Clamping before the cast keeps a large side from wrapping: 5000000000 becomes
        // 2147483647, while 0 and -5 both end as 1.
        const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
        return static_cast<std::uint32_t>(std::max<std::int32_t>(clamped, 1));
    };
    return PreviewParentSize{*handle, side(size->width), side(size->height)};
}

RunEnd run_end(const Status& loop, const std::optional<std::string>& window_failure) {
    // A loop failure outranks a window failure, because its text still has to be printed.
    if (!loop) {
        return RunEnd{1, loop.error()};
    }
    if (window_failure) {
        // Already logged; the status says the run could not show anything.
        return RunEnd{1, std::nullopt};
    }
    return RunEnd{0, std::nullopt};
}

}  // namespace morvelant::windows
