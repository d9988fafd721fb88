/*
 * Tests the SQLite backup source against a real temporary database, which a second, raw connection
 * inspects and alters. The fixture opens the database and builds the source on it. Its rows helper
 * reads a page of the categories table and fails the test on an error. The tests cover which table
 * names are accepted, the terminal business, the cursor and last-run records, how values are
 * filled in, paging by update stamp and rowid, and the quoting of column names read from the file.
 */
#include "infrastructure/sqlite/sqlite_backup_source.hpp"

#include <gtest/gtest.h>

#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

class SqliteBackupSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        database = testing::open_or_fail(folder.path());
        ASSERT_NE(database, nullptr);
        source = std::make_unique<SqliteBackupSource>(database);
    }

    // Returns rows of categories with the given columns in that order, stamped at or after since.
    // On error it records a failure and returns no rows.
    std::vector<BackupRow> rows(const std::vector<std::string>& columns, EpochMillis since = 0,
                                const std::optional<BackupPagePosition>& after = std::nullopt,
                                std::size_t limit = 200) {
        auto page = source->rows_since("categories", columns, since, limit, after);
        EXPECT_TRUE(page) << page.error().debug_string();
        return page ? page->rows : std::vector<BackupRow>{};
    }

    TempDir folder;
    std::shared_ptr<LocalDatabase> database;
    std::unique_ptr<SqliteBackupSource> source;
    testing::RawDatabase raw{folder.path()};
};

TEST_F(SqliteBackupSourceTest, OnlyTheTwentyTablesAreReadSpelledExactly) {
    // A name outside the allowed set, a wrong case, a table that is not backed up, and a name
    // carrying extra SQL all get the same refusal from both calls.
    for (const std::string table : {"users", "Sales", "backup_runs", "sales; DROP TABLE sales"}) {
        SCOPED_TRACE(table);
        const AppError refused = AppError::internal("La tabla " + table + " no se respalda.");
        EXPECT_EQ(source->table_columns(table).error(), refused);
        EXPECT_EQ(source->rows_since(table, {"id"}, 0, 200, std::nullopt).error(), refused);
    }
    EXPECT_EQ(
        source->table_columns("categories").value(),
        (std::vector<std::string>{"id", "business_id", "name", "created_at", "updated_at", "deleted_at"}));
    // An allowed table that is missing from the file gives an empty column list, not an error.
    raw.exec("DROP TABLE sale_voids");
    EXPECT_EQ(source->table_columns("sale_voids").value(), std::vector<std::string>{});
}

TEST_F(SqliteBackupSourceTest, TheBusinessCursorsAndRecordReadAbsentUntilWrittenAndKeepOneRow) {
    EXPECT_EQ(source->terminal_business_id().value(), std::nullopt);  // no terminal row
    raw.exec("INSERT INTO terminal (terminal_id, created_at, updated_at) VALUES ('t1', 1, 1)");
    EXPECT_EQ(source->terminal_business_id().value(), std::nullopt);  // not bound yet
    raw.exec("UPDATE terminal SET business_id = 'biz-1'");
    EXPECT_EQ(source->terminal_business_id().value(), "biz-1");

    // An absent cursor reads as 0. Two writes to the same table leave one row holding the later
    // value.
    EXPECT_EQ(source->get_cursor("sales").value(), 0);
    ASSERT_TRUE(source->set_cursor("sales", 10));
    ASSERT_TRUE(source->set_cursor("sales", 25));
    EXPECT_EQ(source->get_cursor("sales").value(), 25);
    EXPECT_EQ(raw.value("SELECT count(*) FROM backup_cursors"), "1");

    // With no run recorded, the default BackupRun comes back. A second record replaces the first,
    // so one row remains with id 1.
    EXPECT_EQ(source->last_backup_run().value(), BackupRun{});
    ASSERT_TRUE(source->record_backup_run(BackupRun{5, 5, std::nullopt, 9}));
    const BackupRun failed{8, 5, "sin red", 9};
    ASSERT_TRUE(source->record_backup_run(failed));
    EXPECT_EQ(source->last_backup_run().value(), failed);
    EXPECT_EQ(raw.column("SELECT id FROM backup_runs"), std::vector<std::string>{"1"});

    // Text stored where the cursor number belongs makes the read fail instead of answering a
    // number.
    raw.exec("UPDATE backup_cursors SET cursor_ms = 'x'");
    EXPECT_FALSE(source->get_cursor("sales"));
}

