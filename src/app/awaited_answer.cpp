#include "app/awaited_answer.hpp"

#include <chrono>

#include "app/brief_watch.hpp"

namespace tarvel {

namespace {

// About the longest a quick command takes on a busy machine; a slower one costs the waiter this much
// spinning on top of a sleep it would have had anyway.
constexpr auto WATCH_TIME = std::chrono::microseconds(200);

}  // namespace

void AwaitedAnswer::give(std::string text) {
    if (claimed_.exchange(true, std::memory_order_acq_rel)) return;
    text_ = std::move(text);
    if (state_.exchange(Given, std::memory_order_acq_rel) == Sleeping) state_.notify_one();
}

std::string AwaitedAnswer::take() {
    const auto given = [this] { return state_.load(std::memory_order_acquire) == Given; };
    if (!watch_briefly(given, WATCH_TIME)) {
        int expected = Waiting;
        // Fails only when the answer came meanwhile.
        if (state_.compare_exchange_strong(expected, Sleeping, std::memory_order_acq_rel)) {
            while (!given()) state_.wait(Sleeping, std::memory_order_acquire);
        }
    }
    return std::move(text_);
}

}  // namespace tarvel
