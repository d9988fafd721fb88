#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace tarvel {

// What the calls to the printing system know of its recent silence. After a call found it silent, the
// calls of the next while fail at once instead of waiting for it too, except one at a time, which goes
// on to try it: so printing comes back as soon as the system answers, not when the memory runs out.
class PrintingSystemSilence {
  public:
    using Clock = std::chrono::steady_clock;

    explicit PrintingSystemSilence(std::chrono::milliseconds memory) : memory_(memory) {}

    enum class Admission { Refused, Admitted, Trying };
    // Whether a call may go to the system now; `Trying` is the one call let through while it is silent,
    // which must report its end with `tried`.
    Admission admit();
    void tried();

    void found_silent();
    void found_answering();

  private:
    const std::chrono::milliseconds memory_;
    std::mutex mutex_;
    std::optional<Clock::time_point> silent_until_;
    bool trying_ = false;
};

}  // namespace tarvel
