#pragma once
// What the tests of the drawing processes watch from outside: the drawing
// processes of this process's drawing service, and a wait with a deadline.

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "svg/drawing/service_link.h"

namespace morvelant::core::svg::testing {

// The children of this process's drawing service.
inline std::vector<pid_t> drawing_processes() {
    const pid_t service = drawing::ServiceLink::get().service_pid();
    std::vector<pid_t> found;
    if (service <= 0) return found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // Read plainly: a process that ends meanwhile leaves an error, not an exception.
        std::string stat(512, '\0');
        std::FILE* in = std::fopen((entry.path() / "stat").c_str(), "r");
        if (in == nullptr) continue;
        stat.resize(std::fread(stat.data(), 1, stat.size(), in));
        std::fclose(in);
        // The name in parentheses may hold anything: the fields follow the last ')'.
        const std::size_t end = stat.rfind(')');
        if (end != std::string::npos && std::atoi(stat.c_str() + end + 4) == service) found.push_back(std::stoi(pid));
    }
    return found;
}

// Waits up to `limit` for `done`; whether it came.
template <typename Done>
bool within(std::chrono::steady_clock::duration limit, Done&& done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace morvelant::core::svg::testing
