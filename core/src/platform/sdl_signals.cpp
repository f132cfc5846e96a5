/*
 * Turns blocked signals into readable data on a descriptor, which a dedicated thread polls and
 * forwards to SDL's queue as quit events. The starting call blocks the signals, opens both
 * descriptors and only then launches the thread, which inherits the blocked mask. Teardown runs
 * through the state's destructor, also when starting fails halfway.
 */
#include "platform/sdl_signals.h"

#include <SDL.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <string>
#include <thread>

namespace morvelant::core::platform {

struct SignalWatch::State {
    sigset_t previous{};
    int signals = -1;
    int stop = -1;
    std::thread thread;

    ~State() {
        // Not joinable when start() failed before the launch; otherwise the join must precede the
        // closes, since the thread still polls both descriptors.
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = write(stop, &one, sizeof one);
            thread.join();
        }
        if (signals >= 0) {
            close(signals);
        }
        if (stop >= 0) {
            close(stop);
        }
        // Changes the calling thread's mask only, so destroy this on the thread that called
        // start().
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    void watch() const {
        pollfd fds[2] = {{signals, POLLIN, 0}, {stop, POLLIN, 0}};
        while (true) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // Checked first: with both ready, the thread ends and pushes no quit event.
            if (fds[1].revents) {
                return;
            }
            signalfd_siginfo info{};
            // One read takes one signal: SIGINT and SIGTERM pending together give two passes and
            // two events.
            if (fds[0].revents && read(signals, &info, sizeof info) == sizeof info) {
                // Thread-safe, and wakes a loop waiting in SDL_WaitEventTimeout.
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            }
        }
    }
};

SignalWatch::SignalWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

SignalWatch::~SignalWatch() = default;

Result<std::unique_ptr<SignalWatch>> SignalWatch::start() {
    auto state = std::make_unique<State>();
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, &state->previous);
    state->signals = signalfd(-1, &set, SFD_CLOEXEC);
    state->stop = eventfd(0, EFD_CLOEXEC);
    if (state->signals < 0 || state->stop < 0) {
        return Err{fmt::format("cannot watch for signals: {}", std::strerror(errno))};
    }
    // The raw pointer stays valid because moving the unique_ptr leaves State where it is.
    state->thread = std::thread([watched = state.get()] { watched->watch(); });
    return std::unique_ptr<SignalWatch>(new SignalWatch(std::move(state)));
}

}  // namespace morvelant::core::platform
