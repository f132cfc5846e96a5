// The drawing service: a process with one thread that forks a drawing process
// for each of the program's requests, sets its limits, and reports how it
// ended, with the end of what it wrote.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "svg/drawing_process.h"
#include "svg/drawing_protocol.h"
#include "svg/fonts.h"
#include "svg/in_process.h"

namespace morvelant::core::svg::drawing {

namespace {

// The socket a drawing process serves on, once the rest is closed.
constexpr int REQUESTS = 3;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer maps terabytes of shadow memory that a data limit counts:
// under it the drawing processes get no memory limit.
constexpr bool LIMIT_MEMORY = false;
#else
constexpr bool LIMIT_MEMORY = true;
#endif

struct Child {
    std::uint64_t worker = 0;
    File words;  // the read end of its error stream
    std::string said;
};


void limit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit value{soft, hard};
    setrlimit(resource, &value);
}

// In the new drawing process: the error stream into the pipe, nothing else of
// the service's open, the limits set, then the requests served.
[[noreturn]] void become_drawing_process(int socket, int words, pid_t service, const DrawingLimits& limits) {
    dup2(words, STDERR_FILENO);
    if (socket != REQUESTS) {
        dup2(socket, REQUESTS);
    }
    close_range(REQUESTS + 1, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Gone with the service, which goes with the program.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != service) {
        _exit(1);
    }
    limit(RLIMIT_CORE, 0, 0);
    if (LIMIT_MEMORY) {
        // What the process holds now (the library's code, the fonts) does not
        // count against what it may allocate: the stacks of its drawing
        // threads and the heap do.
        const long held_kib = status_value("VmData");
        const rlim_t held = held_kib > 0 ? static_cast<rlim_t>(held_kib) * 1024 : 0;
        limit(RLIMIT_DATA, held + limits.memory_bytes, held + limits.memory_bytes);
    }
    serve_requests(REQUESTS, limits);
    _exit(0);
}

// The library's types are set up once, here, for every drawing process to
// inherit; the fonts too, once a drawing with text asks for them, so that a
// configuration slow to read holds up no drawing without text.
void load_what_drawings_share() {
    (void)in_process::rasterize_fit(
        "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='4' height='4'/></svg>", 8, 8,
        Threads::One);
}

class Service {
public:
    explicit Service(int control) : control_(control) {}

    int run() {
        sigset_t ended;
        sigemptyset(&ended);
        sigaddset(&ended, SIGCHLD);
        sigprocmask(SIG_BLOCK, &ended, nullptr);
        children_ended_ = File(signalfd(-1, &ended, SFD_CLOEXEC | SFD_NONBLOCK));
        for (;;) {
            const short control_events = static_cast<short>(POLLIN | (untold_.empty() ? 0 : POLLOUT));
            std::vector<pollfd> watched{{control_, control_events, 0}, {children_ended_.get(), POLLIN, 0}};
            std::vector<pid_t> talking;
            for (const auto& [pid, each] : children_) {
                if (each.words) {
                    watched.push_back({each.words.get(), POLLIN, 0});
                    talking.push_back(pid);
                }
            }
            if (poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return 1;
            }
            for (std::size_t i = 2; i < watched.size(); ++i) {
                if (watched[i].revents != 0) {
                    listen(children_[talking[i - 2]]);
                }
            }
            if (watched[1].revents != 0) {
                reap();
            }
            if ((watched[0].revents & POLLOUT) != 0) {
                tell_untold();
            }
            if ((watched[0].revents & ~POLLOUT) != 0 && !take_request()) {
                for (const auto& each : children_) {
                    kill(each.first, SIGKILL);
                }
                return 0;
            }
        }
    }

private:
    // False once the program has closed the channel.
    bool take_request() {
        File socket;
        const auto message = receive_control(control_, &socket);
        if (!message) {
            return false;
        }
        Reader in(*message);
        const auto kind = static_cast<Control>(in.get<std::uint32_t>());
        const auto worker = in.get<std::uint64_t>();
        if (kind == Control::Kill) {
            for (const auto& [pid, child] : children_) {
                if (child.worker == worker) kill(pid, SIGKILL);
            }
        } else if (kind == Control::Start) {
            DrawingLimits limits;
            limits.cpu_seconds = in.get<std::uint32_t>();
            limits.memory_bytes = in.get<std::uint64_t>();
            if (in.get<std::uint8_t>() != 0) {
                (void)system_fonts();
            }
            start(worker, std::move(socket), limits);
        }
        return true;
    }

    void start(std::uint64_t worker, File socket, const DrawingLimits& limits) {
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
        const pid_t service = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            close(control_);
            become_drawing_process(socket.get(), words[1], service, limits);
        }
        close(words[1]);
        if (pid < 0) {
            close(words[0]);
            refuse(worker, errno);
            return;
        }
        fcntl(words[0], F_SETFL, O_NONBLOCK);
        children_[pid] = Child{worker, File(words[0]), {}};
    }

    void refuse(std::uint64_t worker, int error) {
        Ended ended;
        ended.worker = worker;
        ended.status = error;
        tell(encode(ended));
    }

    // The program reads reports when it starts drawing processes, so it may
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
            ended.words = std::move(child.said);
            children_.erase(found);
            tell(encode(ended));
        }
    }

    int control_;
    File children_ended_;
    std::deque<std::string> untold_;
    std::map<pid_t, Child> children_;
};

}  // namespace

int serve_drawing_service(int control) {
    signal(SIGPIPE, SIG_IGN);
    load_what_drawings_share();
    return Service(control).run();
}

}  // namespace morvelant::core::svg::drawing
