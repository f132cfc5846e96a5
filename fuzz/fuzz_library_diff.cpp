// The check before the SVG library against the library itself: every face the
// check passes is drawn by the library in a child process under the limits a
// face must keep (library_draw_protocol.h). A child that crashes, aborts, runs
// out of memory or of time is a finding: this process then prints how the child
// ended and aborts, so that libFuzzer keeps the face. The children are forked by
// library_draw, built beside this target without sanitizers (see there why);
// ZEMBRANT_LIBRARY_DRAW names another build of it. library_diff_mutator.cpp adds
// mutations aimed at how the two read a face.
//
// LIBRARY_DIFF_KIND=timeout (or memory, abort, crash, check, exit) counts only
// findings of that kind, so that minimizing one does not slide into another.
// LIBRARY_DIFF_STATS=<folder> receives a line per fuzzing process: faces
// checked, passed, drawn, declined by the library, findings, and the heaviest
// child. LIBRARY_DIFF_FINDINGS=<folder> keeps fuzzing past a finding: its input
// goes there as <kind>-<hash>.input with how the child ended beside it
// (<kind>-<hash>.txt), at most MAX_KEPT of each kind per process. A long run
// then never restarts, which would replay the whole corpus through the library.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "library_draw_protocol.h"
#include "svg/xml/library_check.h"

extern char** environ;

namespace {

using namespace morvelant::fuzz;

// Longer than any child may take, for a helper that stops answering.
constexpr int ANSWER_MS = (DRAW_WALL_SECONDS + 30) * 1000;
constexpr std::uint64_t MAX_KEPT = 50;

// The child's CPU time (ms) and peak memory (MiB) in powers of two, as coverage
// that libFuzzer reads: a face that draws heavier than any before is kept, so
// the corpus climbs toward the limits and not only toward new code.
__attribute__((used, section("__libfuzzer_extra_counters"))) std::uint8_t child_weight[2][32];

void note_weight(const Reply& reply) {
    const auto bucket = [](std::uint64_t value) { return std::min<std::size_t>(std::bit_width(value), 31); };
    child_weight[0][bucket(reply.cpu_us / 1000)] = 1;
    child_weight[1][bucket(reply.max_rss_kib >> 10)] = 1;
}

[[noreturn]] void fail(std::string_view what) {
    fmt::print(stderr, "fuzz_library_diff: {}\n", what);
    std::abort();
}

// The helper process, started on first use and again after it ends.
class Helper {
public:
    struct Drawn {
        Reply reply;
        std::string words;
    };

    // None when the helper ended or stopped answering (it is then restarted).
    std::optional<Drawn> draw(std::string_view face) {
        if (pid_ < 0) start();
        const auto size = static_cast<std::uint32_t>(face.size());
        Drawn drawn;
        if (!write_all(to_, &size, sizeof size) || !write_all(to_, face.data(), face.size()) ||
            !read_all(from_, &drawn.reply, sizeof drawn.reply, ANSWER_MS) || drawn.reply.words_size > MAX_WORDS) {
            stop();
            return std::nullopt;
        }
        drawn.words.resize(drawn.reply.words_size);
        if (!read_all(from_, drawn.words.data(), drawn.words.size(), ANSWER_MS)) {
            stop();
            return std::nullopt;
        }
        return drawn;
    }

private:
    void start() {
        const char* path = std::getenv("ZEMBRANT_LIBRARY_DRAW");
        if (path == nullptr) path = LIBRARY_DRAW_PATH;
        int request[2];
        int answer[2];
        if (pipe2(request, O_CLOEXEC) != 0 || pipe2(answer, O_CLOEXEC) != 0) fail("no pipes for the helper");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, request[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, answer[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(path), nullptr};
        const int spawned = posix_spawn(&pid_, path, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(request[0]);
        close(answer[1]);
        if (spawned != 0) fail(fmt::format("cannot start the drawing helper {}: error {}", path, spawned));
        to_ = request[1];
        from_ = answer[0];
    }

    void stop() {
        close(to_);
        close(from_);
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

struct Stats {
    std::uint64_t checked = 0;
    std::uint64_t passed = 0;
    std::uint64_t drawn = 0;
    std::uint64_t declined = 0;
    std::uint64_t findings = 0;
    std::uint64_t max_cpu_us = 0;
    std::uint64_t max_rss_kib = 0;
};

Stats stats;

void write_stats() {
    const char* folder = std::getenv("LIBRARY_DIFF_STATS");
    if (folder == nullptr) return;
    const std::string path = fmt::format("{}/{}", folder, getpid());
    if (std::FILE* file = std::fopen(path.c_str(), "w")) {
        fmt::print(file, "checked {} passed {} drawn {} declined {} findings {} max_cpu_ms {} max_rss_mib {}\n",
                   stats.checked, stats.passed, stats.drawn, stats.declined, stats.findings, stats.max_cpu_us / 1000,
                   stats.max_rss_kib >> 10);
        std::fclose(file);
    }
}

void write_file(const std::string& path, std::string_view bytes) {
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

// Keeps the finding in the folder; false when no folder is set.
bool keep_finding(const char* folder, std::string_view input, std::string_view kind, std::string_view report) {
    static std::map<std::string, std::uint64_t, std::less<>> kept;
    if (folder == nullptr) return false;
    ++stats.findings;
    if (kept[std::string(kind)]++ < MAX_KEPT) {
        const std::string stem = fmt::format("{}/{}-{:016x}", folder, kind, std::hash<std::string_view>{}(input));
        write_file(stem + ".input", input);
        write_file(stem + ".txt", report);
    }
    write_stats();
    return true;
}

Helper& helper() {
    static Helper* one = [] {
        signal(SIGPIPE, SIG_IGN);
        std::atexit(write_stats);
        return new Helper;
    }();
    return *one;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string face = face_of(input);
    ++stats.checked;
    if (!morvelant::core::svg::text_for_library(face)) {
        return 0;
    }
    ++stats.passed;
    auto drawn = helper().draw(face);
    if (!drawn) {
        // The helper itself died or hung: no child's end to judge, so a fault of ours.
        write_stats();
        fail("the drawing helper stopped answering");
    }
    const Reply& reply = drawn->reply;
    note_weight(reply);
    stats.max_cpu_us = std::max(stats.max_cpu_us, reply.cpu_us);
    stats.max_rss_kib = std::max(stats.max_rss_kib, reply.max_rss_kib);
    const std::string_view kind = finding_kind(reply, drawn->words);
    const char* only = std::getenv("LIBRARY_DIFF_KIND");
    if (kind.empty() || (only != nullptr && kind != only)) {
        ++(WIFEXITED(reply.wait_status) && WEXITSTATUS(reply.wait_status) == Drawn ? stats.drawn : stats.declined);
        if ((stats.passed & (stats.passed - 1)) == 0 || stats.passed % 1024 == 0) write_stats();
        return 0;
    }
    const std::string report = fmt::format("{}: the child drawing a face the check passed ended by {}; last words:\n{}",
                                           kind, describe(reply), drawn->words);
    // A kept finding stays out of the corpus.
    if (keep_finding(std::getenv("LIBRARY_DIFF_FINDINGS"), input, kind, report)) return -1;
    write_stats();
    fail(report);
}
