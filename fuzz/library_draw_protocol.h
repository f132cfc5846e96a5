#pragma once
// What fuzz_library_diff and its drawing helper (library_draw) say to each
// other over two pipes: a face goes one way, how the child that drew it ended
// comes back. The pipes are read and written whole, through the helpers here.

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <string>
#include <string_view>

namespace morvelant::fuzz {

// The limits a face is drawn under: what the program may take for any face.
inline constexpr std::uint64_t DRAW_ADDRESS_SPACE = std::uint64_t{1} << 30;
inline constexpr unsigned DRAW_CPU_SECONDS = 10;
// Past the CPU limit, for a child that waits rather than works (two such
// helpers may share a core).
inline constexpr unsigned DRAW_WALL_SECONDS = 30;

// The area of a 1920 by 1080 screen at a face's default size of 90%: what the
// engine draws the still layers into.
inline constexpr std::uint32_t DRAW_WIDTH = 1728;
inline constexpr std::uint32_t DRAW_HEIGHT = 972;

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

// How the child exits when it ends by itself.
enum ChildExit : int {
    Drawn = 0,
    // The adapter gave an error: the library refused the text, or a pixmap
    // could not be made. Not a fault unless memory ran out.
    DrawError = 1,
    // The check refused in the child what it passed in the fuzzer.
    CheckRefused = 2,
    // An allocation failed (the address space limit), whatever came of it.
    AllocationFailed = 3,
};

// The reply, followed by `words_size` bytes: the end of what the child wrote
// to its error stream.
struct Reply {
    std::int32_t wait_status = 0;  // as waitpid gives it
    std::uint32_t timed_out = 0;   // killed at the wall-clock deadline
    std::uint64_t cpu_us = 0;
    std::uint64_t wall_us = 0;
    std::uint64_t max_rss_kib = 0;
    std::uint32_t words_size = 0;
};

inline constexpr std::uint32_t MAX_WORDS = 4096;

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

// Reads `size` bytes unless the pipe ends or, with a timeout, nothing comes
// for that long (-1: waits).
inline bool read_all(int fd, void* out, std::size_t size, int timeout_ms = -1) {
    auto* at = static_cast<char*>(out);
    while (size > 0) {
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, timeout_ms);
        ssize_t got = -1;
        if (ready > 0) got = read(fd, at, size);
        if ((ready < 0 || got < 0) && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// What kind of finding the child's end is: "timeout", "memory", "abort",
// "crash", "check" (the check refused in the child what it passed in the
// fuzzer), "exit"; empty when the face was drawn or the library declined it.
inline std::string_view finding_kind(const Reply& reply, std::string_view words) {
    const int status = reply.wait_status;
    if (reply.timed_out != 0 || (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))) {
        return "timeout";
    }
    // The library's Rust code and GLib abort when an allocation fails.
    const bool allocation_words = words.find("memory allocation of") != std::string_view::npos ||
                                  words.find("failed to allocate") != std::string_view::npos;
    if (WIFSIGNALED(status)) {
        if (allocation_words) return "memory";
        return WTERMSIG(status) == SIGABRT || WTERMSIG(status) == SIGTRAP ? "abort" : "crash";
    }
    switch (WEXITSTATUS(status)) {
    case Drawn:
    case DrawError: return "";
    case AllocationFailed: return "memory";
    case CheckRefused: return "check";
    default: return "exit";
    }
}

inline std::string describe(const Reply& reply) {
    const int status = reply.wait_status;
    return fmt::format("{} {}{}, {:.2f} s of CPU, {:.2f} s, peak {} MiB", WIFSIGNALED(status) ? "signal" : "exit code",
                       WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status),
                       reply.timed_out != 0 ? " at the deadline" : "", static_cast<double>(reply.cpu_us) / 1e6,
                       static_cast<double>(reply.wall_us) / 1e6, reply.max_rss_kib >> 10);
}

}  // namespace morvelant::fuzz
