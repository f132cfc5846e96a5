#pragma once
// What fuzz_library_diff and its drawing helper (library_draw) say to each
// other over two pipes: a face goes one way, how the program's drawing of it
// ended comes back, and what is a finding in that. The pipes are read and
// written whole, through the helpers here.

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "svg/drawing/refusal.h"

namespace morvelant::fuzz {

// The limits a face is drawn under. Memory is the program's own (the helper
// takes it from svg/drawing/limits.h); the CPU time is a third of the
// program's, which keeps the fuzzer fast, and the wall clock three times that,
// for a drawing that shares a core with the other jobs.
inline constexpr std::uint32_t DRAW_CPU_SECONDS = 10;
inline constexpr std::uint32_t DRAW_WALL_SECONDS = 30;
inline constexpr std::uint64_t DRAW_MEMORY_MIB = 896;

// The area of a 1920 by 1080 screen at a face's default size of 90%: what the
// engine draws the still layers into.
inline constexpr std::uint32_t DRAW_WIDTH = 1728;
inline constexpr std::uint32_t DRAW_HEIGHT = 972;

// The longest a call may take: one deadline holds for all of it (the new
// drawing process's hello, its reply, the service's word on its end), and a
// little more for the helper's own work.
inline constexpr std::uint64_t CALL_SECONDS = DRAW_WALL_SECONDS + 2;

// What the helper may hold and still be sound. It draws nothing itself: past
// these it leaks (memory, descriptors) or leaves drawing processes behind.
inline constexpr std::uint64_t HELPER_RSS_MIB = 256;
inline constexpr std::uint32_t HELPER_FDS = 64;
// The program keeps three drawing processes idle and one at work; a few more
// may be ending.
inline constexpr std::uint32_t DRAWING_PROCESSES = 8;

// An input that starts with a line feed is the body of a face whose root
// declares the namespaces and a size: the mutations then go to what a face
// holds, not to making a root the library accepts. Any other input is a whole
// face. A request is a std::uint32_t byte count and the face's bytes.
inline std::string face_of(std::string_view input) {
    if (!input.starts_with('\n')) return std::string(input);
    return fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "xmlns:xi=\"http://www.w3.org/2001/XInclude\" width=\"200\" height=\"200\">{}</svg>\n",
        input);
}

// The helper's first word on its stdout, once its drawing service is up and
// is the build's own.
inline constexpr std::uint32_t HELPER_READY = 0x77617264;

enum class Outcome : std::uint32_t {
    Drawn = 0,
    // rasterize_fit gave an error: the message says whose.
    Error = 1,
    // The check refused in the helper what it passed in the fuzzer.
    CheckRefused = 2,
};

// The reply, followed by `message_size` bytes: the error, if any.
struct Reply {
    Outcome outcome = Outcome::Drawn;
    std::uint32_t message_size = 0;
    std::uint64_t wall_us = 0;
    // What the drawing processes did during the call, as /proc shows them:
    // their CPU time together, and the peak memory (RSS) of the busiest.
    std::uint64_t cpu_us = 0;
    std::uint64_t peak_kib = 0;
    // The helper after the call.
    std::uint64_t helper_rss_kib = 0;
    std::uint64_t helper_cpu_us = 0;
    std::uint32_t helper_fds = 0;
    std::uint32_t drawing_processes = 0;
};

inline constexpr std::uint32_t MAX_MESSAGE = 4096;

