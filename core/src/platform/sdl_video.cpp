#include <fmt/format.h>

#include <cstring>
#include <string>

#include "log/log.h"
#include "platform/sdl_video.h"
#include "platform/x11.h"
#include "platform/xlib.h"

namespace morvelant::core::platform {

namespace {

constexpr std::string_view TARGET = "morvelant_core::platform";

bool started = false;

std::string sdl_error() {
    const char* text = SDL_GetError();
    return text && *text ? std::string(text) : std::string("unknown SDL error");
}

// SDL's X connection, and the visual it picks for OpenGL windows, seen through a
// window made for the purpose. Without OpenGL the visual stays none.
struct Probe {
    Display* display = nullptr;
    std::optional<VisualID> gl_visual;
};

Result<Probe> probe_display() {
    Probe probe;
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    const bool gl = window != nullptr;
    if (!window) {
        log::info(TARGET, "No OpenGL on this display: {}", sdl_error());
        window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    }
    if (!window) {
        return Err{sdl_error()};
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        SDL_DestroyWindow(window);
        return Err{std::string("the window system is not X11")};
    }
    probe.display = info.info.x11.display;
    if (gl) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(probe.display, info.info.x11.window, &attributes)) {
            probe.gl_visual = XVisualIDFromVisual(attributes.visual);
        }
    }
    SDL_DestroyWindow(window);
    return probe;
}

}  // namespace

void WakeGate::push(std::uint32_t window_id) {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    SDL_Event event{};
    event.type = event_type_;
    event.user.windowID = window_id;
    // Thread-safe, and wakes a loop waiting in SDL_WaitEventTimeout.
    SDL_PushEvent(&event);
}

void WakeGate::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

void set_gl_attributes() {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
}

Result<Display*> SdlVideo::State::own_display() {
    if (!own) {
        TRY_ASSIGN(own, x11::open_display(DisplayString(display)));
    }
    return own.get();
}

SdlVideo::SdlVideo(std::shared_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<SdlVideo>> SdlVideo::start() {
    if (started) {
        return Err{std::string("the window system is already started in this process")};
    }
    // Previews take X11 window ids and keys come from X events: no other driver will do.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    // A clock left on all night must not keep the monitor lit.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Otherwise SDL quietly backs the "CPU" window surface with GL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SDL_QUIT then means a signal (SIGINT, SIGTERM) only; closing a window has its own event.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The signals are ours (SignalWatch): before SDL_Init, so that SDL's threads and
    // the GL driver's inherit them blocked.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    auto signals = SignalWatch::start();
    if (!signals) {
        return Err{fmt::format("Cannot start the window system: {}", signals.error())};
    }
    // Before SDL_Init too: SDL keeps the handler it finds, chains its own to it and
    // puts it back when it quits, so X errors still queued when SDL closes its
    // connections (a preview's parent gone) reach ours, not Xlib's exit(1).
    x11::install_handlers();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        x11::restore_handlers();
        return Err{fmt::format("Cannot start the window system: {}", sdl_error())};
    }
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) {
        SDL_Quit();
        x11::restore_handlers();
        return Err{std::string("Cannot start the window system: no X11 display")};
    }
    // And after it: SDL's own handler ends the process on the first error.
    x11::install_handlers();
    // Keys and the destruction of windows come from the X events themselves.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // An input method could swallow the keys that end a full-screen run.
    SDL_StopTextInput();
    set_gl_attributes();
    auto probe = probe_display();
    if (!probe) {
        SDL_Quit();
        x11::restore_handlers();
        return Err{fmt::format("Cannot start the window system: {}", probe.error())};
    }
    auto state = std::make_shared<State>();
    state->display = probe->display;
    state->gl_visual = probe->gl_visual;
    x11::survive_connection_loss(state->display);
    state->scale_factor = x11::read_scale_factor(state->display);
    state->signals = std::move(*signals);
    if (const Uint32 type = SDL_RegisterEvents(1); type != static_cast<Uint32>(-1)) {
        state->wakes = std::make_shared<WakeGate>(type);
    }
    started = true;
    return std::unique_ptr<SdlVideo>(new SdlVideo(std::move(state)));
}

SdlVideo::~SdlVideo() = default;

SdlVideo::State::~State() {
    // Nothing may push events into SDL once it has quit.
    signals.reset();
    if (wakes) wakes->close();
    own.reset();
    SDL_Quit();
    x11::restore_handlers();
    started = false;
}

void SdlVideo::hide_cursor() const { SDL_ShowCursor(SDL_DISABLE); }

Result<window::PixelSize> SdlVideo::preview_parent_size(std::uint64_t handle) const {
    TRY_ASSIGN(Display * display, state_->own_display());
    TRY_ASSIGN(const x11::ParentWindow parent, x11::query_parent(display, handle));
    return parent.size;
}

}  // namespace morvelant::core::platform
