/*
 * Starts child programs with a chosen DISPLAY, collects their output as lines, and looks at or
 * changes the X screen they draw on. Both Process and PrivateXServer start their child through
 * spawn_with, which records the pid in one list for the whole process; whoever waits for a child
 * must then call reaped, and what is left in the list is killed at exit. Output is read only
 * inside the calls that wait or look for it, with no thread behind them. The X helpers work on a
 * connection the caller passes in.
 */
#include "e2e_support.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace morvelant::core::platform::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Counts up for the life of the process and is not reset, so a test that cares about one step
// compares the count before and after it.
std::atomic<int> x_errors{0};

// Xlib ignores the value returned and allows no requests to the display from inside an error
// handler, so this only looks up the text, prints it and counts.
int on_x_error(Display* display, XErrorEvent* event) {
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "X error trapped by the test: %s (request %d.%d, resource 0x%lx)\n", text, event->request_code,
                 event->minor_code, event->resourceid);
    ++x_errors;
    return 0;
}

// The children still running. A test process that ends early (exit from a
// library, a failed assertion in a helper) must not leave the X server and the
// program holding the test runner's output open: it would wait for them forever.
std::vector<int>& live_children() {
    static auto* pids = new std::vector<int>();  // never destroyed: read at exit
    return *pids;
}

// Does not wait for the children, since the process itself is ending. SIGKILL is used because a
// program cannot catch or ignore it.
void kill_live_children() {
    for (const int pid : live_children()) {
        kill(pid, SIGKILL);
    }
}

void track(int pid) {
    // A function's static is initialised once, so the exit handler is registered on the first call
    // only; the comma expression just gives the initialiser a value.
    static const bool registered = (std::atexit(kill_live_children), true);
    (void)registered;
    if (pid > 0) {
        live_children().push_back(pid);
    }
}

// Call this once waitpid has returned the pid. From then on the system may give the number to
// another process, which the exit handler would kill if it were still listed.
void reaped(int pid) { std::erase(live_children(), pid); }

std::vector<std::string> environment_with_display(const std::string& display) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        // The eight characters include the equals sign, so a variable whose name merely begins
        // with DISPLAY is kept. The old entry is left out so that the new one is the only DISPLAY.
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0) {
            env.emplace_back(*entry);
        }
    }
    env.push_back("DISPLAY=" + display);
    return env;
}

// The result points into `texts` and ends with the null pointer that the spawn call needs. It is
// valid only while those strings live and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

// Starts argv[0] (looked up on PATH) with stdout sent to `out_fd` (when >= 0);
// descriptors without close-on-exec stay open in the child. The pid, or -1.
int spawn_with(std::vector<std::string> argv, std::vector<std::string> env, int out_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0) {
        // The copy made on standard output does not inherit close-on-exec, so it stays open in the
        // child even though the pipe was opened with that flag.
        posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    }
    auto args = pointers(argv);
    auto envp = pointers(env);
    pid_t pid = -1;
    // The result is zero or an error number; it is not reported through errno. `argv` and `env`
    // are this function's own copies and outlive the call that reads them.
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        return -1;
    }
    track(pid);
    return pid;
}

}  // namespace

void trap_x_errors() { XSetErrorHandler(on_x_error); }

bool x_errors_trapped() {
    // Xlib has no call that only reads the handler, but setting one returns the previous one. So
    // the trap is put in for a moment and the old handler put back.
    const XErrorHandler current = XSetErrorHandler(on_x_error);
    XSetErrorHandler(current);
    return current == on_x_error;
}

int trapped_x_errors() { return x_errors.load(); }

Display* open_test_display(const char* name) {
    trap_x_errors();
    return XOpenDisplay(name);
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout, std::chrono::milliseconds step) {
    const auto deadline = Clock::now() + timeout;
    // The condition is tested before the clock, so even a zero timeout tests it once, and the last
    // sleep is followed by another test. With a timeout of 50 ms and a step of 20 ms the tests
    // come at about 0, 20, 40 and 60 ms.
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}

