#pragma once
// SIGINT and SIGTERM as SDL_QUIT events that wake the loop. SDL's own handlers
// only set a flag that its wait never looks at: a signal that arrives while the
// loop sleeps would go unseen until the next X event. Internal to platform/.

#include <memory>

#include "util/result.h"

namespace morvelant::core::platform {

class SignalWatch {
public:
    // Blocks the two signals in this thread (threads made later inherit that) and
    // takes them on a thread of its own. Make it before any other thread.
    static Result<std::unique_ptr<SignalWatch>> start();
    // Stops the thread and unblocks the signals.
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    struct State;

private:
    explicit SignalWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace morvelant::core::platform
