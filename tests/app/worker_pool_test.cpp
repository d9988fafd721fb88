#include "app/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace tarvel {
namespace {

// A task that waits for a later one must not hold it back while another worker is free, whether that
// worker is asleep, watching or just giving up watching: every round here would otherwise time out.
TEST(WorkerPool, ALaterTaskRunsBesideOneThatWaitsForIt) {
    WorkerPool workers(2);
    for (int round = 0; round < 300; ++round) {
        std::promise<void> later_ran;
        std::promise<bool> waiter_saw_it;
        workers.post([&] {
            waiter_saw_it.set_value(later_ran.get_future().wait_for(std::chrono::seconds(5)) ==
                                    std::future_status::ready);
        });
        // Vary the gap so the second post meets the other worker in each of its states.
        if (round % 3 == 1) std::this_thread::sleep_for(std::chrono::microseconds(round % 400));
        workers.post([&] { later_ran.set_value(); });
        ASSERT_TRUE(waiter_saw_it.get_future().get()) << "round " << round;
    }
}

TEST(WorkerPool, RunsEveryTaskPostedFromManyThreadsBeforeItEnds) {
    std::atomic<int> ran = 0;
    {
        WorkerPool workers(3);
        std::vector<std::thread> posters;
        for (int p = 0; p < 4; ++p) {
            posters.emplace_back([&] {
                for (int i = 0; i < 2000; ++i) workers.post([&] { ran.fetch_add(1); });
            });
        }
        for (auto& poster : posters) poster.join();
    }
    EXPECT_EQ(ran.load(), 8000);
}

}  // namespace
}  // namespace tarvel
