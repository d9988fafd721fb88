#include "app/worker_pool.hpp"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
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

// Whether every thread of this process but the calling one sleeps in a wait (state 'S').
bool others_asleep() {
    const std::string self = std::to_string(::gettid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto after_name = line.rfind(')');
        if (after_name == std::string::npos || after_name + 2 >= line.size() || line[after_name + 2] != 'S') {
            return false;
        }
    }
    return true;
}

bool wait_until_others_asleep() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!others_asleep()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// Calls a page makes one at a time go to the worker that ran the last one, whose CPU still holds what it
// touched; waking the workers in turn sent every call to a cold CPU.
TEST(WorkerPool, CallsOneAtATimeRunOnTheWorkerThatRanTheLastOne) {
    WorkerPool workers(3);
    std::set<pid_t> runners;
    for (int round = 0; round < 30; ++round) {
        // Every worker back asleep before the next call, as between two calls of a person.
        ASSERT_TRUE(wait_until_others_asleep()) << "round " << round;
        std::promise<pid_t> ran_on;
        workers.post([&] { ran_on.set_value(::gettid()); });
        runners.insert(ran_on.get_future().get());
    }
    EXPECT_EQ(runners.size(), 1u);
}

}  // namespace
}  // namespace tarvel
