#include "svg/drawing/service_link.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "log/log.h"
#include "svg/drawing/drawing_process.h"
#include "svg/drawing/kernel_offer.h"

extern char** environ;

namespace morvelant::core::svg::drawing {

namespace {

constexpr std::string_view PROGRAM = "zembrant-draw";
constexpr const char* LOG_TARGET = "morvelant_core::svg::drawing";
// How long a wait for a report slices its sleep: a key must end the run at once.
constexpr auto WAIT_SLICE = std::chrono::milliseconds(20);
// A drawing process let go healthy serves the next caller: it is up already,
// and its heap and the library's caches are warm. A job's calls, and the jobs of
// a clock that changes its style every second, thus share a few processes.
constexpr std::size_t MAX_IDLE = 3;
// Well within the time a process waits for its next caller before it ends.
constexpr auto REUSE_WITHIN = std::chrono::seconds(IDLE_SECONDS / 2);

// The drawing program beside this program's executable, or else where the
// build made it.
std::string default_program() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto beside = self.parent_path() / PROGRAM;
        if (access(beside.c_str(), X_OK) == 0) {
            return beside.string();
        }
    }
    return ZEMBRANT_DRAW_PROGRAM;
}

// Runs `start` on a thread that lasts as long as the process. The service dies
// with the thread that started it (it asks the system to): started on a
// worker that ends, it would go with that worker; started here, it goes with
// the process however it ends, and takes its drawing processes with it.
pid_t start_on_lasting_thread(const std::function<pid_t()>& start) {
    struct Lasting {
        std::mutex mutex;
        std::condition_variable changed;
        const std::function<pid_t()>* task = nullptr;
        pid_t started = -1;
    };
    // Never destroyed: its thread waits on it until the process ends.
    static Lasting* lasting = [] {
        auto* made = new Lasting;
        std::thread([made] {
            std::unique_lock lock(made->mutex);
            for (;;) {
                made->changed.wait(lock, [&] { return made->task != nullptr; });
                made->started = (*made->task)();
                made->task = nullptr;
                made->changed.notify_all();
            }
        }).detach();
        return made;
    }();
    std::unique_lock lock(lasting->mutex);
    lasting->changed.wait(lock, [&] { return lasting->task == nullptr; });
    lasting->task = &start;
    lasting->changed.notify_all();
    lasting->changed.wait(lock, [&] { return lasting->task == nullptr; });
    return lasting->started;
}

// Says once a run what the drawing processes are not kept from on this
// kernel; they take what it offers.
void tell_what_confinement_lacks() {
    static std::once_flag told;
    std::call_once(told, [] {
        for (const std::string& each : left_out(KernelOffer::of_this_kernel())) {
            log::info(LOG_TARGET, "Drawing processes not fully confined: {}", each);
        }
    });
}

}  // namespace

ServiceLink& ServiceLink::get() {
    static ServiceLink* link = new ServiceLink;
    return *link;
}

void ServiceLink::start() {
    const std::lock_guard lock(control_mutex_);
    (void)start_locked();
}

Result<WorkerId> ServiceLink::start_worker(File socket, std::uint64_t memory_bytes, bool fonts) {
    take_reports(std::nullopt);
    const std::lock_guard lock(control_mutex_);
    for (int attempt = 0; attempt < 2; ++attempt) {
        TRY(start_locked());
        const WorkerId id{next_worker_++, generation_};
        {
            const std::lock_guard reports(reports_mutex_);
            watched_.insert(id.worker);
        }
        // Never blocks: a service that cannot take a short datagram is wedged,
        // and is replaced.
        if (send_control(control_.get(), encode(StartMessage{id.worker, memory_bytes, fonts}), socket.get(), false)) {
            return id;
        }
        forget(id);
        lost_locked();
    }
    return Err{std::string("the drawing service cannot be reached")};
}

void ServiceLink::kill(const WorkerId& id) {
    const std::lock_guard lock(control_mutex_);
    if (!control_ || generation_ != id.service) return;
    send_control(control_.get(), encode(KillMessage{id.worker}), -1, false);
}

void ServiceLink::forget(const WorkerId& id) {
    const std::lock_guard lock(reports_mutex_);
    watched_.erase(id.worker);
    ended_.erase(id.worker);
}

bool ServiceLink::running(std::uint64_t generation) {
    const std::lock_guard lock(control_mutex_);
    return control_ && generation_ == generation;
}

std::optional<EndReport> ServiceLink::await_end(const WorkerId& id, Clock::time_point deadline,
                                                const std::function<bool()>& stop) {
    for (;;) {
        {
            const std::lock_guard lock(reports_mutex_);
            if (const auto found = ended_.find(id.worker); found != ended_.end()) {
                Ended ended = std::move(found->second);
                ended_.erase(found);
                watched_.erase(id.worker);
                return ended;
            }
        }
        if (!running(id.service)) return ServiceGone{};
        if (Clock::now() >= deadline) return NoWordBy{};
        if (stop && stop()) return std::nullopt;
        take_reports(std::min(deadline, Clock::now() + WAIT_SLICE));
    }
}

