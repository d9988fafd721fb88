/*
 * Tests TurnLock, a lock that hands itself to waiters in the order they asked and that its holder
 * may lock again. Each thread is started only after waiting() shows the earlier ones are blocked,
 * so the queue order is known before the lock is released.
 */
#include "infrastructure/sqlite/turn_lock.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvel {
namespace {

// Spins until exactly count callers are blocked. The exact comparison means a stray extra waiter
// would keep it spinning rather than let the test go on.
void wait_until_waiting(const TurnLock& turns, std::uint64_t count) {
    while (turns.waiting() != count) std::this_thread::yield();
}

TEST(TurnLock, HandsTheLockOutInTheOrderItWasAskedFor) {
    TurnLock turns;
    std::vector<std::string> order;  // written only by the holder
    const auto take_turn = [&](std::string name) {
        std::lock_guard hold(turns);
        order.push_back(std::move(name));
    };

    turns.lock();
    std::thread first(take_turn, "first");
    wait_until_waiting(turns, 1);
    std::thread second(take_turn, "second");
    wait_until_waiting(turns, 2);
    // Releasing and asking again at once does not jump the queue.
    turns.unlock();
    // The releasing thread asks again straight after unlock while two others are queued, so it
    // must come last in order.
    take_turn("releaser again");
    first.join();
    second.join();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "releaser again"}));
    EXPECT_EQ(turns.waiting(), 0u);
}

TEST(TurnLock, TheHolderMayLockAgainAndOthersWaitUntilItsLastUnlock) {
    TurnLock turns;
    bool other_got_in = false;
    // Locked twice by the same thread: the lock counts holds, and the other thread gets in only
    // after the second unlock.
    turns.lock();
    turns.lock();
    std::thread other([&] {
        std::lock_guard hold(turns);
        other_got_in = true;
    });
    wait_until_waiting(turns, 1);
    // After one of two unlocks the holder still holds, so the other thread is still counted as
    // waiting and has not run.
    turns.unlock();
    EXPECT_EQ(turns.waiting(), 1u);
    EXPECT_FALSE(other_got_in);
    turns.unlock();
    other.join();
    EXPECT_TRUE(other_got_in);
}

}  // namespace
}  // namespace tarvel
