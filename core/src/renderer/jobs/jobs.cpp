#include "renderer/jobs/jobs.h"

#include <fmt/format.h>

#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace morvelant::core::renderer::jobs::detail {

Status start_task(std::unique_ptr<Task> task) {
    try {
        std::thread([t = std::move(task)] { t->run(); }).detach();
    } catch (const std::exception& e) {
        // std::system_error when the system refuses a thread (EAGAIN), bad_alloc
        // for the thread's state: the job goes unrun, the caller keeps going.
        return Err{fmt::format("Cannot start a worker thread: {}", e.what())};
    }
    return {};
}

}  // namespace morvelant::core::renderer::jobs::detail

namespace morvelant::core::renderer::jobs {

namespace {

class DetachedThreads final : public JobRunner {
public:
    Status start(std::function<void()> job) override { return start_detached(std::move(job)); }
};

class Waking final : public JobRunner {
public:
    Waking(std::shared_ptr<JobRunner> runner, std::function<void()> wake)
        : runner_(std::move(runner)), wake_(std::move(wake)) {}
    Status start(std::function<void()> job) override {
        return runner_->start([job = std::move(job), wake = wake_]() mutable {
            job();
            job = nullptr;  // its inputs go before the wake-up
            wake();
        });
    }

private:
    std::shared_ptr<JobRunner> runner_;
    std::function<void()> wake_;
};

}  // namespace

std::shared_ptr<JobRunner> detached_threads() { return std::make_shared<DetachedThreads>(); }

std::shared_ptr<JobRunner> waking(std::shared_ptr<JobRunner> runner, std::function<void()> wake) {
    return std::make_shared<Waking>(std::move(runner), std::move(wake));
}

namespace detail {

struct LaneState {
    std::mutex mutex;
    bool running = false;
    std::function<void()> waiting;
};

namespace {

Status launch(const std::shared_ptr<LaneState>& state, const std::shared_ptr<JobRunner>& runner,
              std::function<void()> task);

// After a job of the lane: the waiting one, if any, goes to the runner.
void start_next(const std::shared_ptr<LaneState>& state, const std::shared_ptr<JobRunner>& runner) {
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(state->mutex);
            if (!state->waiting) {
                state->running = false;
                return;
            }
            next = std::exchange(state->waiting, nullptr);
        }
        // Refused, it is dropped unrun; a job that came to wait meanwhile is tried.
        if (launch(state, runner, std::move(next)).ok()) return;
    }
}

Status launch(const std::shared_ptr<LaneState>& state, const std::shared_ptr<JobRunner>& runner,
              std::function<void()> task) {
    // The job holds its runner weakly: a runner that keeps jobs queued (a held
    // one) would otherwise keep itself alive through them.
    return runner->start([state, weak_runner = std::weak_ptr<JobRunner>(runner), task = std::move(task)]() mutable {
        task();
        task = nullptr;  // its inputs go before the next job starts
        if (auto runner_now = weak_runner.lock()) {
            start_next(state, runner_now);
        } else {
            // Nobody can start the waiting job any more: it is dropped unrun.
            std::function<void()> dropped;
            std::lock_guard lock(state->mutex);
            dropped = std::exchange(state->waiting, nullptr);
            state->running = false;
        }
    });
}

}  // namespace
}  // namespace detail

JobLane::JobLane() : state_(std::make_shared<detail::LaneState>()) {}

Status JobLane::submit(std::shared_ptr<JobRunner> runner, std::function<void()> task) {
    std::function<void()> replaced;  // dropped after the lock is let go
    {
        std::lock_guard lock(state_->mutex);
        if (state_->running) {
            replaced = std::exchange(state_->waiting, std::move(task));
            return {};
        }
        state_->running = true;
    }
    // Nothing runs: no worker of this lane can touch the state meanwhile.
    Status started = detail::launch(state_, runner, std::move(task));
    if (!started.ok()) {
        std::lock_guard lock(state_->mutex);
        state_->running = false;
    }
    return started;
}

}  // namespace morvelant::core::renderer::jobs
