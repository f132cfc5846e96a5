// The check before the SVG library against the program's drawing: every face
// the check passes goes to library_draw, which checks it again and draws it as
// the program does, through the drawing service and its drawing processes
// under the program's limits (library_draw_protocol.h). A drawing process that
// dies or passes a limit is no finding when the call says so with one of the
// program's four refusals (ended, memory, cpu, wall); the findings are
// library_draw itself dying, hanging or growing, a drawing process's failure
// told any other way, a refusal that names the wrong cause, and a limit that
// did not hold (finding_kind says which). library_draw is built beside this
// target without sanitizers (see there why); ZEMBRANT_LIBRARY_DRAW names
// another build of it. library_diff_mutator.cpp adds mutations aimed at how the
// check and the library read a face.
//
// LIBRARY_DIFF_KIND=<kind> counts only findings of that kind, so that
// minimizing one does not slide into another. LIBRARY_DIFF_STATS=<folder>
// receives a line per fuzzing process: faces checked, passed, drawn, declined
// by the library, refused by kind, findings, the heaviest drawing process, and
// library_draw's memory. LIBRARY_DIFF_FINDINGS=<folder> keeps fuzzing past a
// finding: its input goes there as <kind>-<hash>.input with what happened
// beside it (<kind>-<hash>.txt), at most MAX_KEPT of each kind per process; a
// long run then never restarts, which would replay the whole corpus through
// the library. LIBRARY_DIFF_REFUSALS=<folder> receives a few inputs of each
// refusal the same way, for inspection.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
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
#include <variant>

#include "library_draw_protocol.h"
#include "svg/xml/library_check.h"

extern char** environ;

namespace {

using namespace morvelant::fuzz;

// Longer than any call may take (CALL_SECONDS), for a helper that stops answering.
constexpr int ANSWER_MS = static_cast<int>(CALL_SECONDS + 25) * 1000;
constexpr std::uint64_t MAX_KEPT = 50;
// Refusals kept per kind: by each process, and in the folder (roughly: the
// processes count at once).
constexpr std::uint64_t REFUSALS_KEPT = 5;
constexpr std::uint64_t REFUSALS_IN_FOLDER = 20;
// The helper's memory is noted once it has drawn this many faces, and compared with
// its memory later.
constexpr std::uint64_t WARM_AFTER = 256;

// The drawing's CPU time (ms) and peak memory (MiB) in powers of two, as
// coverage that libFuzzer reads: a face that draws heavier than any before is
// kept, so the corpus climbs toward the limits and not only toward new code.
__attribute__((used, section("__libfuzzer_extra_counters"))) std::uint8_t drawing_weight[2][32];

void note_weight(const Reply& reply) {
    const auto bucket = [](std::uint64_t value) { return std::min<std::size_t>(std::bit_width(value), 31); };
    drawing_weight[0][bucket(reply.cpu_us / 1000)] = 1;
    drawing_weight[1][bucket(reply.peak_kib >> 10)] = 1;
}

[[noreturn]] void fail(std::string_view what) {
    fmt::print(stderr, "fuzz_library_diff: {}\n", what);
    std::abort();
}

// The stacks of the helper's threads, for a helper that hangs (none without gdb).
std::string stacks_of(pid_t pid) {
    const std::string command =
        fmt::format("timeout 30 gdb -p {} -batch -nx -ex 'thread apply all bt' 2>&1 | tail -c 16384", pid);
    std::string out;
    if (std::FILE* gdb = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, gdb)) > 0;) out.append(buffer, got);
        pclose(gdb);
    }
    return out;
}

// The helper process, started on first use and again after it ends.
class Helper {
public:
    struct Answer {
        Reply reply;
        std::string message;
    };
    // The helper died or stopped answering: the finding's kind and what is known.
    struct Lost {
        std::string kind;
        std::string report;
    };

    std::variant<Answer, Lost> draw(std::string_view face) {
        if (pid_ < 0) start();
        const auto size = static_cast<std::uint32_t>(face.size());
        Answer answer;
        if (!write_all(to_, &size, sizeof size) || !write_all(to_, face.data(), face.size()) ||
            !read_all(from_, &answer.reply, sizeof answer.reply, ANSWER_MS) ||
            answer.reply.message_size > MAX_MESSAGE) {
            return lost();
        }
        answer.message.resize(answer.reply.message_size);
        if (!read_all(from_, answer.message.data(), answer.message.size(), ANSWER_MS)) return lost();
        return answer;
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
        std::uint32_t ready = 0;
        if (!read_all(from_, &ready, sizeof ready, ANSWER_MS) || ready != HELPER_READY) {
            fail(fmt::format("the drawing helper {} did not start (its error stream says why)", path));
        }
    }

