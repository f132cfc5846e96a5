#pragma once
// For the end-to-end tests: a private X server per test (keyboard focus, pointer
// and full-screen windows are shared by everything on one server, and tests run in
// parallel), the driver program started on it, and a few X requests of our own.
// Also for every test that opens an X connection of its own: open_test_display.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvelant::core::platform::testing {

using namespace std::chrono_literals;

// Xlib's default error handler ends the process on the first X error, and a
// test's request may name a window that has just gone (a program's window closing
// while the test looks at it). trap_x_errors replaces it for the whole process:
// an X error is written to the error stream and counted, and the test goes on.
void trap_x_errors();
// Whether the trap is Xlib's error handler now.
bool x_errors_trapped();
// The X errors trapped so far in this process.
int trapped_x_errors();
// XOpenDisplay with the trap installed first; nullptr when it cannot connect.
// Every X connection a test opens is opened here.
Display* open_test_display(const char* name = nullptr);
// Polls `done` until it holds or the time is up; whether it held. The default
// deadlines here are long: they only bound a wait for what a loaded machine
// running sanitised programs is slow to show.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s,
                std::chrono::milliseconds step = 20ms);

class PrivateXServer {
public:
    // Nothing when Xvfb cannot be started.
    static std::unique_ptr<PrivateXServer> start(const std::string& screen = "1920x1080x24");
    ~PrivateXServer();
    const std::string& name() const { return name_; }
    Display* display() const { return display_; }

private:
    PrivateXServer() = default;
    int pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// A child process whose standard output is read line by line. The waits' default
// deadlines are generous: a sanitizer build on a busy machine starts slowly, and a
// deadline only costs time when something is wrong.
class Process {
public:
    // `env` entries ("NAME=value") are added to the test's own environment.
    static std::unique_ptr<Process> spawn(const std::vector<std::string>& argv, const std::string& display,
                                          const std::vector<std::string>& env = {});
    ~Process();
    // The first line starting with `prefix` (read so far or arriving in time).
    std::optional<std::string> wait_for_line(std::string_view prefix, std::chrono::milliseconds timeout = 60s);
    bool saw_line(std::string_view prefix);
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = 60s);
    void signal(int number) const;
    const std::vector<std::string>& lines() const { return lines_; }
    std::string transcript() const;

private:
    Process() = default;
    void read_available(std::chrono::milliseconds timeout);
    int pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    int status_ = 0;
    std::string partial_;
    std::vector<std::string> lines_;
};

// Runs a command-line tool on the display and waits for it; its exit status.
int run_tool(const std::vector<std::string>& argv, const std::string& display, std::string* output = nullptr);

// The driver program with these arguments on the display.
std::unique_ptr<Process> start_driver(const std::vector<std::string>& args, const std::string& display,
                                      const std::vector<std::string>& env = {});
// The X window id in a "ready 0xXID WxH" line.
::Window ready_window(const std::string& line);

::Window make_window(Display* display, int x, int y, unsigned width, unsigned height, bool argb = false,
                     unsigned long background = 0x404040);
std::uint32_t root_pixel(Display* display, int x, int y);
// Polls the screen until the pixel has the colour (0xRRGGBB) or the time is up.
bool wait_for_pixel(Display* display, int x, int y, std::uint32_t rgb, std::chrono::milliseconds timeout = 60s);
void send_delete_window(Display* display, ::Window window);
void set_resources(Display* display, const std::string& text);

}  // namespace morvelant::core::platform::testing
