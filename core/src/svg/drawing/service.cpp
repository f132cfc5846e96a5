// The drawing service: a process with one thread that forks a drawing process
// for each of the program's requests, hands each its share of the face's
// memory and takes it back, and reports how each ended, with the end of what
// it wrote.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "svg/drawing/allowance.h"
#include "svg/drawing/confinement.h"
#include "svg/drawing/drawing_process.h"
#include "svg/drawing/kernel_offer.h"
#include "svg/drawing/messages.h"
#include "svg/drawing/protocol.h"
#include "svg/fonts.h"
#include "svg/in_process.h"
#include "svg/workers.h"

namespace morvelant::core::svg::drawing {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer maps terabytes of shadow memory that a data limit counts:
// under it the drawing processes get no memory limit.
constexpr bool LIMIT_MEMORY = false;
#else
constexpr bool LIMIT_MEMORY = true;
#endif

struct Child {
    std::uint64_t worker = 0;
    File words;      // the read end of its error stream
    File allowance;  // its line to the memory allowance
    std::string said;
    // What it held once its threads were up, which its grant comes on top of;
    // unknown until it says so.
    std::optional<std::uint64_t> base;
    bool killed = false;
};

void set_limit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit value{soft, hard};
    setrlimit(resource, &value);
}

// A drawing process that cannot be confined as far as the kernel offers ends
// before it reads a request.
void confined_or_end(const Status& confined) {
    if (confined.ok()) return;
    std::fprintf(stderr, "zembrant-draw: %.*s: %s\n", static_cast<int>(NOT_CONFINED.size()), NOT_CONFINED.data(),
                 confined.error().c_str());
    _exit(1);
}

// In the new drawing process: its descriptors in their places and nothing else
// of the service's open, confined, its drawing threads up, its limits set,
// confined for good, then the requests served.
[[noreturn]] void become_drawing_process(int socket, int words, int allowance, pid_t service,
                                         const DrawingLimits& limits, std::uint64_t grant, ServeRequests serve,
                                         const DrawingConfinement& confinement) {
    // Out of the way of the numbers they go to, then there.
    const int high_socket = fcntl(socket, F_DUPFD, 10);
    const int high_words = fcntl(words, F_DUPFD, 10);
    const int high_allowance = fcntl(allowance, F_DUPFD, 10);
    if (high_socket < 0 || high_words < 0 || high_allowance < 0 || dup2(high_words, STDERR_FILENO) < 0 ||
        dup2(high_socket, REQUESTS) < 0 || dup2(high_allowance, ALLOWANCE) < 0) {
        _exit(1);
    }
    close_range(ALLOWANCE + 1, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Gone with the service, which goes with the program.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != service) {
        _exit(1);
    }
    set_limit(RLIMIT_CORE, 0, 0);
    // Before its first thread: Landlock holds the thread that asks and the
    // threads it starts from then on, never those it started before.
    confined_or_end(confinement.enter_files());
    // The threads it draws on, up before its memory is measured: their stacks
    // (one size on every machine) count in what it holds, never in its grant,
    // so that the grant means the same on 2 hardware threads and on 64.
    workers::start(workers::capacity());
    if (LIMIT_MEMORY) {
        const long held_kib = status_value("VmData");
        const std::uint64_t held = held_kib > 0 ? static_cast<std::uint64_t>(held_kib) * 1024 : 0;
        set_limit(RLIMIT_DATA, held + grant, held + limits.memory_bytes);
        const auto said = AllowanceMessage{AllowanceAsk::Base, held}.pack();
        (void)send(ALLOWANCE, said.data(), said.size(), MSG_NOSIGNAL);
    }
    // The filter goes on every thread at once; the limits were set under it.
    confined_or_end(confinement.enter_calls());
    serve(REQUESTS, limits);
    _exit(0);
}

// The library's types are set up once, here, for every drawing process to
// inherit, and the loaders of the pictures that are not built into it; the
// fonts too, once a drawing with text asks for them, so that fonts slow to
// read hold up no drawing without text.
void load_what_drawings_share() {
    (void)in_process::rasterize_fit(
        "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='4' height='4'/>"
        "<image width='1' height='1' href='data:image/gif;base64,"
        "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7'/>"
        "<image width='1' height='1' href='data:image/bmp;base64,"
        "Qk06AAAAAAAAADYAAAAoAAAAAQAAAAEAAAABABgAAAAAAAQAAAATCwAAEwsAAAAAAAAAAAAAAAD/AA=='/></svg>",
        8, 8, Threads::One);
}

// A drawing process's data in bytes past what it held at its start.
std::uint64_t data_in_use(pid_t pid, std::uint64_t base) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    std::FILE* status = std::fopen(path, "r");
    if (status == nullptr) return 0;
    long data_kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmData: %ld", &data_kib) == 1) break;
    }
    std::fclose(status);
    const std::uint64_t data = static_cast<std::uint64_t>(std::max(0L, data_kib)) * 1024;
    return data > base ? data - base : 0;
}