std::unique_ptr<PrivateXServer> PrivateXServer::start(const std::string& screen) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return nullptr;
    }
    // Xvfb writes its display number to this descriptor once it accepts clients.
    const int write_end = fcntl(fds[1], F_DUPFD, 10);
    // The duplicate, numbered 10 or higher, lacks the close-on-exec flag of the original, so Xvfb
    // inherits it under the very number given to it as an argument.
    close(fds[1]);
    std::unique_ptr<PrivateXServer> server(new PrivateXServer());
    // -noreset keeps the server from resetting itself when its last client disconnects, so what a
    // test has set on it stays between programs.
    server->pid_ = spawn_with(
        {"Xvfb", "-displayfd", std::to_string(write_end), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        environment_with_display(""), -1);
    // Xvfb must hold the only write end: if it dies early, the read below then sees the end of the
    // pipe instead of waiting out the deadline.
    close(write_end);
    std::string number;
    const auto deadline = Clock::now() + 10s;
    while (server->pid_ > 0 && Clock::now() < deadline) {
        pollfd poll_fd{fds[0], POLLIN, 0};
        // Reads one byte at a time up to the newline, so "99\n" becomes the name ":99". The short
        // poll lets the loop look at its deadline again.
        if (poll(&poll_fd, 1, 100) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number += c;
        }
    }
    close(fds[0]);
    if (number.empty()) {
        return nullptr;
    }
    server->name_ = ":" + number;
    server->display_ = open_test_display(server->name_.c_str());
    // When the connection fails, `server` is destroyed on return, and its destructor stops the
    // Xvfb already started.
    return server->display_ ? std::move(server) : nullptr;
}

// The connection is closed while the server still runs, because Xlib ends the process when it
// finds a connection broken. SIGTERM lets Xvfb clean up after itself, and the wait lasts until it
// is gone.
PrivateXServer::~PrivateXServer() {
    if (display_) {
        XCloseDisplay(display_);
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        reaped(pid_);
    }
}

std::unique_ptr<Process> Process::spawn(const std::vector<std::string>& argv, const std::string& display,
                                        const std::vector<std::string>& env) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return nullptr;
    }
    std::unique_ptr<Process> process(new Process());
    auto environment = environment_with_display(display);
    environment.insert(environment.end(), env.begin(), env.end());
    process->pid_ = spawn_with(argv, std::move(environment), fds[1]);
    // With the parent's write end closed, the end of output can be seen once the child's side is
    // closed. Its error stream is not redirected and goes where the test's own goes.
    close(fds[1]);
    // Stored before the pid is checked, so the destructor closes the descriptor when the start has
    // failed.
    process->out_ = fds[0];
    if (process->pid_ < 0) {
        return nullptr;
    }
    return process;
}

Process::~Process() {
    // A child that wait_exit has already collected must not be signalled or waited for again, as
    // its pid may belong to another process by now.
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped(pid_);
    }
    if (out_ >= 0) {
        close(out_);
    }
}

void Process::read_available(std::chrono::milliseconds timeout) {
    pollfd poll_fd{out_, POLLIN, 0};
    if (poll(&poll_fd, 1, static_cast<int>(timeout.count())) <= 0) {
        return;
    }
    char buffer[4096];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) {
        // At the end of output poll returns at once, so without this sleep the callers' loops
        // would spin until their deadline.
        std::this_thread::sleep_for(timeout);  // end of output: nothing more will come
        return;
    }
    // Text after the last newline waits in partial_ for the rest. If "ready 0x1" arrives first and
    // " 5x5\nev" next, the line stored is "ready 0x1 5x5" and "ev" is kept.
    partial_.append(buffer, static_cast<std::size_t>(n));
    for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
        lines_.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
}

