/*
 * Hands one string between threads: give stores it and sets Given, while take sleeps on the atomic
 * until then.
 */
#include "app/awaited_answer.hpp"

namespace tarvel {

void AwaitedAnswer::give(std::string text) {
    // The claim flag lets only the first caller write text_.
    if (claimed_.exchange(true, std::memory_order_acq_rel)) return;
    text_ = std::move(text);
    // Notifies only a taker already asleep.
    if (state_.exchange(Given, std::memory_order_acq_rel) == Sleeping) state_.notify_one();
}

std::string AwaitedAnswer::take() {
    int expected = Waiting;
    // Fails only when the answer came first.
    if (state_.compare_exchange_strong(expected, Sleeping, std::memory_order_acq_rel)) {
        while (state_.load(std::memory_order_acquire) != Given) state_.wait(Sleeping, std::memory_order_acquire);
    }
    return std::move(text_);
}

}  // namespace tarvel