    // Why the helper went silent; it is gone after this, and started afresh
    // on the next face.
    Lost lost() {
        Lost why;
        // A helper that closed its end may not have ended yet.
        int status = 0;
        pid_t ended = 0;
        for (int waits = 0; waits < 200; ++waits) {
            ended = waitpid(pid_, &status, WNOHANG);
            if (ended != 0 && !(ended < 0 && errno == EINTR)) break;
            usleep(10'000);
        }
        if (ended == 0) {
            // Alive: a hang (or a reply that does not read, which is as bad).
            why.kind = "helper-hang";
            why.report = fmt::format("library_draw gave no answer within {} s; its threads:\n{}", ANSWER_MS / 1000,
                                     stacks_of(pid_));
            kill(pid_, SIGKILL);
            while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
        } else if (WIFSIGNALED(status)) {
            why.kind = "helper-crash";
            why.report = fmt::format("library_draw ended by signal {}", WTERMSIG(status));
        } else {
            why.kind = "helper-exit";
            why.report = fmt::format("library_draw exited with code {}", WEXITSTATUS(status));
        }
        close(to_);
        close(from_);
        pid_ = -1;
        return why;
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
    // By refusal_label, and by finding kind.
    std::map<std::string, std::uint64_t, std::less<>> refused;
    std::map<std::string, std::uint64_t, std::less<>> found;
    std::uint64_t drawing_cpu_us = 0;
    std::uint64_t max_cpu_us = 0;
    std::uint64_t max_peak_kib = 0;
    std::uint64_t helper_cpu_us = 0;  // of the helper now running, and of those before it
    std::uint64_t helpers_before_cpu_us = 0;
    std::uint64_t helper_warm_kib = 0;
    std::uint64_t helper_last_kib = 0;
    std::uint64_t max_helper_kib = 0;
    std::uint32_t max_helper_fds = 0;
    std::uint32_t max_drawing_processes = 0;
    std::uint64_t helper_faces = 0;  // drawn by the helper now running
};

Stats stats;

void write_stats() {
    const char* folder = std::getenv("LIBRARY_DIFF_STATS");
    if (folder == nullptr) return;
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    const auto own_ms = (static_cast<std::uint64_t>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) * 1'000'000 +
                         static_cast<std::uint64_t>(self.ru_utime.tv_usec + self.ru_stime.tv_usec)) /
                        1000;
    std::string line = fmt::format("checked {} passed {} drawn {} declined {} findings {}", stats.checked, stats.passed,
                                   stats.drawn, stats.declined, stats.findings);
    for (const auto& [label, count] : stats.refused) line += fmt::format(" refused_{} {}", label, count);
    for (const auto& [kind, count] : stats.found) line += fmt::format(" finding_{} {}", kind, count);
    line += fmt::format(
        " cpu_ms_fuzzer {} cpu_ms_helper {} cpu_ms_drawing {} max_cpu_ms {} max_peak_mib {} helper_warm_mib {} "
        "helper_last_mib {} max_helper_mib {} max_helper_fds {} max_drawing_processes {}\n",
        own_ms, (stats.helpers_before_cpu_us + stats.helper_cpu_us) / 1000, stats.drawing_cpu_us / 1000,
        stats.max_cpu_us / 1000, stats.max_peak_kib >> 10, stats.helper_warm_kib >> 10, stats.helper_last_kib >> 10,
        stats.max_helper_kib >> 10, stats.max_helper_fds, stats.max_drawing_processes);
    const std::string path = fmt::format("{}/{}", folder, getpid());
    if (std::FILE* file = std::fopen(path.c_str(), "w")) {
        std::fputs(line.c_str(), file);
        std::fclose(file);
    }
}

void write_file(const std::string& path, std::string_view bytes) {
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

std::string stem_of(const char* folder, std::string_view kind, std::string_view input) {
    return fmt::format("{}/{}-{:016x}", folder, kind, std::hash<std::string_view>{}(input));
}

// Keeps the finding in the folder; false when no folder is set.
bool keep_finding(const char* folder, std::string_view input, std::string_view kind, std::string_view report) {
    if (folder == nullptr) return false;
    ++stats.findings;
    if (stats.found[std::string(kind)]++ < MAX_KEPT) {
        const std::string stem = stem_of(folder, kind, input);
        write_file(stem + ".input", input);
        write_file(stem + ".txt", report);
    }
    write_stats();
    return true;
}

std::uint64_t inputs_in(const char* folder, std::string_view label) {
    std::uint64_t count = 0;
    if (DIR* listing = opendir(folder)) {
        const std::string prefix = fmt::format("{}-", label);
        while (const dirent* entry = readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name.starts_with(prefix) && name.ends_with(".input") &&
                name.find('-', prefix.size()) == std::string_view::npos) {
                ++count;
            }
        }
        closedir(listing);
    }
    return count;
}

void keep_refusal(std::string_view input, std::string_view label, std::string_view report) {
    static std::map<std::string, std::uint64_t, std::less<>> kept;
    const char* folder = std::getenv("LIBRARY_DIFF_REFUSALS");
    if (folder == nullptr) return;
    std::uint64_t& here = kept[std::string(label)];
    if (here >= REFUSALS_KEPT || inputs_in(folder, label) >= REFUSALS_IN_FOLDER) return;
    // A face refused again (the corpus's heaviest are mutated often) is kept once.
    const std::string stem = stem_of(folder, label, input);
    const int file = open((stem + ".input").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0) return;
    const bool written = write_all(file, input.data(), input.size());
    close(file);
    if (!written) return;
    ++here;
    write_file(stem + ".txt", report);
}

Helper& helper() {
    static Helper* one = [] {
        signal(SIGPIPE, SIG_IGN);
        std::atexit(write_stats);
        return new Helper;
    }();
    return *one;
}

void note(const Reply& reply) {
    note_weight(reply);
    stats.drawing_cpu_us += reply.cpu_us;
    stats.max_cpu_us = std::max(stats.max_cpu_us, reply.cpu_us);
    stats.max_peak_kib = std::max(stats.max_peak_kib, reply.peak_kib);
    stats.helper_cpu_us = reply.helper_cpu_us;
    if (++stats.helper_faces == WARM_AFTER && stats.helper_warm_kib == 0) stats.helper_warm_kib = reply.helper_rss_kib;
    stats.helper_last_kib = reply.helper_rss_kib;
    stats.max_helper_kib = std::max(stats.max_helper_kib, reply.helper_rss_kib);
    stats.max_helper_fds = std::max(stats.max_helper_fds, reply.helper_fds);
    stats.max_drawing_processes = std::max(stats.max_drawing_processes, reply.drawing_processes);
}

// Whether a finding of this kind counts in this run.
bool wanted(std::string_view kind) {
    const char* only = std::getenv("LIBRARY_DIFF_KIND");
    return !kind.empty() && (only == nullptr || kind == only);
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
    if (auto* lost = std::get_if<Helper::Lost>(&drawn)) {
        // The helper starts afresh on the next face, its counts from nought.
        stats.helpers_before_cpu_us += stats.helper_cpu_us;
        stats.helper_cpu_us = 0;
        stats.helper_faces = 0;
        if (!wanted(lost->kind)) return 0;
        if (keep_finding(std::getenv("LIBRARY_DIFF_FINDINGS"), input, lost->kind, lost->report)) return -1;
        write_stats();
        fail(lost->report);
    }
    const auto& [reply, message] = std::get<Helper::Answer>(drawn);
    note(reply);
    const std::string_view kind = finding_kind(reply, message);
    const Told told = told_by(message);
    if (!wanted(kind)) {
        if (reply.outcome == Outcome::Drawn) {
            ++stats.drawn;
        } else if (told.refusal == Refusal::None) {
            ++stats.declined;
        } else {
            const std::string label = refusal_label(told);
            ++stats.refused[label];
            keep_refusal(input, label, fmt::format("{}\n{}\n", message, describe(reply)));
        }
        if ((stats.passed & (stats.passed - 1)) == 0 || stats.passed % 1024 == 0) write_stats();
        // A refused face stays out of the corpus: its mutations would mostly
        // spend the whole limit again.
        return told.refusal == Refusal::None ? 0 : -1;
    }
    const std::string report =
        fmt::format("{}: a face the check passed, drawn by the program, ended with {} ({}): {}\n", kind,
                    reply.outcome == Outcome::Drawn ? "a picture" : "an error", describe(reply), message);
    // A kept finding stays out of the corpus.
    if (keep_finding(std::getenv("LIBRARY_DIFF_FINDINGS"), input, kind, report)) return -1;
    write_stats();
    fail(report);
}
