#pragma once
// For the tests that drive a real dialog: ends the process when a test has not finished
// in time, even if its event loop is stuck (a nested native dialog that nobody answers
// never returns to the timers).

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace morvelant::windows::config_dialog::test {

class HardWatchdog {
public:
    explicit HardWatchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "watchdog: the dialog test hung; ending the process\n");
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          }) {}
    ~HardWatchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_one();
        thread_.join();
    }
    HardWatchdog(const HardWatchdog&) = delete;
    HardWatchdog& operator=(const HardWatchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace morvelant::windows::config_dialog::test
