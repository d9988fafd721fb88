/*
 * Runs steps on the desktop's lane under a time limit. `run` posts the step and waits up to
 * `limit_` for its answer. When that time runs out, the exchange is marked abandoned; if the step
 * has already started, the shared `Overdue` flag is also set, until the step ends and clears it.
 * `run_then` does the same waiting on the waiters' lane.
 */
#include "application/desktop_hand_off.hpp"

#include <condition_variable>

namespace tarvel {

DesktopHandOff::DesktopHandOff(std::shared_ptr<TaskLane> desktop, std::shared_ptr<TaskLane> waiters,
                               std::chrono::milliseconds limit)
    : desktop_(std::move(desktop)), waiters_(std::move(waiters)), limit_(limit) {}

HandOffAnswer DesktopHandOff::run(HandOffStep step) {
    {
        std::lock_guard lock(overdue_->mutex);
        // While an abandoned step is still running, new steps are answered at once, without
        // waiting.
        if (overdue_->held) return std::nullopt;
    }
    struct Exchange {
        std::mutex mutex;
        std::condition_variable answered;
        HandOffAnswer answer;
        bool started = false;
        bool abandoned = false;
    };
    // The exchange is shared so that the posted task can outlive this call when the caller gives
    // up.
    auto exchange = std::make_shared<Exchange>();
    desktop_->post([exchange, overdue = overdue_, step = std::move(step)] {
        {
            std::lock_guard lock(exchange->mutex);
            // A step whose asker gave up before it started is skipped.
            if (exchange->abandoned) return;
            exchange->started = true;
        }
        auto answer = step();
        bool was_overdue = false;
        {
            std::lock_guard lock(exchange->mutex);
            exchange->answer = std::move(answer);
            was_overdue = exchange->abandoned;
            exchange->answered.notify_one();
        }
        if (was_overdue) {
            std::lock_guard lock(overdue->mutex);
            overdue->held = false;
        }
    });
    std::unique_lock lock(exchange->mutex);
    // The predicate guards against spurious wake-ups and against an answer that arrived before the
    // wait began.
    if (exchange->answered.wait_for(lock, limit_, [&] { return exchange->answer.has_value(); })) {
        return std::move(exchange->answer);
    }
    exchange->abandoned = true;
    // Marked while the exchange is held, so that the step's end, which takes the exchange first, clears it
    // after this and never before.
    if (exchange->started) {
        std::lock_guard overdue_lock(overdue_->mutex);
        overdue_->held = true;
    }
    return std::nullopt;
}

void DesktopHandOff::run_then(HandOffStep step, std::function<void(HandOffAnswer)> answer) {
    // `shared_from_this` keeps the hand-off alive until the answer is given; this needs the object
    // to be owned by a `shared_ptr`.
    waiters_->post([self = shared_from_this(), step = std::move(step), answer = std::move(answer)]() mutable {
        answer(self->run(std::move(step)));
    });
}

}  // namespace tarvel
