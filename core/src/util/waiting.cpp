#include "util/waiting.h"

namespace morvelant::core::waiting {

namespace {
thread_local const ScopedCheck* innermost = nullptr;
}  // namespace

ScopedCheck::ScopedCheck(std::function<bool()> stop) : stop_(std::move(stop)), outer_(innermost) { innermost = this; }

ScopedCheck::~ScopedCheck() { innermost = outer_; }

bool should_stop() {
    // A check that reads input may call into code that waits in turn: it then
    // sees the checks outside this one only.
    const ScopedCheck* check = innermost;
    if (check == nullptr) {
        return false;
    }
    innermost = check->outer_;
    const bool stop = check->stop_ && check->stop_();
    innermost = check;
    return stop;
}

}  // namespace morvelant::core::waiting
