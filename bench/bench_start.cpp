// What the user waits for: from the start of the program's process to its first
// clock frame ("First frame rendered" in its log), full screen with the built-in
// face, against rsvg-convert drawing the same face at the same drawn size, from
// its start to its exit. Also from the start to the GPU being ready (context
// and pipelines: the "pipeline creation took" phase line) and from there to the
// first clock frame. Fresh processes, the two interleaved, each window size
// under an X server of its own; medians.
//
//   bench_start [RUNS] [PROGRAM]     7 runs by default; the program built beside
//                                    this benchmark unless named
//
// The times are read as the log lines arrive on the program's standard error,
// so they include the libraries' loading, SDL and the GL driver.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "builtin_face/builtin_face.h"
#include "child_process.h"

namespace {

using bench::Clock;
using bench::fail;
using bench::median;
using bench::milliseconds_since;
using bench::run;
using bench::TempFile;

constexpr double DEADLINE_MS = 60'000;

// An Xvfb of its own, ended with this object.
class XServer {
public:
    XServer(std::uint32_t width, std::uint32_t height) {
        int ends[2];
        if (pipe(ends) != 0) fail("no pipe");
        pid_ = fork();
        if (pid_ < 0) fail("no fork");
        if (pid_ == 0) {
            close(ends[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            const std::string fd = std::to_string(ends[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        close(ends[1]);
        std::string number;
        char c;
        while (read(ends[0], &c, 1) == 1 && c != '\n') number += c;
        close(ends[0]);
        if (number.empty()) fail("Xvfb did not start");
        display_ = ":" + number;
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct Start {
    double gpu_ready = 0;    // ms from the fork to the pipelines' phase line
    double first_frame = 0;  // ms from the fork to "First frame rendered"
};

// Runs the program full screen until its first clock frame, timing its log lines.
Start time_program(const std::string& program, const std::string& display, const std::string& config) {
    int ends[2];
    if (pipe(ends) != 0) fail("no pipe");
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) fail("no fork");
    if (pid == 0) {
        dup2(ends[1], STDERR_FILENO);
        close(ends[0]);
        close(ends[1]);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("MORVELANT_LOG", "info", 1);
        unsetenv("MORVELANT_LOG_FILE");
        execl(program.c_str(), program.c_str(), "/s", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    close(ends[1]);
    std::optional<double> gpu_ready;
    std::optional<double> first_frame;
    std::string pending;
    std::string transcript;
    while (!first_frame) {
        const double left = DEADLINE_MS - milliseconds_since(start);
        if (left <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            fail("no first frame within the deadline:\n" + transcript);
        }
        pollfd p{ends[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left) + 1) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(ends[0], buffer, sizeof buffer);
        const double now = milliseconds_since(start);
        if (n <= 0) {
            waitpid(pid, nullptr, 0);
            fail("the program ended before its first frame:\n" + transcript);
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            transcript += line + "\n";
            if (!gpu_ready && line.find("pipeline creation took") != std::string::npos) gpu_ready = now;
            if (line.find("First frame rendered") != std::string::npos) first_frame = now;
        }
    }
    kill(pid, SIGTERM);
    close(ends[0]);
    waitpid(pid, nullptr, 0);
    if (!gpu_ready) fail("no GPU phase line in the log:\n" + transcript);
    return {*gpu_ready, *first_frame};
}

std::string default_program() {
#ifdef ZEMBRANT_PROGRAM
    return ZEMBRANT_PROGRAM;
#else
    fail("name the program");
#endif
}

}  // namespace

int main(int argc, char** argv) {
    bench::program_name = "bench_start";
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string program = argc >= 3 ? argv[2] : default_program();

    struct Size {
        std::uint32_t width, height;              // the screen
        std::uint32_t drawn_width, drawn_height;  // the face in it at 90 %, as the program draws it
    };
    const Size sizes[] = {{1920, 1080, 1336, 972}, {3840, 2160, 2673, 1944}};
    // The face as the program shows it by default: the dome hidden.
    std::string text(morvelant::core::builtin_face::BUILTIN_FACE);
    const std::string group = "<g id=\"glass\"";
    text.replace(text.find(group), group.size(), group + " display=\"none\"");
    const TempFile face(text);

    char config[] = "/tmp/zembrant_bench_config_XXXXXX";
    if (!mkdtemp(config)) fail("no temporary directory");

    std::printf("median of %d fresh processes each, interleaved; ms from process start\n", runs);
    std::printf("%-10s %10s %10s %7s %10s %12s\n", "screen", "tool", "first", "ratio", "gpu ready", "ready->first");
    for (const Size& size : sizes) {
        const XServer server(size.width, size.height);
        std::vector<double> tool, first, ready, after_ready;
        for (int i = 0; i < runs; ++i) {
            tool.push_back(run({"rsvg-convert", "-w", std::to_string(size.drawn_width), "-h",
                                std::to_string(size.drawn_height), "-o", face.path + ".png", face.path})
                               .wall_ms);
            const Start ours = time_program(program, server.display(), config);
            first.push_back(ours.first_frame);
            ready.push_back(ours.gpu_ready);
            after_ready.push_back(ours.first_frame - ours.gpu_ready);
        }
        const double t = median(tool);
        std::printf("%4ux%-5u %10.1f %10.1f %6.2fx %10.1f %12.1f\n", size.width, size.height, t, median(first),
                    median(first) / t, median(ready), median(after_ready));
        std::fflush(stdout);
    }
    std::filesystem::remove_all(config);
    return 0;
}
