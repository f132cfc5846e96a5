/*
 * Checks one-shot channels and the worker threads that fill them: a job runs on a detached thread,
 * sends its result through a sender, and the test polls the receiver until it sees a value or a
 * disconnect. Because nobody joins these threads, the tests watch them from outside, with promises
 * fulfilled when a result is destroyed, a gate that holds a job back, and a count of the process's
 * threads. The last test makes thread creation fail for a while and then checks that it recovers.
 */
#include "renderer/jobs/jobs.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "log/log.h"

namespace morvelant::core::renderer::jobs {
namespace {

using namespace std::chrono_literals;

// A result whose end the test can see from any thread.
struct Observed {
    std::shared_ptr<std::promise<void>> freed;
    explicit Observed(std::shared_ptr<std::promise<void>> p) : freed(std::move(p)) {}
    Observed(Observed&& o) noexcept = default;
    Observed& operator=(Observed&&) = delete;
    ~Observed() {
        // A moved-from Observed holds a null pointer, so only the last holder in a chain of moves
        // reports the end. Without the check the destructor would dereference null for each
        // emptied object.
        if (freed) freed->set_value();
    }
};

// Polls until the receiver stops being pending; the deadline only guards a hang.
template <typename T>
Polled<T> wait_for(Receiver<T>& rx) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        Polled<T> p = rx.try_receive();
        // On timeout this returns Pending, so the caller's check of the alternative fails instead
        // of the test hanging.
        if (!std::holds_alternative<Pending>(p) || std::chrono::steady_clock::now() > give_up) return p;
        std::this_thread::sleep_for(1ms);
    }
}

std::size_t thread_count() {
    std::size_t n = 0;
    // Linux lists one directory entry here per live thread of the process, the calling thread
    // included.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST(Oneshot, PendingThenValueOnceThenDisconnected) {
    auto [tx, rx] = oneshot<std::string>();
    EXPECT_TRUE(std::holds_alternative<Pending>(rx.try_receive()));
    EXPECT_TRUE(std::move(tx).send("layers"));
    auto got = rx.try_receive();
    ASSERT_TRUE(std::holds_alternative<std::string>(got));
    EXPECT_EQ(std::get<std::string>(got), "layers");
    EXPECT_TRUE(std::holds_alternative<Disconnected>(rx.try_receive()));
}

TEST(Oneshot, SenderEndedUnsentReadsAsDisconnected) {
    auto [tx, rx] = oneshot<int>();
    { Sender<int> gone = std::move(tx); }
    EXPECT_TRUE(std::holds_alternative<Disconnected>(rx.try_receive()));

    // The same through a worker that ends without sending.
    auto [tx2, rx2] = oneshot<int>();
    // The closure owns the sender and never uses it, so the channel closes when the closure is
    // destroyed.
    ASSERT_TRUE(start_detached([t = std::move(tx2)] {}).ok());
    EXPECT_TRUE(std::holds_alternative<Disconnected>(wait_for(rx2)));
}

TEST(Oneshot, DroppedReceiverFreesAnUnseenValue) {
    auto freed = std::make_shared<std::promise<void>>();
    auto done = freed->get_future();
    auto [tx, rx] = oneshot<Observed>();
    EXPECT_TRUE(std::move(tx).send(Observed(freed)));
    // A zero wait only polls: the sent value must still be alive while the receiver could take it.
    EXPECT_NE(done.wait_for(0s), std::future_status::ready);
    { Receiver<Observed> gone = std::move(rx); }
    EXPECT_EQ(done.wait_for(0s), std::future_status::ready);
}

