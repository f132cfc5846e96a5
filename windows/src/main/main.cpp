// The program: a clock screensaver. Windows starts it with a switch (/s full
// screen, /c settings, /p HANDLE preview); here the same switches work, the
// preview handle being an X11 window id, and a face file can be named instead.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "config_dialog/config_dialog.h"
#ifndef _WIN32
#include "config_dialog/wx/dialog_wx.h"
#endif
#include "log/log.h"
#include "main/builtin_face.h"
#include "main/logging.h"
#include "main/program.h"
#include "platform/sdl_event_loop.h"
#include "registry/settings_store.h"
#include "svg/drawing/raster.h"

namespace {

using namespace morvelant;
using namespace morvelant::windows;

constexpr std::string_view TARGET = "morvelant_windows";

// Workers of the clock renderer are detached and may still run: the process
// ends here without running static destructors under them. Every log record is
// already written (the sinks do not buffer); stdio is flushed.
[[noreturn]] void finish(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

[[noreturn]] void fail(const std::string& description) {
    std::fprintf(stderr, "Error: %s\n", description.c_str());
    finish(1);
}

int configure(const char* program) {
    const auto stored = registry::load_settings(FACE_NAME, BUILTIN_OPTIONS);
#ifndef _WIN32
    // wx is started from this plain main() for the dialog alone.
    auto session = config_dialog::WxSession::start(program);
    if (!session) {
        log::error(TARGET, "Cannot show settings dialog: {}", session.error());
        return 0;
    }
#else
    (void)program;
#endif
    auto shown = config_dialog::show_settings_dialog(FACE_NAME, VERSION_TEXT, NOTICE_TEXT, BUILTIN_OPTIONS, stored);
    if (!shown) {
        log::error(TARGET, "Cannot show settings dialog: {}", shown.error());
    } else if (*shown) {
        if (auto saved = registry::save_settings(FACE_NAME, BUILTIN_OPTIONS, **shown); !saved) {
            log::error(TARGET, "Cannot save settings: {}", registry::to_text(saved.error()));
        }
    }
#ifndef _WIN32
    session->reset();
#endif
    return 0;
}

int run(const LaunchMode& mode, const std::vector<std::string>& arguments) {
    // The drawing service starts while the display and the window do.
    core::svg::start_drawing_service();
    auto made_loop = core::platform::EventLoop::create();
    if (!made_loop) {
        fail(made_loop.error());
    }
    std::unique_ptr<core::platform::EventLoop> loop = std::move(*made_loop);

    std::unique_ptr<core::app::App> app;
    if (mode.kind == LaunchMode::Kind::FaceFile) {
        auto from_path = core::app::App::new_from_path(mode.face_path, UPDATE_INTERVAL_MS);
        if (!from_path) {
            fail(from_path.error());
        }
        app = std::move(*from_path);
    } else {
        app = core::app::App::new_from_svg(std::string(BUILTIN_FACE), UPDATE_INTERVAL_MS);
    }
    app->set_settings(run_settings(registry::load_settings(FACE_NAME, BUILTIN_OPTIONS), arguments));

    if (mode.kind == LaunchMode::Kind::Preview) {
        const auto parent = preview_parent(*mode.preview_handle, [&](std::uint64_t handle) -> Result<ClientSize> {
            TRY_ASSIGN(const auto size, loop->preview_parent_size(handle));
            return ClientSize{size.width, size.height};
        });
        if (parent) {
            app->preview_parent = core::app::PreviewParent{parent->handle, parent->width, parent->height};
        } else {
            log::error(TARGET, "Invalid preview window handle: {}", *mode.preview_handle);
        }
    } else {
        loop->hide_cursor();
        app->fullscreen = true;
        app->exit_on_input = true;
    }

    const Status ran = loop->run(*app);
    // The loop goes before the App, which owns the window and the view.
    loop.reset();
    const RunEnd end = run_end(ran, app->window_failure());
    app.reset();
    if (end.error_line) {
        fail(*end.error_line);
    }
    return end.status;
}

}  // namespace

int main(int argc, char** argv) {
    core::svg::keep_standard_descriptors();
    // The error stream is the one this process was given: the program runs on
    // Linux with X11 only. It attaches to no console; windows/src/os has that
    // Windows call, which nothing calls yet.
    init_logging();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const Start start = plan_start(arguments, path_exists);
    switch (start.kind) {
    case Start::Kind::Refuse: fail(start.error);
    case Start::Kind::MissingPreviewHandle: log::error(TARGET, "Preview mode requires window handle"); finish(1);
    case Start::Kind::Configure: finish(configure(argv[0]));
    case Start::Kind::Run: finish(run(start.mode, arguments));
    }
    finish(1);
}
