// A small program for the platform tests: it runs the real event loop with one
// window and prints every event it gets, one line each, so a test can drive it
// from outside (xdotool, X requests) and read what happened.
//
//   platform_driver [--fullscreen | --preview ID] [--exit-on-input] [--draw cpu|gl|none]
//                   [--color RRGGBB] [--pattern] [--present-once] [--hide-cursor]
//   platform_driver --query-parent ID
//
// Lines: "ready 0xXID WxH" once the window is shown and drawn, "event ...",
// "exit: {reason}", "error: {text}". Exit status: 0 after a stop, 1 the loop could
// not be made, 2 the loop failed, 3 the window could not be made.

#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log/log.h"
#include "platform/sdl_event_loop.h"

namespace {

using namespace morvelant;
using namespace morvelant::core;
namespace ev = window::event;

// Standard output is fully buffered when it is a pipe, so without the flush a test waiting for a
// line would not see it until the buffer filled or the program ended.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Filled by main before the Driver is made, because the Driver keeps its own copy and would not
// see later changes.
struct Options {
    bool fullscreen = false;
    std::optional<std::uint64_t> parent;
    window::PixelSize parent_size{1, 1};
    bool exit_on_input = false;
    // "gl" or "cpu" picks the surface. With another value, such as "none", no surface is made and
    // draw() has nothing to do.
    std::string draw = "cpu";
    // Held as 0x00RRGGBB, the form in which the pixels go to the CPU surface; the GL path takes it
    // apart into channels.
    std::uint32_t color = 0x00c81e5a;
    bool pattern = false;
    bool present_once = false;
    bool hide_cursor = false;
};

// The event loop calls resumed(), which makes the window and its surface, and then window_event()
// for what happens to them. Both ask the loop to stop instead of ending the program, so main can
// still release the surfaces and choose the exit status.
class Driver final : public window::ApplicationHandler {
public:
    explicit Driver(Options options) : options_(std::move(options)) {}
    // Stays 0 unless resumed() fails to make the window or the CPU surface. main returns it only
    // when the loop itself ran without an error.
    int status = 0;

    void resumed(window::ActiveEventLoop& loop) override {
        window::WindowAttributes attributes;
        // A preview lives inside a window of another program: it starts at that window's corner,
        // without decorations, at the size main queried, which is taken as physical pixels.
        if (options_.parent) {
            attributes.parent = options_.parent;
            attributes.size = options_.parent_size;
            attributes.physical_size = true;
            attributes.decorated = false;
            attributes.position = window::Position{0, 0};
        }
        auto made = loop.create_window(attributes);
        if (!made) {
            say("error: " + made.error());
            status = 3;
            loop.request_stop();
            return;
        }
        window_ = *made;
        if (options_.fullscreen) {
            window_->set_borderless_fullscreen();
        }
        // A GL failure does not end the run. It switches options_.draw to "cpu", so the test below
        // makes the other surface; the two blocks must stay in this order.
        if (options_.draw == "gl") {
            auto gl = window_->create_gl_surface();
            if (gl) {
                gl_ = std::move(*gl);
            } else {
                say("no gl: " + gl.error().message);
                options_.draw = "cpu";
            }
        }
        if (options_.draw == "cpu") {
            auto cpu = window_->create_cpu_surface();
            if (!cpu) {
                say("error: " + cpu.error());
                status = 3;
                loop.request_stop();
                return;
            }
            cpu_ = std::move(*cpu);
        }
        // The first picture is presented before the window is shown. The redraw requested
        // afterwards leads to the "ready" line, which is printed from window_event() and not from
        // here.
        draw();
        window_->set_visible(true);
        window_->request_redraw();
    }

