#include "shell/background_startup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// The window's event loop as a queue that the test runs by hand.
class Loop {
  public:
    void post(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            posted_.push_back(std::move(work));
        }
        arrived_.notify_all();
    }

    // Runs the next posted work; false when none came within the limit.
    bool run_next(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, limit, [&] { return !posted_.empty(); })) return false;
        auto work = std::move(posted_.front());
        posted_.pop_front();
        lock.unlock();
        work();
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> posted_;
};

// A hook that waits until the test lets it end, so that the test can act while the services are being
// built; it gives up after a limit that only a hook run on the test's own thread would reach.
struct HeldHook {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int runs = 0;
    bool ran_to_release = false;

    StartupHook hook() {
        return [this]() -> Result<void> {
            ++runs;
            ran_to_release = released.wait_for(60s) == std::future_status::ready;
            return {};
        };
    }
};

void never_fails(const AppError& error) {
    ADD_FAILURE() << "the start-up failed: " << error.debug_string();
}

TEST(BackgroundStartup, TheHookRunsBesideTheLoopAndCommandsWaitForItInTheirOrder) {
    Loop loop;
    HeldHook held;
    std::vector<std::string> done;
    {
        BackgroundStartup startup(
            held.hook(), [&](std::function<void()> work) { loop.post(std::move(work)); }, never_fails);
        startup.start();
        startup.start();
        startup.after_start([&] { done.push_back("first"); });
        startup.after_start([&] { done.push_back("second"); });
        // The caller's thread is free while the hook runs, and nothing waiting has run.
        EXPECT_TRUE(done.empty());

        held.release.set_value();
        ASSERT_TRUE(loop.run_next(60s)) << "the hook's end never reached the loop";
        EXPECT_EQ(done, (std::vector<std::string>{"first", "second"}));
        startup.after_start([&] { done.push_back("later"); });
        EXPECT_EQ(done, (std::vector<std::string>{"first", "second", "later"}));
    }
    EXPECT_TRUE(held.ran_to_release);
    EXPECT_EQ(held.runs, 1);
}

TEST(BackgroundStartup, WorkAskedForBeforeAnyStartStartsTheHook) {
    Loop loop;
    HeldHook held;
    bool ran = false;
    BackgroundStartup startup(
        held.hook(), [&](std::function<void()> work) { loop.post(std::move(work)); }, never_fails);
    startup.after_start([&] { ran = true; });
    EXPECT_FALSE(ran);
    held.release.set_value();
    ASSERT_TRUE(loop.run_next(60s));
    EXPECT_TRUE(ran);
    EXPECT_EQ(held.runs, 1);
}

// The window tells a failed start itself, on its own loop; nothing that waits for the services runs, since
// there are none, and the process is not ended behind the window's back.
TEST(BackgroundStartup, AFailedHookIsHandedToTheLoopAndNothingWaitingForTheServicesRuns) {
    Loop loop;
    std::vector<std::string> failures;
    bool ran = false;
    BackgroundStartup startup(
        []() -> Result<void> { return std::unexpected(AppError::validation("No hay espacio en el disco.")); },
        [&](std::function<void()> work) { loop.post(std::move(work)); },
        [&](const AppError& error) { failures.push_back(error.user_message()); });
    startup.after_start([&] { ran = true; });
    ASSERT_TRUE(loop.run_next(60s)) << "the hook's failure never reached the loop";
    EXPECT_EQ(failures, std::vector<std::string>{"No hay espacio en el disco."});
    startup.after_start([&] { ran = true; });
    EXPECT_FALSE(loop.run_next(0s));
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tarvel