std::optional<std::string> Process::wait_for_line(std::string_view prefix, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // The count starts at zero in each call, so a line found by an earlier call is found again.
    // Within one call no line is compared twice.
    std::size_t seen = 0;
    while (true) {
        for (; seen < lines_.size(); ++seen) {
            if (lines_[seen].starts_with(prefix)) {
                return lines_[seen];
            }
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        read_available(10ms);
    }
}

bool Process::saw_line(std::string_view prefix) {
    // Takes in at most one read without waiting, then searches the lines kept from earlier reads
    // as well.
    read_available(0ms);
    for (const auto& line : lines_) {
        if (line.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Once the child has been collected, later calls skip the loop and give the same stored
    // status.
    while (!exited_) {
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            exited_ = true;
            reaped(pid_);
            break;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        // The pipe is emptied while waiting. A child that filled it would otherwise block in its
        // write and never exit. This is also the pause between two checks.
        read_available(10ms);
    }
    read_available(0ms);
    if (WIFEXITED(status_)) {
        return WEXITSTATUS(status_);
    }
    // Follows the shell's convention for a death by signal: SIGKILL is 9, so the result is 137.
    return 128 + WTERMSIG(status_);
}

void Process::signal(int number) const { kill(pid_, number); }

std::string Process::transcript() const {
    std::string text;
    for (const auto& line : lines_) {
        text += "  | " + line + "\n";
    }
    return text;
}

// The result is -1 both when the tool cannot be started and when it is still running after 5
// seconds; in the second case the Process destructor kills it. `output` is filled with the lines
// read so far even then.
int run_tool(const std::vector<std::string>& argv, const std::string& display, std::string* output) {
    auto process = Process::spawn(argv, display);
    if (!process) {
        return -1;
    }
    const auto status = process->wait_exit(5s);
    if (output) {
        output->clear();
        for (const auto& line : process->lines()) {
            *output += line + "\n";
        }
    }
    return status.value_or(-1);
}

std::unique_ptr<Process> start_driver(const std::vector<std::string>& args, const std::string& display,
                                      const std::vector<std::string>& env) {
    std::vector<std::string> argv{PLATFORM_DRIVER};
    argv.insert(argv.end(), args.begin(), args.end());
    return Process::spawn(argv, display, env);
}

::Window ready_window(const std::string& line) {
    // The first "0x" is the id's, and the conversion stops at the space after it. "ready 0x1a00003
    // 640x480" gives 0x1a00003, although the size contains "0x" as well. A line without one gives
    // 0, which is no window.
    const auto at = line.find("0x");
    return at == std::string::npos ? 0 : std::strtoul(line.c_str() + at, nullptr, 16);
}

::Window make_window(Display* display, int x, int y, unsigned width, unsigned height, bool argb,
                     unsigned long background) {
    XSetWindowAttributes set{};
    // A window whose depth differs from its parent's needs its own border pixel and colormap, or
    // the server refuses it with BadMatch.
    set.border_pixel = 0;
    set.background_pixel = background;
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    int depth = DefaultDepth(display, DefaultScreen(display));
    unsigned long mask = CWBorderPixel | CWBackPixel;
    if (argb) {
        XVisualInfo info{};
        XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &info);
        visual = info.visual;
        depth = 32;
        set.colormap = XCreateColormap(display, DefaultRootWindow(display), visual, AllocNone);
        // The top byte is alpha, set here to opaque: the default 0x404040 becomes 0xff404040.
        set.background_pixel = 0xff000000 | background;
        mask |= CWColormap;
    }
    const ::Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, depth,
                                          InputOutput, visual, mask, &set);
    XMapWindow(display, window);
    // Returns once the server has handled the requests, so the window exists for other clients and
    // an error has already reached the trap.
    XSync(display, False);
    return window;
}

std::uint32_t root_pixel(Display* display, int x, int y) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) {
        // Cannot be mistaken for a colour, since real pixels are cut to 24 bits below. For the
        // same reason wait_for_pixel never matches a value with its top byte set.
        return 0xdeadbeef;
    }
    const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xffffff);
    XDestroyImage(image);
    return pixel;
}

bool wait_for_pixel(Display* display, int x, int y, std::uint32_t rgb, std::chrono::milliseconds timeout) {
    return eventually([&] { return root_pixel(display, x, y) == rgb; }, timeout);
}

void send_delete_window(Display* display, ::Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // as a window manager's close request would arrive.
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

void set_resources(Display* display, const std::string& text) {
    // Replaces the whole property on the root window. Xlib reads it when a connection is opened,
    // so set it before starting the program that should see it.
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XSync(display, False);
}

}  // namespace morvelant::core::platform::testing
