// The shared drawing threads: every task runs once, seats stay within their
// bound and on one thread each, the caller takes seat 0, and nested or
// simultaneous calls all finish.
#include "svg/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace morvelant::core::svg::workers {
namespace {

struct Record {
    std::size_t seat;
    std::thread::id thread;
};

std::vector<Record> run_recorded(std::size_t count, std::size_t seats) {
    // Valid seats lie below the limit, so starting at the limit itself makes a task that never ran
    // fail the seat check as well.
    std::vector<Record> records(count, Record{seats, {}});
    std::vector<int> runs(count, 0);
    // Each task writes only to its own index, so the plain vectors need no lock. Reading them
    // afterwards relies on run_all returning only once every task has finished.
    run_all(count, seats, [&](std::size_t index, std::size_t seat) {
        ++runs[index];
        records[index] = Record{seat, std::this_thread::get_id()};
        // Long enough for the shared threads to join in.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(runs[i], 1) << "task " << i;
    }
    return records;
}

TEST(Workers, EveryTaskOnceInSeatsBoundToOneThreadEach) {
    struct Case {
        std::size_t count, seats;
    };
    // The cases cover no tasks, a single seat, more tasks than seats, equal numbers and fewer
    // tasks than seats.
    for (const Case c : {Case{0, 4}, Case{1, 4}, Case{5, 1}, Case{64, 3}, Case{64, 64}, Case{3, 64}}) {
        SCOPED_TRACE(std::to_string(c.count) + " tasks, " + std::to_string(c.seats) + " seats");
        const auto records = run_recorded(c.count, c.seats);
        if (c.count == 0) {
            continue;
        }
        EXPECT_EQ(records[0].seat, 0u);
        EXPECT_EQ(records[0].thread, std::this_thread::get_id());
        std::map<std::size_t, std::set<std::thread::id>> threads_of_seat;
        for (const Record& r : records) {
            // The bound is the smaller of the request and the capacity: 64 seats with a capacity
            // of 8 would allow seats 0 to 7.
            EXPECT_LT(r.seat, std::min(c.seats, capacity()));
            threads_of_seat[r.seat].insert(r.thread);
        }
        for (const auto& [seat, threads] : threads_of_seat) {
            EXPECT_EQ(threads.size(), 1u) << "seat " << seat;
            if (seat == 0) {
                EXPECT_EQ(*threads.begin(), std::this_thread::get_id());
            }
        }
    }
}

TEST(Workers, NestedAndSimultaneousCallsAllFinish) {
    std::atomic<int> inner_runs{0};
    auto nested = [&] {
        // An outer task blocks until its inner call returns, so outer tasks may occupy all the
        // shared threads. Inner calls must still finish then, or this test hangs.
        run_all(8, 8,
                [&](std::size_t, std::size_t) { run_all(6, 3, [&](std::size_t, std::size_t) { ++inner_runs; }); });
    };
    std::vector<std::thread> callers;
    for (int i = 0; i < 5; ++i) {
        callers.emplace_back(nested);
    }
    nested();
    for (auto& caller : callers) {
        caller.join();
    }
    // Five threads and this one make 6 callers, each running 8 outer tasks of 6 inner ones, 288 in
    // all.
    EXPECT_EQ(inner_runs.load(), 6 * 8 * 6);
}

}  // namespace
}  // namespace morvelant::core::svg::workers