TEST(Jobs, AbandonedJobRunsToItsEndAndItsResultIsFreedSilently) {
    log::Capture capture;
    std::promise<void> gate;
    // A shared future can be copied, so the job waits on its own copy and the gate stays with the
    // test.
    auto opened = gate.get_future().share();
    auto freed = std::make_shared<std::promise<void>>();
    auto result_freed = freed->get_future();
    auto sent = std::make_shared<std::promise<bool>>();
    auto send_result = sent->get_future();
    {
        auto [tx, rx] = oneshot<Observed>();
        // The closure must be mutable because sending moves from the captured sender.
        ASSERT_TRUE(start_detached([t = std::move(tx), opened, freed, sent]() mutable {
                        opened.wait();
                        const bool delivered = std::move(t).send(Observed(freed));
                        // Reported only after the send statement has ended, so a result the
                        // channel refused is already destroyed when the test wakes. That is why a
                        // zero wait is enough for result_freed below.
                        sent->set_value(delivered);
                    }).ok());
        // rx dropped here, before the job has its result
    }
    gate.set_value();
    ASSERT_EQ(send_result.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(send_result.get());
    EXPECT_EQ(result_freed.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(Jobs, SpawnDeliversTheResult) {
    auto rx = spawn<int>([] { return 6 * 7; });
    ASSERT_TRUE(rx.ok());
    auto got = wait_for(*rx);
    ASSERT_TRUE(std::holds_alternative<int>(got));
    EXPECT_EQ(std::get<int>(got), 42);
}

TEST(Jobs, AWakingRunnerWakesOnTheJobsThreadOnceItsResultIsThere) {
    std::promise<std::thread::id> woken;
    auto woken_on = woken.get_future();
    // The promise accepts one value, so a second wake for the same job would throw.
    auto runner = waking(detached_threads(), [&woken] { woken.set_value(std::this_thread::get_id()); });
    auto rx = start_job<int>(*runner, [] { return 6 * 7; });
    ASSERT_TRUE(rx.ok());
    ASSERT_EQ(woken_on.wait_for(20s), std::future_status::ready);
    EXPECT_NE(woken_on.get(), std::this_thread::get_id());
    // Woken after the send: one poll finds the result.
    auto got = rx->try_receive();
    ASSERT_TRUE(std::holds_alternative<int>(got));
    EXPECT_EQ(std::get<int>(got), 42);
}

TEST(Jobs, ManyJobsInARowLeaveNoThreadsBehind) {
    // The baseline is measured, not assumed to be one, since the process may already have other
    // threads.
    const std::size_t before = thread_count();
    for (int i = 0; i < 200; ++i) {
        auto rx = spawn<int>([i] { return i; });
        ASSERT_TRUE(rx.ok());
        // Even jobs are polled to their result; for odd ones the receiver dies at the end of the
        // iteration, perhaps before the job has sent.
        if (i % 2 == 0) {
            auto got = wait_for(*rx);
            ASSERT_TRUE(std::holds_alternative<int>(got));
            EXPECT_EQ(std::get<int>(got), i);
        }  // odd jobs are abandoned at once
    }
    // Detached threads end on their own shortly after their send.
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (thread_count() > before && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(thread_count(), before);
}

#ifdef __GLIBC__
// Makes every new thread ask for a stack no system can map, so pthread_create
// fails with EAGAIN as it does when the system is out of threads.
class RefusedThreads {
public:
    RefusedThreads() {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        // 2^50 bytes is 1024 TiB, eight times the 128 TiB that a 47-bit user address space offers.
        // The size_t operand matters, as shifting a 32-bit int by 50 is undefined.
        pthread_attr_setstacksize(&huge, std::size_t{1} << 50);
        ok_ = pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~RefusedThreads() {
        // The default attributes belong to the whole process, so they must be put back or later
        // threads would be refused too.
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    bool ok() const { return ok_; }

private:
    pthread_attr_t saved_;
    bool ok_ = false;
};

TEST(Jobs, RefusedThreadIsAnErrorAndTheJobIsDroppedUnrun) {
    auto freed = std::make_shared<std::promise<void>>();
    auto done = freed->get_future();
    std::atomic<bool> ran{false};
    Status started;
    // The placeholder text differs from a real start error, so the comparison at the end cannot
    // pass unless spawn was called.
    Result<Receiver<int>> spawned = Err{std::string("not tried")};
    {
        // The guard lives only in this block; even an early return from the assertion restores the
        // defaults. Both results are declared outside so they can be examined afterwards.
        RefusedThreads refuse;
        ASSERT_TRUE(refuse.ok());
        // The captured Observed shows when the closure is destroyed, and the flag shows whether it
        // ran.
        started = start_detached([o = Observed(freed), &ran] { ran = true; });
        spawned = spawn<int>([] { return 1; });
    }
    ASSERT_FALSE(started.ok());
    EXPECT_TRUE(started.error().starts_with("Cannot start a worker thread: ")) << started.error();
    // A longer string than the bare prefix means the system's reason was appended.
    EXPECT_GT(started.error().size(), std::string("Cannot start a worker thread: ").size());
    EXPECT_EQ(done.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(ran.load());
    ASSERT_FALSE(spawned.ok());
    EXPECT_EQ(spawned.error(), started.error());

    // Threads work again once the system gives them.
    auto rx = spawn<int>([] { return 2; });
    ASSERT_TRUE(rx.ok());
    EXPECT_TRUE(std::holds_alternative<int>(wait_for(*rx)));
}
#endif

}  // namespace
}  // namespace morvelant::core::renderer::jobs
