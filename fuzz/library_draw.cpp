// The drawing half of fuzz_library_diff: the program, as far as a face's still
// layer goes. For each face read from stdin it runs the check before the SVG
// library and draws the face with svg::rasterize_fit, which goes through the
// program's own drawing service and drawing processes under the program's
// limits (a lower CPU time: library_draw_protocol.h). The reply on stdout says
// how the call ended, with its error, what the drawing processes spent on it
// and what this process holds after it.
//
// It is built without sanitizers, in a build of its own, and so is its
// zembrant-draw: under AddressSanitizer a drawing process gets no memory limit
// (its shadow memory alone passes any). It checks at its start that the
// service it runs is that build's.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "library_draw_protocol.h"
#include "svg/drawing/limits.h"
#include "svg/drawing/raster.h"
#include "svg/xml/library_check.h"

namespace {

using namespace morvelant::fuzz;
namespace svg = morvelant::core::svg;
using Clock = std::chrono::steady_clock;

std::string read_text(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The processes the threads of `pid` started, from /proc (each thread lists its own).
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    const std::string tasks = fmt::format("/proc/{}/task", pid);
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) return children;
    while (const dirent* task = readdir(folder)) {
        if (task->d_name[0] == '.') continue;
        std::istringstream listed(read_text(fmt::format("{}/{}/children", tasks, task->d_name)));
        for (pid_t child = 0; listed >> child;) children.push_back(child);
    }
    closedir(folder);
    return children;
}

struct Ticks {
    std::uint64_t own = 0;     // user and system time, all threads
    std::uint64_t reaped = 0;  // of the children it has reaped, theirs
};

// A process's CPU time in clock ticks; none once it is gone.
std::optional<Ticks> cpu_ticks(pid_t pid) {
    const std::string stat = read_text(fmt::format("/proc/{}/stat", pid));
    // The name in parentheses may hold anything: the fields follow the last ')'.
    const std::size_t named = stat.rfind(')');
    if (named == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(named + 1));
    std::string skipped;
    // State, then ten fields, then utime, stime, cutime and cstime.
    for (int i = 0; i < 11; ++i) fields >> skipped;
    std::uint64_t user = 0;
    std::uint64_t system = 0;
    std::uint64_t children_user = 0;
    std::uint64_t children_system = 0;
    if (!(fields >> user >> system >> children_user >> children_system)) return std::nullopt;
    return Ticks{user + system, children_user + children_system};
}

// A number of kB from /proc/<pid>/status ("VmHWM", "VmRSS"); 0 when unread.
std::uint64_t status_kib(const std::string& pid, std::string_view name) {
    std::istringstream status(read_text(fmt::format("/proc/{}/status", pid)));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
            return std::strtoull(line.c_str() + name.size() + 1, nullptr, 10);
        }
    }
    return 0;
}

std::uint64_t us_of_ticks(std::uint64_t ticks) {
    static const long per_second = sysconf(_SC_CLK_TCK);
    return ticks * 1'000'000 / static_cast<std::uint64_t>(per_second > 0 ? per_second : 100);
}

// Watches the drawing processes (the children of this process's one child,
// the service) while a call runs: a sample every few milliseconds. A process
// that passes a limit is gone, and reaped by the service, before the call
// returns; its last ticks are then read from what the service has reaped.
class Watch {
public:
    struct Measure {
        std::uint64_t cpu_us = 0;
        std::uint64_t peak_kib = 0;
        std::uint32_t processes = 0;
    };

