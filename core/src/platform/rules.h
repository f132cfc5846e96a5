#pragma once
// The platform layer's decisions that need no display: how long a pass of the
// event loop waits, which numbers can name a preview's parent window, and the
// scale factor the desktop's X resources ask for. Tested without a window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"
#include "window/event_loop.h"

namespace morvelant::core::platform {

// The timeout for SDL_WaitEventTimeout: -1 (wait for an event) without a wake-up
// instant, 0 when it is due, otherwise the time left rounded up to whole
// milliseconds (rounding down would wake just before the instant and spin),
// capped at the largest int.
int wait_timeout_ms(window::Instant now, std::optional<window::Instant> wake);

// A preview parent handle as an X11 window id: 0 and numbers of 2^32 or more name
// no X window.
Result<std::uint32_t> x11_window_id(std::uint64_t handle);

// What the X server said about the window a preview is to be drawn in.
struct ParentQuery {
    std::uint32_t id = 0;
    std::string x_error;  // the server's error text; empty when the query succeeded
    bool input_only = false;
    window::PixelSize size;
};
// The parent's client size, or why nothing can be drawn in it.
Result<window::PixelSize> parent_client_size(const ParentQuery& query);

// The scale factor from the desktop's X resources (the RESOURCE_MANAGER text):
// Xft.dpi / 96, or 1 when it is absent or not a positive number.
double scale_factor_from_resources(std::string_view resources);

}  // namespace morvelant::core::platform
