#pragma once
// What a thread that waits on another process's work asks now and then: should
// it stop waiting? The owner of the thread's wider task answers (a job that was
// cancelled, input that ends the run), and the waiter gives the work up.

#include <functional>

namespace morvelant::core::waiting {

// The innermost check's answer on this thread; false without one.
bool should_stop();

// While it lives, should_stop on this thread asks `stop` (checks nest; the
// innermost answers). `stop` may do work of its own, such as reading input.
class ScopedCheck {
public:
    explicit ScopedCheck(std::function<bool()> stop);
    ~ScopedCheck();
    ScopedCheck(const ScopedCheck&) = delete;
    ScopedCheck& operator=(const ScopedCheck&) = delete;

private:
    friend bool should_stop();
    std::function<bool()> stop_;
    const ScopedCheck* outer_;
};

}  // namespace morvelant::core::waiting