    Watch() : thread_([this] { run(); }) {}
    ~Watch() {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void begin() {
        const std::lock_guard lock(mutex_);
        seen_.clear();
        // A drawing process served earlier calls: its peak restarts at what it holds now.
        for (pid_t pid : drawing_processes()) {
            if (std::FILE* refs = std::fopen(fmt::format("/proc/{}/clear_refs", pid).c_str(), "w")) {
                std::fputs("5", refs);
                std::fclose(refs);
            }
        }
        reaped_at_begin_ = settled_sample(true);
        watching_ = true;
        changed_.notify_all();
    }

    Measure end() {
        const std::lock_guard lock(mutex_);
        watching_ = false;
        const Reaped reaped = settled_sample(false);
        Measure measure;
        const Seen* busiest = nullptr;
        std::uint64_t sampled_gone = 0;  // the ticks of those gone, up to their last sample
        std::uint64_t gone_before = 0;   // and before the call
        for (const auto& [pid, seen] : seen_) {
            const std::uint64_t spent = seen.last - seen.first;
            if (seen.alive) {
                ++measure.processes;
                measure.cpu_us += us_of_ticks(spent);
            } else {
                sampled_gone += spent;
                gone_before += seen.first;
            }
            if (busiest == nullptr || spent > busiest->last - busiest->first) busiest = &seen;
        }
        // What the service reaped holds the whole of each process gone, unless
        // the service itself was started afresh.
        std::uint64_t gone = sampled_gone;
        if (reaped.service == reaped_at_begin_.service && reaped.ticks >= reaped_at_begin_.ticks + gone_before) {
            gone = std::max(gone, reaped.ticks - reaped_at_begin_.ticks - gone_before);
        }
        measure.cpu_us += us_of_ticks(gone);
        if (busiest != nullptr) measure.peak_kib = busiest->peak_kib;
        return measure;
    }

private:
    struct Seen {
        std::uint64_t first = 0;  // ticks when the call began, 0 for a process started since
        std::uint64_t last = 0;   // at the last sample it was alive for
        std::uint64_t peak_kib = 0;
        bool alive = false;  // at the last sample
    };
    struct Reaped {
        pid_t service = -1;
        std::uint64_t ticks = 0;
    };

    static std::vector<pid_t> drawing_processes() {
        std::vector<pid_t> all;
        for (pid_t service : children_of(getpid())) {
            for (pid_t drawing : children_of(service)) all.push_back(drawing);
        }
        return all;
    }

    static Reaped reaped() {
        const std::vector<pid_t> services = children_of(getpid());
        if (services.size() != 1) return {};
        const auto ticks = cpu_ticks(services.front());
        return ticks ? Reaped{services.front(), ticks->reaped} : Reaped{};
    }

    // A sample with the service's reaped ticks read on both sides of it, the
    // same: no drawing process counts both alive and reaped.
    Reaped settled_sample(bool beginning) {
        Reaped before = reaped();
        for (int attempt = 0; attempt < 10; ++attempt) {
            sample_locked(beginning);
            const Reaped after = reaped();
            if (after.service == before.service && after.ticks == before.ticks) return after;
            before = after;
        }
        return {};
    }

    void sample_locked(bool beginning) {
        for (auto& [pid, seen] : seen_) seen.alive = false;
        for (pid_t pid : drawing_processes()) {
            const auto ticks = cpu_ticks(pid);
            if (!ticks) continue;
            const std::uint64_t peak = status_kib(std::to_string(pid), "VmHWM");
            auto [at, added] = seen_.try_emplace(pid);
            if (added && beginning) at->second.first = ticks->own;
            at->second.last = std::max(at->second.last, ticks->own);
            at->second.peak_kib = std::max(at->second.peak_kib, peak);
            at->second.alive = true;
        }
    }

    void run() {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            if (!watching_) {
                changed_.wait(lock, [&] { return watching_ || quit_; });
                continue;
            }
            sample_locked(false);
            changed_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !watching_ || quit_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool watching_ = false;
    bool quit_ = false;
    std::map<pid_t, Seen> seen_;
    Reaped reaped_at_begin_;
    std::thread thread_;
};

std::uint32_t open_descriptors() {
    std::uint32_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

Reply serve_one(Watch& watch, std::string_view face, std::string& message) {
    // Each face is a job of its own: it has the whole of the CPU time.
    const svg::ScopedDrawingLimits limits({.cpu_seconds = DRAW_CPU_SECONDS,
                                           .memory_bytes = svg::FACE_MEMORY_BYTES,
                                           .wall_seconds = DRAW_WALL_SECONDS});
    static_assert(svg::FACE_MEMORY_BYTES >> 20 == DRAW_MEMORY_MIB);
    Reply reply;
    message.clear();
    watch.begin();
    const auto start = Clock::now();
    if (auto checked = svg::text_for_library(face); !checked) {
        reply.outcome = Outcome::CheckRefused;
        message = checked.error();
    } else if (auto pixmap = svg::rasterize_fit(face, DRAW_WIDTH, DRAW_HEIGHT); !pixmap) {
        reply.outcome = Outcome::Error;
        message = pixmap.error();
    }
    reply.wall_us =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
    const Watch::Measure measure = watch.end();
    reply.cpu_us = measure.cpu_us;
    reply.peak_kib = measure.peak_kib;
    reply.drawing_processes = measure.processes;
    reply.helper_rss_kib = status_kib("self", "VmRSS");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    reply.helper_cpu_us = static_cast<std::uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000 +
                          static_cast<std::uint64_t>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    reply.helper_fds = open_descriptors();
    if (message.size() > MAX_MESSAGE) message.resize(MAX_MESSAGE);
    reply.message_size = static_cast<std::uint32_t>(message.size());
    return reply;
}

// The drawing service this process started is the build's own zembrant-draw;
// a sanitized one, or one found beside this program, would not hold the limits
// being fuzzed.
bool service_is_ours() {
    const std::vector<pid_t> children = children_of(getpid());
    if (children.size() != 1) {
        fmt::print(stderr, "library_draw: {} children where the drawing service should be\n", children.size());
        return false;
    }
    std::error_code error;
    const auto running = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", children.front()), error);
    const auto built = std::filesystem::weakly_canonical(LIBRARY_DRAW_SERVICE, error);
    if (running != built) {
        fmt::print(stderr, "library_draw: the drawing service runs {}, not {}\n", running.string(), built.string());
        return false;
    }
    return true;
}

}  // namespace

// With a file argument: that fuzz input's face drawn once, the outcome printed (for
// reproducing a finding by hand). Without: serves until stdin ends.
int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    // Gone with the fuzzer, and the drawing service with this process.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    svg::start_drawing_service();
    if (!service_is_ours()) return 2;
    Watch watch;
    std::string message;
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
        const Reply reply = serve_one(watch, face_of(input), message);
        // The check's refusal is a finding only where the fuzzer's check passed the face.
        const std::string_view kind = reply.outcome == Outcome::CheckRefused ? "" : finding_kind(reply, message);
        const Told told = told_by(message);
        fmt::print("{}{}{}\n{}: {}\n",
                   reply.outcome == Outcome::Drawn   ? "drawn"
                   : told.refusal != Refusal::None   ? fmt::format("refused ({})", refusal_label(told))
                   : reply.outcome == Outcome::Error ? "declined"
                                                     : "refused by the check",
                   message.empty() ? "" : ": ", message, kind.empty() ? "no finding" : kind, describe(reply));
        return kind.empty() ? 0 : 1;
    }
    if (!write_all(STDOUT_FILENO, &HELPER_READY, sizeof HELPER_READY)) return 1;
    std::string face;
    for (std::uint32_t size = 0; read_all(STDIN_FILENO, &size, sizeof size);) {
        face.resize(size);
        if (!read_all(STDIN_FILENO, face.data(), size)) break;
        const Reply reply = serve_one(watch, face, message);
        if (!write_all(STDOUT_FILENO, &reply, sizeof reply) ||
            !write_all(STDOUT_FILENO, message.data(), message.size())) {
            break;
        }
    }
    return 0;
}