TEST_F(SqliteBackupSourceTest, ValuesComeInTheRequestedOrderWithTheTerminalsBusinessForRowsWithout) {
    raw.exec(
        "INSERT INTO terminal (terminal_id, business_id, created_at, updated_at) VALUES ('t1', 'biz-1', 1, "
        "1);"
        // What another program may leave in the file: a column of reals, a real and a blob in an integer one.
        "ALTER TABLE categories ADD COLUMN ratio REAL;"
        "INSERT INTO categories (id, business_id, name, created_at, updated_at, deleted_at, ratio) VALUES"
        " ('a', NULL, 'Sin negocio', 1, 10, NULL, 0.25),"
        " ('b', 'biz-2', 'Otro negocio', 1, 20, 7, 2.0),"
        " ('c', 'biz-1', 'Mío', 1, 30, x'00ff', 1e20),"
        " ('d', 'biz-1', 'Mío', 1, 40, 12345678.125, -0.5)");
    // Row a has no business, so it gets the terminal's biz-1. The real 2.0 reads as "2" and 1e20
    // reads as all its digits. In deleted_at, NULL and the blob both come back as nullptr, the
    // integer as a number, and the real as text.
    EXPECT_EQ(rows({"updated_at", "ratio", "business_id", "id", "deleted_at"}),
              (std::vector<BackupRow>{{10, "0.25", "biz-1", "a", nullptr},
                                      {20, "2", "biz-2", "b", 7},
                                      {30, "100000000000000000000", "biz-1", "c", nullptr},
                                      {40, "-0.5", "biz-1", "d", "12345678.125"}}));
    // A since of 25 leaves only the rows stamped 30 and 40.
    EXPECT_EQ(rows({"id"}, 25), (std::vector<BackupRow>{{"c"}, {"d"}}));

    raw.exec("UPDATE terminal SET business_id = NULL");
    // With the terminal unbound, row a's NULL business stays nullptr. A limit of 1 stops after
    // that one row.
    EXPECT_EQ(rows({"business_id"}, 10, std::nullopt, 1), (std::vector<BackupRow>{{nullptr}}));
}

TEST_F(SqliteBackupSourceTest, PagesFollowTheOrderOfStampAndRowidFromTheLastPosition) {
    raw.exec(
        "INSERT INTO categories (rowid, id, name, created_at, updated_at) VALUES"
        " (1, 'late', 'x', 1, 30), (2, 'early-2', 'x', 1, 10), (3, 'early-3', 'x', 1, 10), (4, 'middle', "
        "'x', 1, 20),"
        " (5, 'text', 'x', 1, 'ayer'), (6, 'real', 'x', 1, 20.5)");
    // From stamp 10 with a limit of 2, the two rows stamped 10 come in rowid order. last holds the
    // stamp and rowid of the second row.
    auto first = source->rows_since("categories", {"id"}, 10, 2, std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rows, (std::vector<BackupRow>{{"early-2"}, {"early-3"}}));
    EXPECT_EQ(first->last, (BackupPagePosition{std::int64_t{10}, 3}));

    std::vector<std::string> order;
    std::optional<BackupPagePosition> after = first->last;
    for (;;) {
        auto page = source->rows_since("categories", {"id"}, 10, 1, after);
        ASSERT_TRUE(page) << page.error().debug_string();
        if (page->rows.empty()) break;
        order.push_back(std::get<std::string>(page->rows[0][0]));
        after = page->last;
    }
    // A real compares among the numbers and a text after them, as in the table's own order.
    EXPECT_EQ(order, (std::vector<std::string>{"middle", "real", "late", "text"}));
    EXPECT_EQ(after, (BackupPagePosition{std::string("ayer"), 5}));

    // The text stamp sorts after every number, so a since of 31 still returns it.
    EXPECT_EQ(rows({"id"}, 31), (std::vector<BackupRow>{{"text"}}));
    EXPECT_EQ(source->rows_since("categories", {}, 0, 200, std::nullopt).error().kind(),
              AppError::Kind::Internal);
}

TEST_F(SqliteBackupSourceTest, ColumnNamesFromTheFileAreQuotedAndControlCharactersRefused) {
    // The column name contains double quotes, which the source must double inside its own quoting.
    raw.exec("ALTER TABLE categories ADD COLUMN \"say \"\"hi\"\"\" TEXT");
    raw.exec(
        "INSERT INTO categories (id, name, created_at, updated_at, \"say \"\"hi\"\"\") VALUES ('a', 'x', 1, "
        "1, 'ok')");
    const auto columns = source->table_columns("categories");
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->back(), "say \"hi\"");
    EXPECT_EQ(rows({"id", "say \"hi\""}), (std::vector<BackupRow>{{"a", "ok"}}));

    // A newline in any column name makes table_columns refuse the whole table.
    raw.exec("ALTER TABLE categories ADD COLUMN \"two\nlines\" TEXT");
    EXPECT_EQ(source->table_columns("categories").error(),
              AppError::internal("La tabla categories tiene una columna con un nombre no válido."));
}

}  // namespace
}  // namespace tarvel
