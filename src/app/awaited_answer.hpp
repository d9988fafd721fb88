#pragma once

#include <atomic>
#include <string>

namespace tarvel {

// One answer carried from the thread that finds it to the one thread that blocks for it. The waiter
// sleeps at once rather than spinning (a spin would hold the CPU the answering worker may need), and is
// only woken when it did go to sleep. Shared by both sides (held by shared_ptr), so that neither outlives
// the other's last touch.
class AwaitedAnswer {
  public:
    // Only the first answer is kept; later ones are dropped.
    void give(std::string text);
    // Blocks until the answer is given and hands it over; called once.
    std::string take();

  private:
    enum State : int { Waiting, Sleeping, Given };

    std::atomic<bool> claimed_{false};
    std::atomic<int> state_{Waiting};
    std::string text_;
};

}  // namespace tarvel