    // The window id is ignored because there is only one window. An event that matches no branch
    // prints nothing.
    void window_event(window::ActiveEventLoop& loop, window::WindowId, const window::WindowEvent& event) override {
        if (const auto* resized = std::get_if<ev::Resized>(&event)) {
            say("event resized " + std::to_string(resized->size.width) + "x" + std::to_string(resized->size.height));
        } else if (const auto* scale = std::get_if<ev::ScaleFactorChanged>(&event)) {
            say("event scale " + std::to_string(scale->scale_factor));
        } else if (std::holds_alternative<ev::CloseRequested>(event)) {
            say("event close requested");
            loop.request_stop();
        } else if (std::holds_alternative<ev::Destroyed>(event)) {
            say("event destroyed");
            loop.request_stop();
        } else if (const auto* key = std::get_if<ev::Key>(&event)) {
            say(std::string("event key ") + (key->pressed ? "pressed " : "released ") + std::to_string(key->code));
            end_on_input(loop, "key pressed");
        } else if (const auto* moved = std::get_if<ev::PointerMoved>(&event)) {
            say("event pointer " + std::to_string(std::lround(moved->x)) + " " + std::to_string(std::lround(moved->y)));
            if (options_.exit_on_input) {
                // The first position only sets the origin, so a pointer that is merely reported
                // does not end the run. Later positions are measured from that origin, not from
                // the previous event, so slow movement adds up. From (100, 100), a move to (107,
                // 107) is 9.9 away and goes on; (108, 107) is 10.6 away and ends the run.
                if (!origin_) {
                    origin_ = {moved->x, moved->y};
                } else if (std::hypot(moved->x - origin_->first, moved->y - origin_->second) > 10.0) {
                    end_on_input(loop, "mouse moved");
                }
            }
        } else if (std::holds_alternative<ev::Wheel>(event) || std::holds_alternative<ev::Button>(event) ||
                   std::holds_alternative<ev::Touch>(event)) {
            say("event mouse or touch");
            end_on_input(loop, "mouse or touch input");
        } else if (const auto* redraw = std::get_if<ev::RedrawRequested>(&event)) {
            say(std::string("event redraw") + (redraw->exposed ? " exposed" : ""));
            // With --present-once the picture from resumed() is the only one presented, so later
            // redraws are reported but not answered with new pixels.
            if (!options_.present_once) {
                draw();
            }
            // Printed once, on the first redraw and after its drawing, so a test that has read
            // this line can look at the window.
            if (!ready_) {
                ready_ = true;
                const auto size = window_->inner_size();
                // The longest line needs 47 bytes: 8 for "ready 0x", 16 hex digits, a space, two
                // numbers of up to 10 digits with an x between them, and the final zero.
                char line[96];
                std::snprintf(line, sizeof line, "ready 0x%llx %ux%u",
                              static_cast<unsigned long long>(
                                  std::dynamic_pointer_cast<platform::SdlWindow>(window_)->native_handle()),
                              size.width, size.height);
                say(line);
            }
        }
    }

    void about_to_wait(window::ActiveEventLoop&) override {}

    // Lets go of the surfaces before the window they were made from. main calls it once the loop
    // has returned, failed or not, and while the loop object still exists.
    void release() {
        gl_.reset();
        cpu_.reset();
        window_.reset();
    }

private:
    // Without --exit-on-input this does nothing and the event is only printed. The "exit:" line
    // comes before the stop request, so it is out before the loop ends.
    void end_on_input(window::ActiveEventLoop& loop, const char* reason) {
        if (options_.exit_on_input) {
            say(std::string("exit: ") + reason);
            loop.request_stop();
        }
    }