inline bool write_all(int fd, const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = write(fd, at, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        at += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// Reads `size` bytes unless the pipe ends or, with a timeout, they have not
// all come by then (-1: waits). The timeout holds for the whole read: libFuzzer's
// timer interrupts a wait every second.
inline bool read_all(int fd, void* out, std::size_t size, int timeout_ms = -1) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    auto* at = static_cast<char*>(out);
    while (size > 0) {
        int wait_ms = -1;
        if (timeout_ms >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            wait_ms = static_cast<int>(left);
        }
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return false;
        const ssize_t got = ready > 0 ? read(fd, at, size) : -1;
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// The program's refusals of a drawing whose process died or passed a limit,
// read back from the error's words as the program writes them.
using morvelant::core::svg::drawing::machinery_words;
using morvelant::core::svg::drawing::Refusal;
using morvelant::core::svg::drawing::Told;
using morvelant::core::svg::drawing::told_by;

inline std::string_view refusal_name(Refusal refusal) {
    switch (refusal) {
    case Refusal::None: return "none";
    case Refusal::Ended: return "ended";
    case Refusal::Memory: return "memory";
    case Refusal::Shared: return "shared-memory";
    case Refusal::Cpu: return "cpu";
    case Refusal::Wall: return "wall";
    }
    return "none";
}

// The refusal with, for an Ended, how it ended: "ended-signal-11".
inline std::string refusal_label(const Told& told) {
    if (told.refusal != Refusal::Ended) return std::string(refusal_name(told.refusal));
    return fmt::format("ended-{}-{}", told.signal ? "signal" : "exit", told.number);
}

// Words by which the library or the allocator says that memory ran out.
inline bool allocation_words(std::string_view message) {
    for (std::string_view words : {"memory allocation of", "failed to allocate", "out of memory", "allocation failed",
                                   "cannot be allocated", "bad_alloc"}) {
        if (message.find(words) != std::string_view::npos) return true;
    }
    return false;
}

// What kind of finding the reply is, empty when none:
// - "check": the check refused in the helper what it passed in the fuzzer;
// - "lost": a drawing process failed, and the call says so without one of
//   the four refusals;
// - "wrong-reason": a refusal that names a cause the measures or its own words
//   deny, or a limit other than the one set;
// - "limit-not-held": a drawing that went on past a limit;
// - "helper-memory", "helper-fds", "processes": the helper holds more than it
//   may (HELPER_RSS_MIB, HELPER_FDS, DRAWING_PROCESSES);
// - "helper-slow": the call took longer than any may (CALL_SECONDS).
// The helper's own death or silence is judged by the fuzzer.
inline std::string_view finding_kind(const Reply& reply, std::string_view message) {
    if (reply.outcome == Outcome::CheckRefused) return "check";
    const Told told = reply.outcome == Outcome::Error ? told_by(message) : Told{};
    const std::uint64_t cpu_limit_us = std::uint64_t{DRAW_CPU_SECONDS} * 1'000'000;
    switch (told.refusal) {
    case Refusal::None:
        if (reply.outcome == Outcome::Error && machinery_words(message)) return "lost";
        // The request's CPU limit starts a second late (the kernel counts whole
        // seconds), and /proc counts in ticks.
        if (reply.cpu_us > cpu_limit_us + 2'000'000 || (reply.peak_kib >> 10) > 2 * DRAW_MEMORY_MIB) {
            return "limit-not-held";
        }
        break;
    case Refusal::Ended:
        // Each of these has a refusal of its own.
        if (told.signal && told.number == SIGXCPU) return "wrong-reason";
        if (allocation_words(message)) return "wrong-reason";
        if (told.signal && told.number == SIGKILL && reply.cpu_us >= cpu_limit_us + 1'000'000) return "wrong-reason";
        break;
    case Refusal::Memory:
    case Refusal::Shared:
        if (told.number != DRAW_MEMORY_MIB) return "wrong-reason";
        break;
    case Refusal::Cpu:
        if (told.number != DRAW_CPU_SECONDS || reply.cpu_us + 1'000'000 < cpu_limit_us) return "wrong-reason";
        break;
    case Refusal::Wall:
        if (told.number != DRAW_WALL_SECONDS || reply.wall_us < std::uint64_t{DRAW_WALL_SECONDS} * 1'000'000) {
            return "wrong-reason";
        }
        break;
    }
    if (reply.wall_us > (CALL_SECONDS + 5) * 1'000'000) return "helper-slow";
    if ((reply.helper_rss_kib >> 10) > HELPER_RSS_MIB) return "helper-memory";
    if (reply.helper_fds > HELPER_FDS) return "helper-fds";
    if (reply.drawing_processes > DRAWING_PROCESSES) return "processes";
    return "";
}

inline std::string describe(const Reply& reply) {
    return fmt::format(
        "{:.2f} s, drawing processes {:.2f} s of CPU, peak {} MiB; helper {} MiB, {} descriptors, {} drawing "
        "processes after",
        static_cast<double>(reply.wall_us) / 1e6, static_cast<double>(reply.cpu_us) / 1e6, reply.peak_kib >> 10,
        reply.helper_rss_kib >> 10, reply.helper_fds, reply.drawing_processes);
}

}  // namespace morvelant::fuzz
