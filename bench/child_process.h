#pragma once
// What the timing programs share: medians, wall-clock milliseconds, running a
// program (often this one again) as a child with its output, wall time and peak
// resident size, and a temporary face file for the command-line tools.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Set by each program to its name, for its error lines.
inline const char* program_name = "bench";

[[noreturn]] inline void fail(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program_name, why.c_str());
    std::exit(1);
}

inline double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct ChildResult {
    std::string out;
    double wall_ms = 0;  // from the fork to the end
    long peak_kib = 0;
};

// Runs a program with its standard output read back; a child that fails ends
// the benchmark.
inline ChildResult run(const std::vector<std::string>& argv) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) fail("no pipe");
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) fail("no fork");
    if (pid == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        std::vector<char*> raw;
        for (const auto& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
        raw.push_back(nullptr);
        execvp(raw[0], raw.data());
        std::_Exit(127);
    }
    close(pipe_ends[1]);
    ChildResult result;
    char buffer[256];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        result.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail("a child failed: " + argv[0] + " " + (argv.size() > 1 ? argv[1] : ""));
    }
    result.wall_ms = milliseconds_since(start);
    result.peak_kib = usage.ru_maxrss;
    return result;
}

inline std::string self_path() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) fail("cannot find this program");
    return std::string(path, static_cast<std::size_t>(n));
}

// A face written to a temporary .svg file, removed with the PNG a tool may have
// written beside it.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& text) {
        char name[] = "/tmp/zembrant_bench_face_XXXXXX.svg";
        const int fd = mkstemps(name, 4);
        if (fd < 0) fail("no temporary file");
        close(fd);
        path = name;
        std::ofstream(path, std::ios::binary) << text;
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        std::remove(path.c_str());
        std::remove((path + ".png").c_str());
    }
};

}  // namespace bench
