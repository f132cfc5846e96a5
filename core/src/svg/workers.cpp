#include "svg/workers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace morvelant::core::svg::workers {
namespace {

// The tasks of one run_all call; lives on the caller's stack until all are done.
struct Batch {
    const Task* task = nullptr;
    std::size_t count = 0;
    std::size_t seats = 0;
    std::size_t next = 0;      // the first task nobody has taken
    std::size_t taken = 0;     // seats taken
    std::size_t finished = 0;  // tasks that have run
    std::condition_variable done;
};

class Pool {
public:
    explicit Pool(std::size_t capacity) : capacity_(capacity) {}

    std::size_t capacity() const { return capacity_; }

    void start(std::size_t seats) {
        const std::lock_guard lock(mutex_);
        start_threads(seats - 1);
    }

    void run_all(std::size_t count, std::size_t seats, const Task& task) {
        Batch batch;
        batch.task = &task;
        batch.count = count;
        batch.seats = seats;
        // Seat 0 and task 0 are the caller's: it may use what only its thread may.
        batch.taken = 1;
        batch.next = 1;
        std::unique_lock lock(mutex_);
        // A caller that is not yet drawing starts to; one that runs inside a
        // task is counted already.
        const bool was_drawing = drawing_here;
        if (!was_drawing) {
            ++drawing_;
            drawing_here = true;
        }
        open_.push_back(&batch);
        start_threads(std::min(count, seats) - 1);
        wake_.notify_all();
        lock.unlock();
        task(0, 0);
        lock.lock();
        ++batch.finished;
        while (batch.next < batch.count) {
            run_one(batch, 0, lock);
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
    // Takes the batch's next task and runs it unlocked.
    void run_one(Batch& batch, std::size_t seat, std::unique_lock<std::mutex>& lock) {
        const std::size_t index = batch.next++;
        if (batch.next == batch.count) {
            open_.erase(std::find(open_.begin(), open_.end(), &batch));
        }
        lock.unlock();
        (*batch.task)(index, seat);
        lock.lock();
        if (++batch.finished == batch.count) {
            batch.done.notify_all();
        }
    }

    Batch* joinable() const {
        const auto found = std::find_if(open_.begin(), open_.end(), [](const Batch* b) { return b->taken < b->seats; });
        return found == open_.end() ? nullptr : *found;
    }

    void start_threads(std::size_t wanted) {
        wanted = std::min(wanted, capacity_ - 1);
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return;
        pthread_attr_setstacksize(&attributes, THREAD_STACK_BYTES);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        while (started_ < wanted) {
            pthread_t thread;
            // No more threads to be had: the callers draw what the others do not.
            if (pthread_create(&thread, &attributes, &Pool::serve_thread, this) != 0) break;
            ++started_;
        }
        pthread_attr_destroy(&attributes);
    }

    static void* serve_thread(void* pool) {
        static_cast<Pool*>(pool)->serve();
        return nullptr;
    }

    void serve() {
        drawing_here = true;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return drawing_ < capacity_ && joinable() != nullptr; });
            Batch& batch = *joinable();
            const std::size_t seat = batch.taken++;
            ++drawing_;
            // Checked under the lock: once the last task has finished, the batch
            // may be gone as soon as the lock is let go.
            while (batch.next < batch.count) {
                run_one(batch, seat, lock);
            }
            --drawing_;
        }
    }

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Batch*> open_;  // batches with tasks nobody has taken, oldest first
    std::size_t drawing_ = 0;  // threads running tasks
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

void start(std::size_t seats) {
    if (seats > 1 && pool().capacity() > 1) {
        pool().start(seats);
    }
}

void run_all(std::size_t count, std::size_t seats, const Task& task) {
    if (count > 1 && seats > 1 && pool().capacity() > 1) {
        pool().run_all(count, seats, task);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        task(i, 0);
    }
}

}  // namespace morvelant::core::svg::workers
