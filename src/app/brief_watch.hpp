#pragma once

#include <chrono>

namespace tarvel {

// Lets a core running a watch loop give way to its sibling and save power meanwhile.
inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Watches for `ready` without sleeping, for at most `limit`; true when it came in time. Sleeping and
// being woken costs tens of microseconds, more than most of the page's commands take.
template <class Ready>
bool watch_briefly(Ready ready, std::chrono::microseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (unsigned turn = 1; !ready(); ++turn) {
        if (turn % 64 == 0 && std::chrono::steady_clock::now() >= until) return ready();
        pause_briefly();
    }
    return true;
}

}  // namespace tarvel
