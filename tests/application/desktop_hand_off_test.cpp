// The desktop's hand-off on real worker pools, with steps that stand for a desktop that answers, is slow, or
// holds a step until the test lets it go (a stopped session bus).
#include "application/desktop_hand_off.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "app/worker_pool.hpp"
#include "application/ports/task_lane.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// A step that holds the desktop's lane until released.
class HeldStep {
  public:
    HandOffStep step() {
        return [this] {
            started_.count_down();
            release_.get_future().wait();
            return std::expected<void, std::string>{};
        };
    }
    void wait_until_started() { started_.wait(); }
    void release() { release_.set_value(); }

  private:
    std::latch started_{1};
    std::promise<void> release_;
};

// The desktop's one worker, counting the steps given to it.
class CountedLane : public TaskLane {
  public:
    void post(std::function<void()> task) override {
        ++posted;
        worker_.post(std::move(task));
    }
    std::atomic<int> posted = 0;

  private:
    WorkerPool worker_{1};
};

class DesktopHandOffTest : public ::testing::Test {
  protected:
    std::shared_ptr<CountedLane> desktop = std::make_shared<CountedLane>();
    std::shared_ptr<WorkerPool> waiters = std::make_shared<WorkerPool>(4);
    std::shared_ptr<DesktopHandOff> hand_off = std::make_shared<DesktopHandOff>(desktop, waiters, 300ms);
};

TEST_F(DesktopHandOffTest, TheDesktopsAnswerIsTheHandOffsAndItsStepsRunOneAtATime) {
    EXPECT_EQ(hand_off->run([] { return std::expected<void, std::string>{}; }),
              HandOffAnswer(std::expected<void, std::string>{}));
    EXPECT_EQ(hand_off->run([] { return std::expected<void, std::string>(std::unexpected("sin programa")); }),
              HandOffAnswer(std::unexpected("sin programa")));

    // Presses at once: each waits behind the one before, and the desktop never has two at a time.
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::vector<std::future<HandOffAnswer>> presses;
    for (int i = 0; i < 4; ++i) {
        presses.push_back(std::async(std::launch::async, [&] {
            return hand_off->run([&] {
                most = std::max(most.load(), ++running);
                std::this_thread::sleep_for(20ms);
                --running;
                return std::expected<void, std::string>{};
            });
        }));
    }
    for (auto& press : presses) EXPECT_EQ(press.get(), HandOffAnswer(std::expected<void, std::string>{}));
    EXPECT_EQ(most, 1);
}

TEST_F(DesktopHandOffTest, ADesktopThatHoldsAStepIsAnsweredForWithinTheLimitAndNothingPilesUpBehindIt) {
    HeldStep held;
    auto first = std::async(std::launch::async, [&] { return hand_off->run(held.step()); });
    held.wait_until_started();
    // Asked while the first is still within its limit: it waits behind it, and is given up with it.
    std::atomic<bool> behind_ran = false;
    auto behind = std::async(std::launch::async, [&] {
        return hand_off->run([&] {
            behind_ran = true;
            return std::expected<void, std::string>{};
        });
    });
    EXPECT_EQ(first.get(), std::nullopt);
    EXPECT_EQ(behind.get(), std::nullopt);

    // Once the desktop is known to hold a step past its limit, a press is answered at once: its step is
    // not even given to the desktop.
    const int posted = desktop->posted;
    std::atomic<int> later_ran = 0;
    std::promise<HandOffAnswer> told;
    hand_off->run_then([&] { return ++later_ran, std::expected<void, std::string>{}; },
                       [&](HandOffAnswer answer) { told.set_value(answer); });
    EXPECT_EQ(told.get_future().get(), std::nullopt);
    EXPECT_EQ(desktop->posted, posted);

    // The desktop answers again: what was given up never runs, and the next press is served.
    held.release();
    std::optional<HandOffAnswer> next;
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < until;) {
        next = hand_off->run([&] { return ++later_ran, std::expected<void, std::string>{}; });
        if (*next) break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(next, HandOffAnswer(std::expected<void, std::string>{}));
    EXPECT_FALSE(behind_ran);
    EXPECT_EQ(later_ran, 1);
}

}  // namespace
}  // namespace tarvel
