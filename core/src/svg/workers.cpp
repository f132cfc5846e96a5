#include "svg/workers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace morvelant::core::svg::workers {
namespace {

// The tasks of one run_all call; lives on the caller's stack until all are done.
struct Batch {
    const std::function<void(std::size_t)>* task = nullptr;
    std::size_t count = 0;
    std::size_t next = 0;      // the first task nobody has taken
    std::size_t finished = 0;  // tasks that have run
    std::condition_variable done;
};

class Pool {
public:
    explicit Pool(std::size_t capacity) : capacity_(capacity) {}

    std::size_t capacity() const { return capacity_; }

    void run_all(std::size_t count, const std::function<void(std::size_t)>& task) {
        Batch batch;
        batch.task = &task;
        batch.count = count;
        std::unique_lock lock(mutex_);
        // A caller that is not yet drawing starts to; one that runs inside a
        // task is counted already.
        const bool was_drawing = drawing_here;
        if (!was_drawing) {
            ++drawing_;
            drawing_here = true;
        }
        open_.push_back(&batch);
        start_threads(count - 1);
        wake_.notify_all();
        while (batch.next < batch.count) {
            run_one(batch, lock);
        }
        // Waiting for the tasks others took draws nothing: give the core back.
        --drawing_;
        wake_.notify_one();
        batch.done.wait(lock, [&] { return batch.finished == batch.count; });
        if (was_drawing) {
            ++drawing_;
        } else {
            drawing_here = false;
        }
    }

private:
    // Takes the next task of the batch and runs it unlocked.
    void run_one(Batch& batch, std::unique_lock<std::mutex>& lock) {
        const std::size_t index = batch.next++;
        if (batch.next == batch.count) {
            open_.erase(std::find(open_.begin(), open_.end(), &batch));
        }
        lock.unlock();
        (*batch.task)(index);
        lock.lock();
        if (++batch.finished == batch.count) {
            batch.done.notify_all();
        }
    }

    void start_threads(std::size_t wanted) {
        wanted = std::min(wanted, capacity_ - 1);
        while (started_ < wanted) {
            std::thread([this] { serve(); }).detach();
            ++started_;
        }
    }

    void serve() {
        drawing_here = true;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !open_.empty() && drawing_ < capacity_; });
            ++drawing_;
            run_one(*open_.front(), lock);
            --drawing_;
        }
    }

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Batch*> open_;  // batches with tasks nobody has taken, oldest first
    std::size_t drawing_ = 0;  // threads running a task or their own batch
    std::size_t started_ = 0;
    static thread_local bool drawing_here;
};

thread_local bool Pool::drawing_here = false;

Pool& pool() {
    // Never destroyed: its threads wait on it until the process ends.
    static Pool* shared = new Pool(std::max(1u, std::thread::hardware_concurrency()));
    return *shared;
}

}  // namespace

std::size_t capacity() { return pool().capacity(); }

void run_all(std::size_t count, const std::function<void(std::size_t)>& task) {
    if (count > 1 && pool().capacity() > 1) {
        pool().run_all(count, task);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        task(i);
    }
}

}  // namespace morvelant::core::svg::workers
