#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "application/ports/task_lane.hpp"

namespace tarvel {

// Runs `work` on `lane` behind what was posted there before, and waits at most `limit` for its answer:
// none when the limit passed first. Work still waiting when its asker gave up never runs, so that a late
// answer acts for nobody.
template <class T>
std::optional<T> answer_within(TaskLane& lane, std::chrono::milliseconds limit, std::function<T()> work) {
    struct Exchange {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<T> answer;
        bool abandoned = false;
    };
    auto exchange = std::make_shared<Exchange>();
    lane.post([exchange, work = std::move(work)] {
        {
            std::lock_guard lock(exchange->mutex);
            if (exchange->abandoned) return;
        }
        T answer = work();
        std::lock_guard lock(exchange->mutex);
        exchange->answer = std::move(answer);
        exchange->answered.notify_one();
    });
    std::unique_lock lock(exchange->mutex);
    if (!exchange->answered.wait_for(lock, limit, [&] { return exchange->answer.has_value(); })) {
        exchange->abandoned = true;
        return std::nullopt;
    }
    return std::move(exchange->answer);
}

}  // namespace tarvel
