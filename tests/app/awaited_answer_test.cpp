#include "app/awaited_answer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvel {
namespace {

// Takes the answer on a thread of its own, so that an answer that never arrives fails the test instead of
// hanging it; the stuck thread is left behind.
std::optional<std::string> take_within(std::shared_ptr<AwaitedAnswer> awaited, std::chrono::seconds limit) {
    auto taken = std::make_shared<std::promise<std::string>>();
    auto result = taken->get_future();
    std::thread([awaited, taken] { taken->set_value(awaited->take()); }).detach();
    if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return result.get();
}

// The answer must reach the waiter whether it comes before the wait, while the waiter watches, just as it
// gives up watching, or long after it went to sleep: a lost wake-up would leave a round unanswered.
TEST(AwaitedAnswer, ReachesTheWaiterWhetherItWatchesOrSleeps) {
    const std::chrono::microseconds delays[] = {
        std::chrono::microseconds(0),   std::chrono::microseconds(20),  std::chrono::microseconds(150),
        std::chrono::microseconds(195), std::chrono::microseconds(210), std::chrono::microseconds(400),
        std::chrono::microseconds(3000)};
    for (int round = 0; round < 210; ++round) {
        const auto delay = delays[round % std::size(delays)];
        auto awaited = std::make_shared<AwaitedAnswer>();
        const std::string text = "respuesta " + std::to_string(round);
        std::thread giver([awaited, text, delay] {
            std::this_thread::sleep_for(delay);
            awaited->give(text);
        });
        const auto taken = take_within(awaited, std::chrono::seconds(5));
        giver.join();
        ASSERT_EQ(taken, text) << "round " << round << ", answered after " << delay.count() << " µs";
    }
}

TEST(AwaitedAnswer, KeepsOnlyTheFirstOfAnswersGivenAtOnce) {
    for (int round = 0; round < 50; ++round) {
        auto awaited = std::make_shared<AwaitedAnswer>();
        std::vector<std::thread> givers;
        for (int g = 0; g < 4; ++g)
            givers.emplace_back([awaited, g] { awaited->give(std::string(100, 'a' + g)); });
        const auto taken = take_within(awaited, std::chrono::seconds(5));
        for (auto& giver : givers) giver.join();
        ASSERT_TRUE(taken);
        ASSERT_EQ(taken->size(), 100u);
        // One whole answer, never a mixture of two.
        EXPECT_EQ(*taken, std::string(100, taken->front()));
    }
}

}  // namespace
}  // namespace tarvel
