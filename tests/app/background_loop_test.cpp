/*
 * Drives run_background_loop with a fake run and a fake sleep, to check its schedule and how it
 * logs a failed run.
 */
#include "app/background_loop.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "domain/log.hpp"

namespace tarvel {
namespace {

TEST(BackgroundLoop, SleepsTheFirstDelayThenThePeriodAfterEveryRunAndLogsFailures) {
    std::vector<std::string> logged;
    set_log_sink([&](std::string_view line) { logged.emplace_back(line); });
    std::vector<long> sleeps;
    int runs = 0;
    run_background_loop(
        kLocalCopySchedule, "no se pudo hacer la copia local: ",
        [&]() -> Result<void> {
            if (++runs == 2) return std::unexpected(AppError::internal("disk full"));
            return {};
        },
        [&](std::chrono::seconds duration) {
            sleeps.push_back(static_cast<long>(duration.count()));
            return sleeps.size() < 4;
        });
    set_log_sink(nullptr);

    // The fourth sleep returns false, so runs fall between sleeps: 20 first, then 21,600 after
    // each of three runs. Only the second run's error is logged, behind the given prefix.
    EXPECT_EQ(sleeps, (std::vector<long>{20, 21'600, 21'600, 21'600}));
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(logged, std::vector<std::string>{"no se pudo hacer la copia local: Internal(\"disk full\")"});
}

}  // namespace
}  // namespace tarvel