std::optional<IdleWorker> ServiceLink::take_idle(bool fonts, std::uint64_t memory_bytes) {
    std::vector<IdleWorker> gone;
    std::optional<IdleWorker> taken;
    {
        const std::lock_guard lock(idle_mutex_);
        const auto now = Clock::now();
        for (auto it = idle_.rbegin(); it != idle_.rend() && !taken;) {
            // Nothing may come from a process between requests: what can be
            // read is its end, or a breach of the protocol.
            pollfd ended{it->socket.get(), POLLIN, 0};
            const bool fresh = now - it->since < REUSE_WITHIN && poll(&ended, 1, 0) == 0 && running(it->id.service);
            const bool suits = (it->fonts || !fonts) && it->memory_bytes == memory_bytes;
            if (fresh && !suits) {
                ++it;
                continue;
            }
            if (fresh) {
                taken = std::move(*it);
            } else {
                gone.push_back(std::move(*it));
            }
            it = std::make_reverse_iterator(idle_.erase(std::next(it).base()));
        }
    }
    for (const IdleWorker& idle : gone) forget(idle.id);
    return taken;
}

void ServiceLink::put_idle(IdleWorker idle) {
    std::optional<IdleWorker> dropped;
    {
        const std::lock_guard lock(idle_mutex_);
        idle_.push_back(std::move(idle));
        if (idle_.size() > MAX_IDLE) {
            dropped = std::move(idle_.front());
            idle_.erase(idle_.begin());
        }
    }
    // Its socket closes here: the process ends.
    if (dropped) forget(dropped->id);
}

void ServiceLink::add_pictures(std::int64_t delta) {
    const std::lock_guard lock(control_mutex_);
    pictures_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(pictures_) + delta);
    tell_pictures_locked();
}

void ServiceLink::tell_pictures_locked() {
    // Never blocks; a report that does not go is made good by the next.
    if (control_) send_control(control_.get(), encode(PicturesMessage{pictures_}), -1, false);
}

std::size_t ServiceLink::idle_count() {
    const std::lock_guard lock(idle_mutex_);
    return idle_.size();
}

pid_t ServiceLink::service_pid() {
    const std::lock_guard lock(control_mutex_);
    return control_ ? pid_ : -1;
}

void ServiceLink::use_program(std::string path) {
    {
        const std::lock_guard lock(idle_mutex_);
        idle_.clear();
    }
    const std::lock_guard lock(control_mutex_);
    lost_locked();
    program_ = std::move(path);
}

Status ServiceLink::start_locked() {
    if (control_) return {};
    tell_what_confinement_lacks();
    keep_standard_descriptors();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return Err{fmt::format("the drawing service cannot be started: {}", std::strerror(errno))};
    }
    File ours(pair[0]);
    File theirs(pair[1]);
    if (program_.empty()) program_ = default_program();
    const std::string program = program_;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, theirs.get(), SERVICE_CONTROL);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    // The signals this process blocks or takes are not the service's; a
    // group of its own keeps the terminal's Ctrl-C for the program to handle.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    const std::string parent = std::to_string(getpid());
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--serve"),
                    const_cast<char*>(parent.c_str()), nullptr};
    int failed = 0;
    const pid_t pid = start_on_lasting_thread([&] {
        pid_t made = -1;
        failed = posix_spawn(&made, program.c_str(), &files, &attributes, argv, environ);
        return made;
    });
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        return Err{fmt::format("the drawing service {} cannot be started: {}", program, std::strerror(failed))};
    }
    control_ = std::move(ours);
    pid_ = pid;
    ++generation_;
    if (pictures_ > 0) tell_pictures_locked();
    return {};
}

void ServiceLink::lost_locked() {
    control_ = File();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

// Reads the service's reports: all that wait, or, with a deadline, at least
// one that comes by then. A report nobody watches for (a drawing process that
// ended as asked) is dropped; the service never waits on this process to read.
// One thread reads at a time; others come back later.
void ServiceLink::take_reports(std::optional<Clock::time_point> deadline) {
    std::unique_lock reading(reading_mutex_, std::try_to_lock);
    if (!reading) {
        if (deadline) std::this_thread::sleep_until(*deadline);
        return;
    }
    int control = -1;
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(control_mutex_);
        control = control_ ? fcntl(control_.get(), F_DUPFD_CLOEXEC, 0) : -1;
        generation = generation_;
    }
    if (control < 0) {
        if (deadline) std::this_thread::sleep_until(*deadline);
        return;
    }
    const File held(control);
    for (bool took = false;;) {
        pollfd ready{control, POLLIN, 0};
        int timeout = 0;
        if (deadline && !took) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 1000));
        }
        if (poll(&ready, 1, timeout) <= 0) return;
        const auto message = receive_control(control, MAX_CONTROL_BYTES);
        if (!message) {
            // That service is gone; one started since is not.
            const std::lock_guard lock(control_mutex_);
            if (generation == generation_) lost_locked();
            return;
        }
        took = true;
        auto decoded = decode_control(*message);
        if (!decoded) continue;
        if (auto* ended = std::get_if<Ended>(&*decoded)) {
            const std::lock_guard lock(reports_mutex_);
            if (watched_.contains(ended->worker)) ended_[ended->worker] = std::move(*ended);
        }
    }
}

}  // namespace morvelant::core::svg::drawing