class DrawingService {
public:
    DrawingService(int control, ServeRequests serve, const DrawingConfinement& confinement)
        : control_(control),
          serve_(serve),
          confinement_(confinement),
          allowance_(LIMIT_MEMORY ? FACE_MEMORY_BYTES : ~std::uint64_t{0}) {}

    int run() {
        sigset_t ended;
        sigemptyset(&ended);
        sigaddset(&ended, SIGCHLD);
        sigprocmask(SIG_BLOCK, &ended, nullptr);
        children_ended_ = File(signalfd(-1, &ended, SFD_CLOEXEC | SFD_NONBLOCK));
        for (;;) {
            const short control_events = static_cast<short>(POLLIN | (untold_.empty() ? 0 : POLLOUT));
            std::vector<pollfd> watched{{control_, control_events, 0}, {children_ended_.get(), POLLIN, 0}};
            std::vector<std::pair<pid_t, bool>> whose;  // per watched line: the child, and whether its words
            for (const auto& [pid, child] : children_) {
                if (child.words) {
                    watched.push_back({child.words.get(), POLLIN, 0});
                    whose.emplace_back(pid, true);
                }
                if (child.allowance) {
                    watched.push_back({child.allowance.get(), POLLIN, 0});
                    whose.emplace_back(pid, false);
                }
            }
            if (poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return 1;
            }
            for (std::size_t i = 2; i < watched.size(); ++i) {
                if (watched[i].revents == 0) continue;
                const auto found = children_.find(whose[i - 2].first);
                if (found == children_.end()) continue;
                if (whose[i - 2].second) {
                    listen(found->second);
                } else {
                    answer(found->first, found->second);
                }
            }
            if (watched[1].revents != 0) reap();
            if ((watched[0].revents & POLLOUT) != 0) tell_untold();
            if ((watched[0].revents & ~POLLOUT) != 0 && !take_request()) {
                for (const auto& each : children_) kill(each.first, SIGKILL);
                return 0;
            }
        }
    }

private:
    // False once the program has closed the channel.
    bool take_request() {
        File socket;
        const auto message = receive_control(control_, MAX_CONTROL_BYTES, &socket);
        if (!message) return false;
        const auto decoded = decode_control(*message);
        if (!decoded) return true;
        if (const auto* start = std::get_if<StartMessage>(&*decoded)) {
            if (start->fonts) (void)system_fonts();
            this->start(start->worker, std::move(socket), start->memory_bytes);
        } else if (const auto* kill = std::get_if<KillMessage>(&*decoded)) {
            for (auto& [pid, child] : children_) {
                if (child.worker == kill->worker) {
                    child.killed = true;
                    ::kill(pid, SIGKILL);
                }
            }
        } else if (const auto* pictures = std::get_if<PicturesMessage>(&*decoded)) {
            apply(allowance_.set_pictures(pictures->bytes, use()));
        }
        return true;
    }

    Allowance::Use use() const {
        return [this](pid_t pid) {
            const auto found = children_.find(pid);
            return found == children_.end() || !found->second.base ? 0 : data_in_use(pid, *found->second.base);
        };
    }

    // Sets the grants the allowance changed, and ends the idle processes it gave up.
    void apply(const Allowance::Decision& decision) {
        for (const auto& change : decision.changes) {
            const auto found = children_.find(change.pid);
            // One that has not said what it holds sets its first limit itself.
            if (found == children_.end() || !found->second.base || !LIMIT_MEMORY) continue;
            rlimit limit{};
            if (prlimit(change.pid, RLIMIT_DATA, nullptr, &limit) != 0) continue;
            limit.rlim_cur = std::min<rlim_t>(*found->second.base + change.grant, limit.rlim_max);
            prlimit(change.pid, RLIMIT_DATA, &limit, nullptr);
        }
        for (const pid_t pid : decision.ended) {
            if (const auto found = children_.find(pid); found != children_.end()) found->second.killed = true;
            ::kill(pid, SIGKILL);
        }
    }

    // One message on a drawing process's allowance line, answered where it asks.
    void answer(pid_t pid, Child& child) {
        std::array<char, AllowanceMessage::SIZE> bytes{};
        const ssize_t got = recv(child.allowance.get(), bytes.data(), bytes.size(), MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            child.allowance = File();
            return;
        }
        if (got != static_cast<ssize_t>(bytes.size())) return;
        const AllowanceMessage asked = AllowanceMessage::unpack(bytes);
        AllowanceAnswer reply = AllowanceAnswer::Granted;
        switch (static_cast<AllowanceAsk>(asked.kind)) {
        case AllowanceAsk::Memory: {
            const Allowance::Decision decision = allowance_.ask(pid, asked.bytes, use());
            apply(decision);
            reply = decision.answer;
            break;
        }
        case AllowanceAsk::Pictures:
            reply = allowance_.may_draw_pictures() ? AllowanceAnswer::Granted : AllowanceAnswer::Spent;
            break;
        case AllowanceAsk::Base:
            // Said once, before the process reads a face: later words may be a face's.
            if (!child.base) child.base = asked.bytes;
            return;
        case AllowanceAsk::Idle: allowance_.set_idle(pid, true); return;
        case AllowanceAsk::Busy: allowance_.set_idle(pid, false); return;
        default: return;
        }
        (void)send(child.allowance.get(), &reply, sizeof reply, MSG_DONTWAIT | MSG_NOSIGNAL);
    }