    void draw() {
        // The size is asked for on each call, so a redraw after a resize fills the new area.
        const auto size = window_->inner_size();
        if (gl_) {
            // As the renderer does: a drawable without area is not drawn.
            const auto drawable = gl_->drawable_size();
            if (drawable.width == 0 || drawable.height == 0) {
                return;
            }
            // GL calls act on the current context, so this must come before the viewport and the
            // clear.
            gl_->make_current();
            glViewport(0, 0, static_cast<GLsizei>(drawable.width), static_cast<GLsizei>(drawable.height));
            // Each channel is shifted down, masked and scaled to 0..1: for 0xc81e5a red is 0xc8,
            // 200 / 255, about 0.78.
            glClearColor(((options_.color >> 16) & 0xff) / 255.f, ((options_.color >> 8) & 0xff) / 255.f,
                         (options_.color & 0xff) / 255.f, 1.f);
            glClear(GL_COLOR_BUFFER_BIT);
            gl_->swap_buffers();
            // Waits until the GL commands given so far are complete, so draw() does not return
            // with them still queued.
            glFinish();
        } else if (cpu_) {
            // The cast makes the product a size_t before multiplying, so a large area is not cut
            // to 32 bits.
            std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.width) * size.height, options_.color);
            if (options_.pattern) {
                paint_pattern(pixels, size);
            }
            // A failed present is reported but does not stop the loop or change the exit status;
            // the next redraw tries again.
            if (auto shown = cpu_->present(pixels, size.width, size.height); !shown) {
                say("present failed: " + shown.error());
            }
        }
    }

    // Four coloured quarters inside a white frame one pixel wide: a screenshot shows
    // whether the whole screen is covered, and which way up.
    static void paint_pattern(std::vector<std::uint32_t>& pixels, window::PixelSize size) {
        const std::uint32_t quarters[4] = {0x00c81e5a, 0x0020a040, 0x002050c0, 0x00e0c020};
        for (std::uint32_t y = 0; y < size.height; ++y) {
            for (std::uint32_t x = 0; x < size.width; ++x) {
                const bool edge = x == 0 || y == 0 || x + 1 == size.width || y + 1 == size.height;
                // The index is 0 top left, 1 top right, 2 bottom left, 3 bottom right. With an odd
                // size the right and bottom quarters get the extra line: at width 5 the half is 2,
                // so columns 2 to 4 are on the right.
                const int quarter = (y >= size.height / 2 ? 2 : 0) + (x >= size.width / 2 ? 1 : 0);
                pixels[static_cast<std::size_t>(y) * size.width + x] = edge ? 0x00ffffff : quarters[quarter];
            }
        }
    }

    Options options_;
    std::shared_ptr<window::Window> window_;
    std::unique_ptr<window::GlSurface> gl_;
    std::unique_ptr<window::CpuSurface> cpu_;
    std::optional<std::pair<double, double>> origin_;
    bool ready_ = false;
};

}  // namespace

// Options are read first, then logging is set up, then the loop is made. --query-parent prints its
// answer and returns without opening a window. Unknown arguments are passed over.
int main(int argc, char** argv) {
    Options options;
    std::optional<std::uint64_t> query;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that lacks its value at the end of the line reads an empty string, which
        // becomes 0 for the numeric ones.
        const char* next = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--fullscreen") {
            options.fullscreen = true;
        } else if (arg == "--preview") {
            // Base 0 takes the id in decimal or with 0x in front, as the "ready" line prints it.
            // --color is read in base 16 and needs no prefix.
            options.parent = std::strtoull(next, nullptr, 0);
            ++i;
        } else if (arg == "--query-parent") {
            query = std::strtoull(next, nullptr, 0);
            ++i;
        } else if (arg == "--exit-on-input") {
            options.exit_on_input = true;
        } else if (arg == "--draw") {
            options.draw = next;
            ++i;
        } else if (arg == "--color") {
            options.color = static_cast<std::uint32_t>(std::strtoul(next, nullptr, 16));
            ++i;
        } else if (arg == "--pattern") {
            options.pattern = true;
        } else if (arg == "--present-once") {
            options.present_once = true;
        } else if (arg == "--hide-cursor") {
            options.hide_cursor = true;
        }
    }
    const char* filter = std::getenv("MORVELANT_LOG");
    // Log lines go to the error stream, which leaves standard output to the lines that tests read.
    log::install(log::parse_filter(filter ? filter : "error"), log::ColorStyle::Never, log::stderr_sink());
    auto loop = platform::EventLoop::create();
    if (!loop) {
        say("error: " + loop.error());
        return 1;
    }
    if (query) {
        auto size = (*loop)->preview_parent_size(*query);
        say(size ? "size " + std::to_string(size->width) + "x" + std::to_string(size->height)
                 : "error: " + size.error());
        // A query that fails also ends with status 3, though no window was asked for.
        return size ? 0 : 3;
    }
    if (options.parent) {
        // As the shell does: a parent that cannot be queried keeps its size of 1x1,
        // and the window's creation then says why.
        if (auto size = (*loop)->preview_parent_size(*options.parent)) {
            options.parent_size = *size;
        }
    }
    if (options.hide_cursor) {
        (*loop)->hide_cursor();
    }
    Driver driver(options);
    const Status ran = (*loop)->run(driver);
    driver.release();
    // A failure of the loop comes before the driver's own status: 2 is returned even if the window
    // could not be made either.
    if (!ran) {
        say("error: " + ran.error());
        return 2;
    }
    return driver.status;
}
