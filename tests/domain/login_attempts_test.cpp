/*
 * Tests LoginAttempts, which counts failed logins per name and overall and answers how many
 * seconds a name must wait before trying again. Failures keep adding up while each comes less than
 * 300 seconds after the one before. Five for one name lock that name, and twenty across all names
 * lock every name. Each lock lasts 300 seconds from the failure that set it, and when both locks
 * apply the larger wait is returned. clear forgets one name's failures without lowering the
 * overall count.
 */
#include "domain/login_attempts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarvel {
namespace {

constexpr std::int64_t T0 = 1'700'000'000;

// Records times failures for name at start, start + step, start + 2·step, and so on.
void fail_times(LoginAttempts& attempts, const std::string& name, int times, std::int64_t start, std::int64_t step) {
    for (int i = 0; i < times; ++i) attempts.count_failure(name, start + i * step);
}

TEST(LoginAttempts, LocksANameAtItsFifthFailureWithinTheWindow) {
    struct Case {
        std::string_view name;
        int failures;
        std::int64_t step;      // seconds between failures
        std::int64_t ask_after;  // seconds after the last failure
        std::optional<std::int64_t> wait;
    };
    // In the second case the failures come every 10 s, so the last is at T0 + 40. Asked 10 s
    // later, the wait is 300 − 10 = 290.
    const Case cases[] = {
        {"four failures never lock", 4, 10, 0, std::nullopt},
        {"the fifth locks for the rest of the window", 5, 10, 10, 290},
        {"right at the fifth", 5, 1, 0, 300},
        {"the last second of the lock", 5, 1, 299, 1},
        {"the lock ends 300 s after the last failure", 5, 1, 300, std::nullopt},
        {"failures 299 s apart still add up", 5, 299, 1, 299},
        {"failures 300 s apart restart at one", 5, 300, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoginAttempts attempts;
        fail_times(attempts, "ana", c.failures, T0, c.step);
        const std::int64_t last = T0 + (c.failures - 1) * c.step;
        EXPECT_EQ(attempts.wait_before_attempt("ana", last + c.ask_after), c.wait);
        // "beto" never failed, so a lock on one name must leave other names free.
        EXPECT_EQ(attempts.wait_before_attempt("beto", last + c.ask_after), std::nullopt);
    }
}

TEST(LoginAttempts, TwentyFailuresOverAllNamesLockEveryName) {
    LoginAttempts attempts;
    // i % 10 spreads the 19 failures over ten names with at most two each, so no single name
    // reaches five and only the overall count can lock.
    for (int i = 0; i < 19; ++i) attempts.count_failure("user" + std::to_string(i % 10), T0 + i);
    EXPECT_EQ(attempts.wait_before_attempt("nadie", T0 + 19), std::nullopt);
    attempts.count_failure("user9", T0 + 19);
    EXPECT_EQ(attempts.wait_before_attempt("nadie", T0 + 20), 299);
    EXPECT_EQ(attempts.wait_before_attempt("nadie", T0 + 19 + 300), std::nullopt);
}

TEST(LoginAttempts, BothLocksAnswerTheLargerWait) {
    LoginAttempts attempts;
    fail_times(attempts, "ana", 5, T0, 1);  // ana locked until T0 + 304
    // ana's fifth failure is at T0 + 4, so her lock ends at T0 + 304 and the wait at T0 + 50 is
    // 254.
    EXPECT_EQ(attempts.wait_before_attempt("ana", T0 + 50), 254);
    fail_times(attempts, "otro", 15, T0 + 100, 1);  // the twentieth overall at T0 + 114
    // The overall lock set at T0 + 114 lasts to T0 + 414, longer than ana's, so both ana and an
    // unknown name wait 414 − 200 = 214.
    EXPECT_EQ(attempts.wait_before_attempt("ana", T0 + 200), 214);
    EXPECT_EQ(attempts.wait_before_attempt("nadie", T0 + 200), 214);
}

TEST(LoginAttempts, ClearForgetsOnlyThatNameAndKeepsTheOverallCount) {
    LoginAttempts attempts;
    fail_times(attempts, "ana", 5, T0, 1);
    fail_times(attempts, "beto", 5, T0, 1);
    attempts.clear("ana");
    EXPECT_EQ(attempts.wait_before_attempt("ana", T0 + 10), std::nullopt);
    // beto's lock ends at T0 + 304, leaving 294 s at T0 + 10.
    EXPECT_EQ(attempts.wait_before_attempt("beto", T0 + 10), 294);
    // ana's 5, beto's 5 and carla's 10 make twenty, the last at T0 + 19, so at T0 + 20 every name
    // waits 299.
    fail_times(attempts, "carla", 10, T0 + 10, 1);  // 20 overall although ana was cleared
    EXPECT_EQ(attempts.wait_before_attempt("ana", T0 + 20), 299);
}

}  // namespace
}  // namespace tarvel
