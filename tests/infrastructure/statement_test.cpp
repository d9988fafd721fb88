/*
 * Exercises the SQLite layer beneath the repositories: typed column reads on a prepared statement,
 * the mapping of engine errors to AppError, the statement cache behind prepare, and transactions
 * that turn into savepoints when nested. Each test opens a database in a TempDir and takes the
 * shared connection with lock(). Where it must see what became durable, it reads through
 * RawDatabase, a separate connection that sees only committed data. The cache tests count the live
 * statements on the handle with sqlite3_next_stmt, which tells a reused statement from a new one.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

// A stored value of another type than the reader expects must fail, never read as 0 or "".
TEST(Statement, TypedReadsRefuseAColumnOfAnotherType) {
    TempDir folder;
    auto database = testing::open_or_fail(folder.path());
    ASSERT_TRUE(database);
    auto connection = database->lock();
    auto row = connection.prepare(
        "SELECT 7 AS n, 'siete' AS t, NULL AS z, 1.5 AS r, x'00' AS b, CAST(x'41FF' AS TEXT) AS bad");
    ASSERT_TRUE(row && *row->step());

    EXPECT_EQ(row->column_int64(0), 7);
    // A flag is read from an integer column, and a nonzero integer reads as true.
    EXPECT_EQ(row->column_bool(0), true);
    EXPECT_EQ(row->column_text(1), "siete");
    EXPECT_EQ(row->column_optional_int64(2), std::nullopt);
    EXPECT_EQ(row->column_optional_text(2), std::nullopt);
    // Optional readers give nullopt only for NULL and the plain value otherwise.
    EXPECT_EQ(row->column_optional_int64(0), 7);

    struct Case {
        std::string_view name;
        Result<std::string> read;
    };
    // Turns a Result of any value type into Result<std::string>, so reads of integers, flags and
    // texts fit in one array. Only the error is kept.
    const auto as_text = [](auto result) -> Result<std::string> {
        if (!result) return std::unexpected(result.error());
        return "read";
    };
    // Every read runs here, while the array is built, against the one row the statement is on; the
    // loop only checks the results.
    const Case cases[] = {
        {"text as integer", as_text(row->column_int64(1))},
        {"null as integer", as_text(row->column_int64(2))},
        {"real as integer", as_text(row->column_int64(3))},
        {"text as flag", as_text(row->column_bool(1))},
        {"integer as text", as_text(row->column_text(0))},
        {"blob as text", as_text(row->column_text(4))},
        {"null as text", as_text(row->column_text(2))},
        {"text as optional integer", as_text(row->column_optional_int64(1))},
        {"integer as optional text", as_text(row->column_optional_text(0))},
        {"text that is not utf-8", as_text(row->column_text(5))},
        {"optional text that is not utf-8", as_text(row->column_optional_text(5))},
        {"column past the row", as_text(row->column_int64(6))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.read);
        EXPECT_EQ(c.read.error().kind(), AppError::Kind::Internal);
    }
    // The message names the column by its alias in the query.
    EXPECT_EQ(row->column_int64(1).error().text(), "la columna t no es un entero");
    EXPECT_EQ(row->column_text(5).error().text(), "la columna bad no es un texto UTF-8 válido");
}

TEST(Statement, EngineFailuresCarryTheEngineMessage) {
    TempDir folder;
    auto database = testing::open_or_fail(folder.path());
    ASSERT_TRUE(database);
    auto connection = database->lock();
    const auto prepared = connection.prepare("SELECT * FROM no_such_table");
    ASSERT_FALSE(prepared);
    // The engine's own message comes through unchanged as an internal error.
    EXPECT_EQ(prepared.error(), AppError::internal("no such table: no_such_table"));
}

// SQLite's answer to a file at its page limit is the one it gives on a full disk (SQLITE_FULL).
TEST(Statement, AFullDiskIsToldAsSuchAndTheConnectionWritesAgainOnceThereIsRoom) {
    TempDir folder;
    auto database = testing::open_or_fail(folder.path());
    ASSERT_TRUE(database);
    auto connection = database->lock();
    // With the file held to one page, any write that needs another page is refused with
    // SQLITE_FULL.
    ASSERT_TRUE(connection.execute("PRAGMA max_page_count = 1"));
    const std::string big_row =
        "INSERT INTO terminal VALUES ('grande' || printf('%.*c', 20000, 'x'), 1, 1, NULL)";
    {
        auto transaction = connection.begin();
        // The small row fits; the twenty-thousand-character row that follows cannot.
        ASSERT_TRUE(transaction && connection.execute("INSERT INTO terminal VALUES ('pequeña', 1, 1, NULL)"));
        const auto refused = connection.execute(big_row);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
                  AppError::disk_full("No hay espacio suficiente en el disco para guardar los cambios."));
    }
    // The transaction was dropped without a commit, so the small row written before the refusal is
    // gone too, and no partial work reached the file.
    EXPECT_EQ(testing::RawDatabase(folder.path()).value("SELECT count(*) FROM terminal"), "0");
    ASSERT_TRUE(connection.execute("PRAGMA max_page_count = 1000000"));
    // The same connection, not a new one, accepts the refused row once the limit is raised.
    EXPECT_TRUE(connection.execute(big_row));
    EXPECT_EQ(testing::RawDatabase(folder.path()).value("SELECT count(*) FROM terminal"), "1");
}

// Statements prepared on the shared connection and not finalized: the ones in use and the ones held.
int prepared_statements(sqlite3* connection) {
    // sqlite3_next_stmt with a null statement returns the first one. The walk counts statements in
    // use and those the cache holds alike.
    int count = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(connection, nullptr); s != nullptr;
         s = sqlite3_next_stmt(connection, s))
        ++count;
    return count;
}

// A statement kept for its next use must come back as if newly prepared: no parameters, no row under
// way, no snapshot of the file held open.
TEST(StatementCache, AStatementUsedAgainStartsAfresh) {
    TempDir folder;
    auto database = testing::open_or_fail(folder.path());
    ASSERT_TRUE(database);
    testing::RawDatabase other(folder.path());
    // These rows come from a second connection, so a reused statement only sees them if it takes a
    // fresh snapshot.
    other.exec("INSERT INTO terminal VALUES ('uno', 1, 1, NULL), ('dos', 2, 2, NULL)");
    const std::string_view text = "SELECT ?1, terminal_id FROM terminal ORDER BY created_at";
    {
        auto connection = database->lock();
        auto first = connection.prepare(text);
        ASSERT_TRUE(first);
        ASSERT_TRUE(first->bind_text(1, "atado"));
        // Releasing the connection at the end of this block gives the statement back to the cache
        // with a parameter bound and a row pending.
        ASSERT_TRUE(*first->step());  // left on its first row
    }
    // This row is added after the first use; if the reused statement kept its old read snapshot,
    // the row would be missing.
    other.exec("INSERT INTO terminal VALUES ('tres', 3, 3, NULL)");
    auto connection = database->lock();
    const int held = prepared_statements(connection.handle());
    auto again = connection.prepare(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(prepared_statements(connection.handle()), held);  // the same statement, not a new one
    std::vector<std::string> ids;
    while (*again->step()) {
        // Parameter 1 is left unbound this time, so NULL here shows the earlier binding was
        // cleared.
        EXPECT_TRUE(again->column_is_null(0));
        ids.push_back(*again->column_text(1));
    }
    // Starting again from the first row, and seeing the third, shows that neither the pending row
    // nor the snapshot carried over.
    EXPECT_EQ(ids, (std::vector<std::string>{"uno", "dos", "tres"}));
}

TEST(StatementCache, OneTextInUseTwiceAtOnceGivesEachItsOwnRows) {
    TempDir folder;
    auto database = testing::open_or_fail(folder.path());
    ASSERT_TRUE(database);
    auto connection = database->lock();
    const std::string_view text = "SELECT value FROM json_each(?1)";
    // The second round runs with the statements the first round left in the cache.
    for (int round = 0; round < 2; ++round) {
        auto outer = connection.prepare(text);
        ASSERT_TRUE(outer && outer->bind_text(1, "[1,2]"));
        std::vector<std::int64_t> seen;
        while (*outer->step()) {
            // This is the same text as the outer statement while that one is mid-step, so the
            // cache must hand out a separate statement.
            auto inner = connection.prepare(text);
            ASSERT_TRUE(inner && inner->bind_text(1, "[10,20]"));
            while (*inner->step()) seen.push_back(*outer->column_int64(0) + *inner->column_int64(0));
        }
        // Each outer value is added to each inner value: 1+10, 1+20, 2+10, 2+20.
        EXPECT_EQ(seen, (std::vector<std::int64_t>{11, 21, 12, 22}));
    }
}

// Texts built on the fly (a placeholder per id) must not pile up statements without end, and the held
// ones must not stop the connection from closing for a restore.
TEST(StatementCache, HoldsABoundedNumberAndLetsTheConnectionClose) {
    TempDir folder;
    auto database = testing::open_or_fail(folder.path());
    ASSERT_TRUE(database);
    auto connection = database->lock();
    {
        // Known to the cache, then taken out while every other text passes through: given back after its
        // place was taken.
        ASSERT_TRUE(connection.prepare("SELECT 2"));
        auto long_held = connection.prepare("SELECT 2");
        ASSERT_TRUE(long_held);
        std::string list = "?";
        // Each pass adds one placeholder, so every text is new: n=1 gives "?", n=2 gives "?,?".
        // Three times the capacity of distinct texts pass through the cache.
        for (std::size_t n = 1; n <= 3 * StatementCache::DEFAULT_CAPACITY; ++n, list += ",?") {
            auto statement = connection.prepare("SELECT 1 WHERE 1 IN (" + list + ")");
            ASSERT_TRUE(statement && statement->run());
        }
        // The long-held statement still steps after its place in the cache went to newer texts.
        ASSERT_TRUE(long_held->step());
    }
    // With every Statement gone, only cached ones remain, and they number exactly the capacity
    // however many texts passed through.
    EXPECT_EQ(prepared_statements(connection.handle()), static_cast<int>(StatementCache::DEFAULT_CAPACITY));

    // sqlite3_close refuses a handle that still has statements not finalized, so success here
    // shows the cache let go of everything it held.
    ASSERT_TRUE(connection.close());
    ASSERT_TRUE(connection.reopen());
    // A text the cache knew before the close prepares and runs on the reopened handle.
    auto statement = connection.prepare("SELECT 1 WHERE 1 IN (?)");
    ASSERT_TRUE(statement && statement->bind_int64(1, 1));
    EXPECT_TRUE(*statement->step());
}

TEST(Transaction, RollsBackWhenLeftUncommittedAndKeepsWhatWasCommitted) {
    TempDir folder;
    auto database = testing::open_or_fail(folder.path());
    ASSERT_TRUE(database);
    auto connection = database->lock();
    {
        // Dropped without a commit, so the insert inside it is rolled back.
        auto transaction = connection.begin();
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(connection.execute("INSERT INTO terminal VALUES ('lost', 1, 1, NULL)"));
    }
    {
        auto transaction = connection.begin();
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(connection.execute("INSERT INTO terminal VALUES ('kept', 1, 1, NULL)"));
        ASSERT_TRUE(transaction->commit());
    }
    auto ids = connection.prepare("SELECT group_concat(terminal_id) FROM terminal");
    ASSERT_TRUE(ids && *ids->step());
    EXPECT_EQ(ids->column_text(0), "kept");
}

TEST(Transaction, InsideAnOpenTransactionItIsASavepointOfIt) {
    TempDir folder;
    auto database = testing::open_or_fail(folder.path());
    ASSERT_TRUE(database);
    const auto insert = [&](std::string_view id) {
        // Locking again from the holding thread, as a repository called inside a batch does.
        return database->lock().execute("INSERT INTO terminal VALUES ('" + std::string(id) +
                                        "', 1, 1, NULL)");
    };
    {
        auto connection = database->lock();
        auto outer = connection.begin();
        ASSERT_TRUE(outer && insert("outer"));
        {
            // Begun while the outer transaction is open, this becomes a savepoint, and dropping it
            // uncommitted undoes only the undone row.
            auto undone = database->lock().begin();
            ASSERT_TRUE(undone && insert("undone"));
        }
        {
            auto kept = database->lock().begin();
            ASSERT_TRUE(kept && insert("kept"));
            ASSERT_TRUE(kept->commit());
        }
        // Even the committed savepoint stays invisible to another connection until the outer
        // transaction commits.
        EXPECT_EQ(testing::RawDatabase(folder.path()).value("SELECT count(*) FROM terminal"), "0");
        ASSERT_TRUE(outer->commit());
    }
    EXPECT_EQ(testing::RawDatabase(folder.path()).value("SELECT group_concat(terminal_id) FROM terminal"),
              "kept,outer");

    auto connection = database->lock();
    {
        auto outer = connection.begin();
        auto nested = connection.begin();
        // A committed savepoint does not outlive its outer transaction: leaving the block without
        // the outer commit drops gone as well, leaving the two earlier rows.
        ASSERT_TRUE(insert("gone") && nested->commit());
    }
    EXPECT_EQ(testing::RawDatabase(folder.path()).value("SELECT count(*) FROM terminal"), "2");
}

}  // namespace
}  // namespace tarvel
