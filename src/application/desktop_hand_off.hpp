#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "application/ports/task_lane.hpp"

namespace tarvel {

// How long a person waits for the desktop to take a folder or an address before being told it did not.
inline constexpr std::chrono::milliseconds DESKTOP_ANSWER_LIMIT = std::chrono::seconds(8);

// What the desktop answered a hand-off: done, or its reason in Spanish; none when it did not answer in time.
using HandOffAnswer = std::optional<std::expected<void, std::string>>;
using HandOffStep = std::function<std::expected<void, std::string>()>;

// The way to the desktop's own programs (its file manager, its browser), a peer like any other: reaching
// them may wait on the desktop's session bus, which can stop answering for as long as it likes. Each step
// runs on the desktop's own lane, one at a time in the order asked, and its asker waits at most the limit.
// A step given up before it ran never runs. While the desktop still holds a step whose asker gave up on it,
// a new one is answered at once: it would only wait behind that one for nothing.
class DesktopHandOff : public std::enable_shared_from_this<DesktopHandOff> {
  public:
    // `desktop`: one worker, which alone ever waits on the desktop. `waiters`: where `run_then` waits.
    // Held by shared_ptr (`run_then` keeps it alive until answered).
    DesktopHandOff(std::shared_ptr<TaskLane> desktop, std::shared_ptr<TaskLane> waiters,
                   std::chrono::milliseconds limit = DESKTOP_ANSWER_LIMIT);

    HandOffAnswer run(HandOffStep step);
    // The same for a caller that must not wait (the window's event loop): `answer` is called on the
    // waiters' lane.
    void run_then(HandOffStep step, std::function<void(HandOffAnswer)> answer);

  private:
    struct Overdue {
        std::mutex mutex;
        bool held = false;  // the desktop holds a step whose asker gave up on it
    };

    const std::shared_ptr<TaskLane> desktop_;
    const std::shared_ptr<TaskLane> waiters_;
    const std::chrono::milliseconds limit_;
    const std::shared_ptr<Overdue> overdue_ = std::make_shared<Overdue>();
};

// The Spanish cause of a hand-off the desktop did not take in time.
inline constexpr std::string_view DESKTOP_NO_ANSWER = "el escritorio no respondió";

}  // namespace tarvel