    void start(std::uint64_t worker, File socket, std::uint64_t memory_bytes) {
        // Never a fork of a process with threads: another thread's locks would
        // stay locked in the child for good.
        if (status_value("Threads") != 1 || !socket) {
            refuse(worker, EDEADLK);
            return;
        }
        int words[2];
        if (pipe2(words, O_CLOEXEC) != 0) {
            refuse(worker, errno);
            return;
        }
        File words_read(words[0]);
        File words_write(words[1]);
        int line[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, line) != 0) {
            refuse(worker, errno);
            return;
        }
        File ours(line[0]);
        File theirs(line[1]);
        DrawingLimits limits;
        limits.memory_bytes = memory_bytes;
        const pid_t service = getpid();
        // What the child may take at first; it asks before it takes more.
        const std::uint64_t grant = allowance_.first_grant(memory_bytes);
        const pid_t pid = fork();
        if (pid == 0) {
            close(control_);
            become_drawing_process(socket.get(), words_write.get(), theirs.get(), service, limits, grant, serve_,
                                   confinement_);
        }
        if (pid < 0) {
            refuse(worker, errno);
            return;
        }
        allowance_.open(pid, memory_bytes, grant);
        fcntl(words_read.get(), F_SETFL, O_NONBLOCK);
        children_[pid] = Child{worker, std::move(words_read), std::move(ours), {}, std::nullopt, false};
    }

    void refuse(std::uint64_t worker, int error) {
        Ended ended;
        ended.worker = worker;
        ended.status = error;
        tell(encode(ended));
    }

    // The program reads reports when it waits on drawing processes, so it may
    // not read now: what the channel cannot take waits here, never the service.
    void tell(std::string report) {
        untold_.push_back(std::move(report));
        tell_untold();
    }

    void tell_untold() {
        while (!untold_.empty() && send_control(control_, untold_.front(), -1, false)) {
            untold_.pop_front();
        }
    }

    // Keeps the end of what the child wrote; closes the pipe at its end.
    static void listen(Child& child) {
        char buffer[65536];
        for (;;) {
            const ssize_t got = read(child.words.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                child.said.append(buffer, static_cast<std::size_t>(got));
                if (child.said.size() > MAX_WORDS) child.said.erase(0, child.said.size() - MAX_WORDS);
                continue;
            }
            if (got == 0 || errno != EAGAIN) child.words = File();
            return;
        }
    }

    void reap() {
        signalfd_siginfo info;
        while (read(children_ended_.get(), &info, sizeof info) == sizeof info) {
        }
        for (;;) {
            int status = 0;
            rusage usage{};
            const pid_t pid = wait4(-1, &status, WNOHANG, &usage);
            if (pid <= 0) return;
            allowance_.close(pid);
            const auto found = children_.find(pid);
            if (found == children_.end()) continue;
            Child& child = found->second;
            if (child.words) listen(child);
            Ended ended;
            ended.worker = child.worker;
            ended.started = true;
            ended.status = status;
            ended.cpu_us = static_cast<std::uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000 +
                           static_cast<std::uint64_t>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
            ended.killed = child.killed;
            ended.words = std::move(child.said);
            children_.erase(found);
            tell(encode(ended));
        }
    }

    int control_;
    ServeRequests serve_;
    const DrawingConfinement& confinement_;
    Allowance allowance_;
    File children_ended_;
    std::deque<std::string> untold_;
    std::map<pid_t, Child> children_;
};

}  // namespace

int serve_drawing_service(int control, ServeRequests serve) {
    signal(SIGPIPE, SIG_IGN);
    // Every thread of a drawing process, the library's own among them, gets
    // the shared threads' stack, whatever the stack limit: the memory limit
    // then holds the same under any.
    pthread_attr_t stacks;
    if (pthread_attr_init(&stacks) == 0) {
        pthread_attr_setstacksize(&stacks, workers::THREAD_STACK_BYTES);
        pthread_setattr_default_np(&stacks);
        pthread_attr_destroy(&stacks);
    }
    keep_standard_descriptors();
    load_what_drawings_share();
    // Made before any face is read, for every drawing process to enter; the
    // service is held to most of it from here on.
    auto confinement = DrawingConfinement::make(KernelOffer::of_this_kernel());
    Status confined = confinement.ok() ? confine_drawing_service(*confinement) : Status(Err{confinement.error()});
    if (!confined.ok()) {
        std::fprintf(stderr, "zembrant-draw: the drawing service cannot be confined: %s\n", confined.error().c_str());
        return 1;
    }
    return DrawingService(control, serve, *confinement).run();
}

}  // namespace morvelant::core::svg::drawing
