#pragma once
// The X11 side of the platform: error handlers that never end the process, a trap
// that turns the X errors of a few requests into values, our own connection to
// the display (for preview windows), and the queries made on it.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/rules.h"
#include "util/result.h"
#include "window/clock_window.h"
#include "platform/xlib.h"

namespace morvelant::core::platform::x11 {

// Replaces Xlib's error handlers, which end the process (exit 1) on the first
// error, for the whole run: an X error is logged and the program goes on; a lost
// connection is logged and remembered (see connection_lost). Installed after
// SDL_Init, which sets handlers of its own; restore_handlers puts back the ones
// the first install found (Xlib's, or a test's trap).
void install_handlers();
void restore_handlers();
// Lets the process survive the loss of this connection (Xlib would exit).
void survive_connection_loss(Display* display);
bool connection_lost();

// Collects the X errors of the requests made on `display` while it lives,
// instead of logging them. Main thread only; traps do not nest.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Waits for the server to answer everything sent so far; the first error's
    // text, or an empty text when there was none.
    std::string finish();

private:
    Display* display_;
    bool finished_ = false;
};

struct DisplayCloser {
    void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Error: "Cannot open the X display {name}".
Result<DisplayPtr> open_display(const char* name);

// What the server says about a window a preview is to be drawn in, with the error
// trapped (a bad id never reaches the handlers).
struct ParentWindow {
    ::Window id = 0;
    ::Window root = 0;
    int screen = 0;
    window::PixelSize size;
};
Result<ParentWindow> query_parent(Display* display, std::uint64_t handle);

// The scale factor the desktop's resources ask for, read from the root window now.
double read_scale_factor(Display* display);

}  // namespace morvelant::core::platform::x11
