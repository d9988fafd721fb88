#include <gtest/gtest.h>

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
    EXPECT_EQ(row->column_bool(0), true);
    EXPECT_EQ(row->column_text(1), "siete");
    EXPECT_EQ(row->column_optional_int64(2), std::nullopt);
    EXPECT_EQ(row->column_optional_text(2), std::nullopt);
    EXPECT_EQ(row->column_optional_int64(0), 7);

    struct Case {
        std::string_view name;
        Result<std::string> read;
    };
    const auto as_text = [](auto result) -> Result<std::string> {
        if (!result) return std::unexpected(result.error());
        return "read";
    };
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
    EXPECT_EQ(prepared.error(), AppError::internal("no such table: no_such_table"));
}

TEST(Transaction, RollsBackWhenLeftUncommittedAndKeepsWhatWasCommitted) {
    TempDir folder;
    auto database = testing::open_or_fail(folder.path());
    ASSERT_TRUE(database);
    auto connection = database->lock();
    {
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
            auto undone = database->lock().begin();
            ASSERT_TRUE(undone && insert("undone"));
        }
        {
            auto kept = database->lock().begin();
            ASSERT_TRUE(kept && insert("kept"));
            ASSERT_TRUE(kept->commit());
        }
        EXPECT_EQ(testing::RawDatabase(folder.path()).value("SELECT count(*) FROM terminal"), "0");
        ASSERT_TRUE(outer->commit());
    }
    EXPECT_EQ(testing::RawDatabase(folder.path()).value("SELECT group_concat(terminal_id) FROM terminal"),
              "kept,outer");

    auto connection = database->lock();
    {
        auto outer = connection.begin();
        auto nested = connection.begin();
        ASSERT_TRUE(insert("gone") && nested->commit());
    }
    EXPECT_EQ(testing::RawDatabase(folder.path()).value("SELECT count(*) FROM terminal"), "2");
}

}  // namespace
}  // namespace tarvel
