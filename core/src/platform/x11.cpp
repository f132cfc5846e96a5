#include "platform/x11.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "log/log.h"
#include "platform/xlib.h"

namespace morvelant::core::platform::x11 {

namespace {

constexpr std::string_view TARGET = "morvelant_core::platform::x11";

struct Trap {
    Display* display = nullptr;
    std::string first_error;
};
// Xlib's handlers are process-wide functions: their state lives here. Main thread only.
std::optional<Trap> active_trap;
bool lost = false;
// The handlers found when ours went in, put back when they go: another part of
// the process (a test's own connection) may rely on them.
struct Previous {
    XErrorHandler error = nullptr;
    XIOErrorHandler io = nullptr;
};
std::optional<Previous> previous;

std::string error_text(Display* display, int code) {
    char text[256] = {};
    XGetErrorText(display, code, text, sizeof text);
    return text;
}

int on_error(Display* display, XErrorEvent* event) {
    if (active_trap && active_trap->display == display) {
        if (active_trap->first_error.empty()) {
            active_trap->first_error = error_text(display, event->error_code);
        }
        return 0;
    }
    // A window given to us can vanish at any time (a preview's parent): the
    // requests that still name it fail, and the program carries on.
    log::warn(TARGET, "X error ignored: {} (request {}.{}, resource 0x{:x})", error_text(display, event->error_code),
              event->request_code, event->minor_code, event->resourceid);
    return 0;
}

int on_io_error(Display* display) {
    if (!lost) {
        log::error(TARGET, "Lost the connection to the X server {}", DisplayString(display));
    }
    lost = true;
    // The loop may be waiting inside SDL on this very connection: an event of no
    // meaning wakes it, and the loop then sees the loss.
    SDL_Event wake{};
    wake.type = SDL_USEREVENT;
    SDL_PushEvent(&wake);
    return 0;
}

void keep_running(Display*, void*) {}

}  // namespace

void install_handlers() {
    const XErrorHandler error = XSetErrorHandler(on_error);
    const XIOErrorHandler io = XSetIOErrorHandler(on_io_error);
    // Called again after SDL_Init: what SDL put in is not what was found.
    if (!previous) {
        previous = Previous{error, io};
    }
}

void restore_handlers() {
    XSetErrorHandler(previous ? previous->error : nullptr);
    XSetIOErrorHandler(previous ? previous->io : nullptr);
    previous.reset();
    lost = false;
}

void survive_connection_loss(Display* display) { XSetIOErrorExitHandler(display, keep_running, nullptr); }

bool connection_lost() { return lost; }

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
    // Errors of earlier requests belong to the handler, not to this trap.
    XSync(display_, False);
    active_trap = Trap{display_, {}};
}

ErrorTrap::~ErrorTrap() { finish(); }

std::string ErrorTrap::finish() {
    if (finished_) {
        return {};
    }
    finished_ = true;
    XSync(display_, False);
    std::string error = std::move(active_trap->first_error);
    active_trap.reset();
    return error;
}

void DisplayCloser::operator()(Display* display) const { XCloseDisplay(display); }

Result<DisplayPtr> open_display(const char* name) {
    Display* display = XOpenDisplay(name);
    if (!display) {
        const char* shown = name ? name : std::getenv("DISPLAY");
        return Err{fmt::format("Cannot open the X display {}", shown ? shown : "(none)")};
    }
    survive_connection_loss(display);
    return DisplayPtr(display);
}

Result<ParentWindow> query_parent(Display* display, std::uint64_t handle) {
    TRY_ASSIGN(const std::uint32_t id, x11_window_id(handle));
    XWindowAttributes attributes{};
    ParentQuery query;
    query.id = id;
    {
        ErrorTrap trap(display);
        const int ok = XGetWindowAttributes(display, id, &attributes);
        query.x_error = trap.finish();
        if (!ok && query.x_error.empty()) {
            query.x_error = "the server gave no attributes";
        }
    }
    if (query.x_error.empty()) {
        query.input_only = attributes.c_class == InputOnly;
        query.size = {static_cast<std::uint32_t>(std::max(attributes.width, 0)),
                      static_cast<std::uint32_t>(std::max(attributes.height, 0))};
    }
    TRY_ASSIGN(const window::PixelSize size, parent_client_size(query));
    return ParentWindow{id, attributes.root, XScreenNumberOfScreen(attributes.screen), size};
}

double read_scale_factor(Display* display) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, RootWindow(display, 0), XA_RESOURCE_MANAGER, 0, 1 << 20, False,
                                          XA_STRING, &type, &format, &count, &remaining, &data);
    double scale = 1.0;
    if (status == Success && data && format == 8) {
        scale = scale_factor_from_resources(std::string_view(reinterpret_cast<const char*>(data), count));
    }
    if (data) {
        XFree(data);
    }
    return scale;
}

}  // namespace morvelant::core::platform::x11

// Mesa's software GLX path (swrastGetDrawableInfo in src/glx/drisw_glx.c, as in
// Debian 12's Mesa 22.3) asks for the drawable's geometry before it draws and
// takes the width and height even when the request fails, from variables it
// never set. A preview's window dies with its foreign parent at any moment;
// with stack garbage for its size the driver allocates and clears hundreds of
// megabytes for one frame, for seconds, before the loop hears the window is
// gone. This definition comes first in the process (the executables export it)
// and gives a failed request a 1x1 drawable at the origin; a good one is
// answered by Xlib's own function unchanged.
extern "C" int XGetGeometry(Display* display, Drawable drawable, ::Window* root, int* x, int* y, unsigned* width,
                            unsigned* height, unsigned* border, unsigned* depth) {
    using Function = int (*)(Display*, Drawable, ::Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);
    static const auto xlib = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "XGetGeometry"));
    *root = 0;
    *x = 0;
    *y = 0;
    *width = 1;
    *height = 1;
    *border = 0;
    *depth = 0;
    return xlib ? xlib(display, drawable, root, x, y, width, height, border, depth) : 0;
}
