#pragma once
// Background jobs of the clock renderer: each runs on a detached worker thread of
// its own (or on a runner a test holds) and hands its one result back over a
// one-shot channel, which the main thread polls without ever blocking. Workers do
// CPU work only; nothing here touches the GPU.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "util/result.h"

namespace morvelant::core::renderer::jobs {

// What a poll of a receiver finds.
struct Pending {};       // the sender is alive and has not sent yet
struct Disconnected {};  // the sender ended without sending, or the value was taken
template <typename T>
using Polled = std::variant<Pending, Disconnected, T>;

// Set once a job's result is no longer wanted: its receiver was dropped. A job
// reads it between its steps and stops early, so an abandoned job does not
// hold its pictures to the end. Copies share one flag.
class CancelFlag {
public:
    void cancel() const { flag_->store(true, std::memory_order_relaxed); }
    bool cancelled() const { return flag_->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

template <typename T>
class Sender;
template <typename T>
class Receiver;
template <typename T>
std::pair<Sender<T>, Receiver<T>> oneshot();

namespace detail {
template <typename T>
struct Slot {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_alive = true;
    bool receiver_alive = true;
    CancelFlag cancel;  // set when the receiver goes
};

// One end of a channel: movable, not copyable; ending it tells the other end.
template <typename T, bool IsSender>
class End {
public:
    End(End&& other) noexcept : slot_(std::move(other.slot_)) {}
    End& operator=(End&& other) noexcept {
        if (this != &other) {
            release();
            slot_ = std::move(other.slot_);
        }
        return *this;
    }
    End(const End&) = delete;
    End& operator=(const End&) = delete;
    ~End() { release(); }

protected:
    explicit End(std::shared_ptr<Slot<T>> slot) : slot_(std::move(slot)) {}

    void release() {
        if (!slot_) return;
        std::optional<T> unseen;  // dropped after the lock is let go
        {
            std::lock_guard lock(slot_->mutex);
            if constexpr (IsSender) {
                slot_->sender_alive = false;
            } else {
                slot_->receiver_alive = false;
                slot_->cancel.cancel();
                if (slot_->value) unseen.emplace(std::move(*slot_->value));
                slot_->value.reset();
            }
        }
        slot_.reset();
    }

    std::shared_ptr<Slot<T>> slot_;
};
}  // namespace detail

template <typename T>
class Sender : public detail::End<T, true> {
public:
    // Hands the value over and spends the sender. When the receiver is gone the
    // value is dropped here, on the sending thread, and the result is false.
    bool send(T value) && {
        auto slot = std::move(this->slot_);
        if (!slot) return false;
        std::unique_lock lock(slot->mutex);
        slot->sender_alive = false;
        if (!slot->receiver_alive) {
            lock.unlock();
            return false;  // `value` dies with this call, outside the lock
        }
        slot->value.emplace(std::move(value));
        return true;
    }

    // Set once the receiver is gone; unset on a spent sender.
    CancelFlag cancel_flag() const { return this->slot_ ? this->slot_->cancel : CancelFlag{}; }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> oneshot();
    using detail::End<T, true>::End;
};

// Dropping the receiver abandons the job: a value already sent is dropped then,
// a later send fails.
template <typename T>
class Receiver : public detail::End<T, false> {
public:
    // Never blocks. The value is handed out once; afterwards the channel reads
    // as disconnected.
    Polled<T> try_receive() {
        auto& slot = this->slot_;
        if (!slot) return Disconnected{};
        std::lock_guard lock(slot->mutex);
        if (slot->value) {
            Polled<T> out(std::in_place_index<2>, std::move(*slot->value));
            slot->value.reset();
            return out;
        }
        if (slot->sender_alive) return Pending{};
        return Disconnected{};
    }

    // Whether the sender is alive and has not sent yet; takes nothing.
    bool is_pending() const {
        const auto& slot = this->slot_;
        if (!slot) return false;
        std::lock_guard lock(slot->mutex);
        return slot->sender_alive && !slot->value;
    }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> oneshot();
    using detail::End<T, false>::End;
};

// A channel for exactly one value; each job gets a new one.
template <typename T>
std::pair<Sender<T>, Receiver<T>> oneshot() {
    auto slot = std::make_shared<detail::Slot<T>>();
    return {Sender<T>(slot), Receiver<T>(slot)};
}

namespace detail {
struct Task {
    virtual ~Task() = default;
    virtual void run() = 0;
};
template <typename F>
struct TaskOf final : Task {
    explicit TaskOf(F f) : fn(std::move(f)) {}
    void run() override { fn(); }
    F fn;
};
Status start_task(std::unique_ptr<Task> task);
}  // namespace detail

// Runs `job` on a new detached thread (default stack, no name); nobody joins it.
// Error: the system refused the thread; the job is then dropped unrun.
template <typename F>
Status start_detached(F job) {
    return detail::start_task(std::make_unique<detail::TaskOf<F>>(std::move(job)));
}

// Runs `job` (which gives a T) on a detached worker and sends its result over a
// new channel; the caller polls the receiver. Dropping the receiver abandons the
// job: it runs to its end and its result is dropped unseen.
template <typename T, typename F>
Result<Receiver<T>> spawn(F job) {
    auto [sender, receiver] = oneshot<T>();
    TRY(start_detached([tx = std::move(sender), fn = std::move(job)]() mutable { std::move(tx).send(fn()); }));
    return std::move(receiver);
}

// Starts the renderer's background jobs. The default runs each on a detached
// thread of its own; tests hold jobs and run them when they choose.
class JobRunner {
public:
    virtual ~JobRunner() = default;
    // Error: the job could not be started; it has been dropped unrun.
    virtual Status start(std::function<void()> job) = 0;
};

// The runner of the real program: a detached thread per job.
std::shared_ptr<JobRunner> detached_threads();

// Starts jobs with `runner` and calls `wake` on a job's own thread once the job
// has ended (its result sent, or dropped unseen): the main thread, which only
// polls, hears of it at once. `wake` must be callable from any thread.
std::shared_ptr<JobRunner> waking(std::shared_ptr<JobRunner> runner, std::function<void()> wake);

namespace detail {
// `job` (which gives a T, and may take the channel's CancelFlag) as a task for a
// runner that sends its result. The runner takes a copyable function; the job
// inside is run once and then released on the thread that ran it. A job that
// throws ends without a result: its receiver reads it as disconnected.
template <typename T, typename F>
std::function<void()> job_task(Sender<T> sender, F job) {
    struct Held {
        Sender<T> sender;
        F job;
    };
    auto task = std::make_shared<std::optional<Held>>(Held{std::move(sender), std::move(job)});
    return [task] {
        if (!*task) return;
        Held mine = std::move(**task);
        task->reset();
        try {
            if constexpr (std::is_invocable_v<F&, const CancelFlag&>) {
                const CancelFlag cancel = mine.sender.cancel_flag();
                std::move(mine.sender).send(mine.job(cancel));
            } else {
                std::move(mine.sender).send(mine.job());
            }
        } catch (...) {
            // The sender dies unsent.
        }
    };
}

struct LaneState;
}  // namespace detail

// Starts `job` (which gives a T, and may take a CancelFlag that is set when the
// receiver is dropped) with the runner; its result is sent over a new channel
// whose receiver is returned. A job that ends without a result (it threw) reads
// as disconnected. Error: the runner could not start it.
template <typename T, typename F>
Result<Receiver<T>> start_job(JobRunner& runner, F job) {
    auto [sender, receiver] = oneshot<T>();
    TRY(runner.start(detail::job_task<T>(std::move(sender), std::move(job))));
    return std::move(receiver);
}

// One kind of job, bounded: at most one runs and at most one waits. A job started
// while another runs waits until that one ends, taking the place of any job
// already waiting, which never runs (its receiver reads it as disconnected).
// A drag-resize that starts a job on every frame thus keeps no more than two of
// a kind, and the running one, abandoned, stops at its next check.
class JobLane {
public:
    JobLane();

    // As start_job, through the lane. Error: the runner could not start it (only
    // when nothing runs; a waiting job is started by the worker that ends first,
    // and one the runner refuses then is dropped unrun).
    template <typename T, typename F>
    Result<Receiver<T>> start(std::shared_ptr<JobRunner> runner, F job) {
        auto [sender, receiver] = oneshot<T>();
        TRY(submit(std::move(runner), detail::job_task<T>(std::move(sender), std::move(job))));
        return std::move(receiver);
    }

private:
    Status submit(std::shared_ptr<JobRunner> runner, std::function<void()> task);
    std::shared_ptr<detail::LaneState> state_;
};

}  // namespace morvelant::core::renderer::jobs
