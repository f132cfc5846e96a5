// The drawing half of fuzz_library_diff. Built without sanitizers, so that a
// limit on address space bounds what the drawing takes (AddressSanitizer's
// shadow alone reserves terabytes) and the libraries run as they do in the
// program. It serves faces read from stdin: for each one a child checks it
// again and draws it under the limits, and the reply on stdout says how the
// child ended. Forking from one warm process spares an exec, the loading of
// the libraries and of the fonts for every face.
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "library_draw_protocol.h"
#include "svg/raster.h"
#include "svg/xml/library_check.h"

extern "C" volatile int zembrant_allocation_failed;

namespace {

using namespace morvelant::fuzz;
namespace svg = morvelant::core::svg;

bool out_of_memory(std::string_view error) {
    return error.find("cannot be allocated") != std::string_view::npos ||
           error.find("out of memory") != std::string_view::npos || error.find("bad_alloc") != std::string_view::npos;
}

// In the child: the face checked and drawn as the engine draws a still layer,
// on one thread so that the address space holds the drawing and not the
// stacks and allocator arenas of the shared threads.
int draw(std::string_view face) {
    if (auto checked = svg::text_for_library(face); !checked) {
        std::fprintf(stderr, "refused: %s\n", checked.error().c_str());
        return CheckRefused;
    }
    auto pixmap = svg::rasterize_fit(face, DRAW_WIDTH, DRAW_HEIGHT, svg::Threads::One);
    if (!pixmap) {
        std::fprintf(stderr, "not drawn: %s\n", pixmap.error().c_str());
    }
    if (zembrant_allocation_failed || (!pixmap && out_of_memory(pixmap.error()))) {
        return AllocationFailed;
    }
    return pixmap ? Drawn : DrawError;
}

void limit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit value{soft, hard};
    if (setrlimit(resource, &value) != 0) {
        std::perror("setrlimit");
        _exit(120);
    }
}

[[noreturn]] void child(std::string_view face, int words) {
    dup2(words, STDERR_FILENO);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    limit(RLIMIT_CORE, 0, 0);
    limit(RLIMIT_AS, DRAW_ADDRESS_SPACE, DRAW_ADDRESS_SPACE);
    limit(RLIMIT_CPU, DRAW_CPU_SECONDS, DRAW_CPU_SECONDS + 1);
    const int code = draw(face);
    std::fflush(stderr);
    _exit(code);
}

// The last MAX_WORDS bytes the child wrote.
std::string tail_of(int fd) {
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size <= 0) return {};
    const off_t from = size > MAX_WORDS ? size - MAX_WORDS : 0;
    std::string out(static_cast<std::size_t>(size - from), '\0');
    const ssize_t got = pread(fd, out.data(), out.size(), from);
    out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return out;
}

Reply serve_one(std::string_view face, std::string& words) {
    Reply reply;
    const int words_fd = memfd_create("library_draw_words", MFD_CLOEXEC);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        child(face, words_fd);
    }
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd ended{pidfd, POLLIN, 0};
        int ready = 0;
        do {
            ready = poll(&ended, 1, DRAW_WALL_SECONDS * 1000);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            kill(pid, SIGKILL);
            reply.timed_out = 1;
        }
        close(pidfd);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    const auto wall = std::chrono::steady_clock::now() - start;
    reply.wait_status = status;
    reply.wall_us = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(wall).count());
    reply.cpu_us = static_cast<std::uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000 +
                   static_cast<std::uint64_t>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    reply.max_rss_kib = static_cast<std::uint64_t>(usage.ru_maxrss);
    words = tail_of(words_fd);
    close(words_fd);
    reply.words_size = static_cast<std::uint32_t>(words.size());
    return reply;
}

}  // namespace

// With a file argument: that fuzz input's face drawn once, the outcome printed (for
// reproducing a finding by hand). Without: serves until stdin ends.
int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    if (argc == 2) {
        std::FILE* file = std::fopen(argv[1], "rb");
        if (file == nullptr) {
            std::perror(argv[1]);
            return 1;
        }
        std::string input;
        char buffer[65536];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) input.append(buffer, got);
        std::fclose(file);
        std::string words;
        const Reply reply = serve_one(face_of(input), words);
        std::fwrite(words.data(), 1, words.size(), stdout);
        const std::string_view kind = finding_kind(reply, words);
        fmt::print("{}: {}\n", kind.empty() ? "no finding" : kind, describe(reply));
        return kind.empty() ? 0 : 1;
    }
    // Fonts and the library's types loaded once, before any child is forked.
    (void)svg::rasterize_fit("<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><text y='8'>8</text></svg>",
                             8, 8, svg::Threads::One);
    std::string face;
    std::string words;
    for (std::uint32_t size = 0; read_all(STDIN_FILENO, &size, sizeof size);) {
        face.resize(size);
        if (!read_all(STDIN_FILENO, face.data(), size)) break;
        const Reply reply = serve_one(face, words);
        if (!write_all(STDOUT_FILENO, &reply, sizeof reply) || !write_all(STDOUT_FILENO, words.data(), words.size())) {
            break;
        }
    }
    return 0;
}
