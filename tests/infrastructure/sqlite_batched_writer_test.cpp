/*
 * Tests SqliteBatchedWriter, which runs a series of steps and commits their writes together in
 * batches, bounded here by a step count. Each step inserts a terminal row in its own transaction
 * on the shared LocalDatabase. A raw second connection shows what has been committed. The tests
 * cover batch boundaries, a waiting caller served between batches, a failed step, and a batch
 * undone underneath.
 */
#include "infrastructure/sqlite/sqlite_batched_writer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "infrastructure/sqlite/sqlite_error.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

class SqliteBatchedWriterTest : public ::testing::Test {
  protected:
    // Batches bounded by their number of steps only.
    static SqliteBatchLimits steps(std::size_t count) {
        // The one-hour hold keeps time from closing a batch during a test, so only the step count
        // does.
        return {.steps = count, .hold = std::chrono::hours(1)};
    }

    // Inserts a terminal row named after the step, in a transaction of its own as a repository would.
    Result<void> insert(std::size_t step, bool commit = true) {
        auto connection = database->lock();
        // Committing this transaction inside a batch does not yet show the row to other
        // connections; the batch commit does.
        auto transaction = TRY(connection.begin());
        TRY_VOID(
            connection.execute("INSERT INTO terminal VALUES ('t" + std::to_string(step) + "', 1, 1, NULL)"));
        if (commit) return transaction.commit();
        return {};
    }

    // What another program sees: committed rows only.
    std::string committed() {
        return raw.value("SELECT ifnull(group_concat(terminal_id, ','), '') FROM terminal");
    }

    TempDir dir;
    std::shared_ptr<LocalDatabase> database = testing::open_or_fail(dir.path());
    testing::RawDatabase raw{dir.path()};
};

TEST_F(SqliteBatchedWriterTest, CommitsEachBatchOfStepsAsOne) {
    SqliteBatchedWriter writer(database, steps(2));
    std::vector<std::string> seen_before_step;
    ASSERT_TRUE(writer.run_in_batches(5, [&](std::size_t step) {
        seen_before_step.push_back(committed());
        EXPECT_TRUE(insert(step));
    }));
    // With batches of 2, step 2 is the first to see t0 and t1, and step 4 sees four rows. The last
    // batch, holding only t4, commits when the series ends.
    EXPECT_EQ(seen_before_step, (std::vector<std::string>{"", "", "t0,t1", "t0,t1", "t0,t1,t2,t3"}));
    EXPECT_EQ(committed(), "t0,t1,t2,t3,t4");
    // Zero steps succeeds without calling the step.
    EXPECT_TRUE(writer.run_in_batches(0, [](std::size_t) { ADD_FAILURE() << "no step to run"; }));
}

TEST_F(SqliteBatchedWriterTest, ACallerThatWaitedDuringABatchGetsTheDatabaseBeforeTheNext) {
    SqliteBatchedWriter writer(database, steps(2));
    std::size_t steps_run = 0;
    std::size_t steps_run_when_served = 0;
    std::thread caller;
    ASSERT_TRUE(writer.run_in_batches(4, [&](std::size_t step) {
        if (step == 0) {
            caller = std::thread([&] {
                auto connection = database->lock();
                steps_run_when_served = steps_run;
            });
            while (database->waiting() == 0) std::this_thread::yield();
        }
        ++steps_run;
    }));
    caller.join();
    // The caller got the lock after the first batch of two steps and before the third step ran.
    EXPECT_EQ(steps_run_when_served, 2u);
}

TEST_F(SqliteBatchedWriterTest, AStepThatFailsUndoesOnlyItsOwnWrites) {
    SqliteBatchedWriter writer(database, steps(10));
    ASSERT_TRUE(
        writer.run_in_batches(4, [&](std::size_t step) { EXPECT_TRUE(insert(step, step % 2 == 0)); }));
    // Odd steps return without committing, so only their rows are dropped inside the shared batch.
    EXPECT_EQ(committed(), "t0,t2");
}

TEST_F(SqliteBatchedWriterTest, ABatchUndoneUnderneathStopsTheSeriesAndAFullDiskSaysSo) {
    struct Case {
        std::string_view name;
        std::function<void(LocalDatabase&)> undo;  // what undoes the batch during step 2
        AppError error;
    };
    const Case cases[] = {
        {"rolled back", [](LocalDatabase& db) { EXPECT_TRUE(db.lock().execute("ROLLBACK")); },
         AppError::internal("el lote de escrituras se deshizo")},
        // SQLite answers a file at its page limit as it answers a full disk, and a one-row insert that
        // meets it takes the whole transaction back with it.
        {"full disk",
         [](LocalDatabase& db) {
             auto connection = db.lock();
             EXPECT_TRUE(connection.execute("PRAGMA max_page_count = 1"));
             EXPECT_FALSE(connection.execute(
                 "INSERT INTO terminal VALUES ('grande' || printf('%.*c', 20000, 'x'), 1, 1, NULL)"));
         },
         AppError::disk_full(std::string(NO_ROOM_TO_SAVE))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the rows and restores the page limit that an earlier case lowered.
        ASSERT_TRUE(database->lock().execute("DELETE FROM terminal; PRAGMA max_page_count = 1000000"));
        SqliteBatchedWriter writer(database, steps(2));
        std::vector<std::size_t> ran;
        const auto outcome = writer.run_in_batches(6, [&](std::size_t step) {
            ran.push_back(step);
            EXPECT_TRUE(insert(step));
            if (step == 2) c.undo(*database);
        });
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), c.error) << outcome.error().debug_string();
        // The series stops after the step that undid its batch. t2 is lost with that batch, and
        // steps 3 to 5 never run.
        EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1, 2}));
        EXPECT_EQ(committed(), "t0,t1");
    }
    ASSERT_TRUE(database->lock().execute("PRAGMA max_page_count = 1000000"));
    // After a failed batch, the same database accepts a new write.
    EXPECT_TRUE(insert(9)) << "the connection writes again";
}

}  // namespace
}  // namespace tarvel
