/*
 * Tests the row-reading helpers against a real test database. The fixture prepares a statement
 * with bound parameters and reads its rows through read_pair, which takes text, optional text, a
 * 64-bit integer and a flag in column order. One test checks binding order, reading several rows
 * and an empty result; the other checks that a bad value fails the whole read as an internal
 * error.
 */
#include "infrastructure/sqlite/row_reader.hpp"

#include <gtest/gtest.h>

#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

struct Pair {
    std::string text;
    std::optional<std::string> note;
    std::int64_t number = 0;
    bool flag = false;

    bool operator==(const Pair&) const = default;
};

// Columns are taken in call order, so each SELECT must list text, note, number, flag in that
// order; TRY returns the first failure.
Result<Pair> read_pair(RowReader& row) {
    Pair pair;
    pair.text = TRY(row.text());
    pair.note = TRY(row.optional_text());
    pair.number = TRY(row.int64());
    pair.flag = TRY(row.flag());
    return pair;
}

class RowReaderTest : public ::testing::Test {
  protected:
    Result<std::vector<Pair>> rows(std::string_view sql, std::initializer_list<SqlParameter> parameters) {
        auto connection = database->lock();
        auto statement = TRY(prepare_bound(connection, sql, parameters));
        return read_rows(statement, read_pair);
    }

    TempDir folder;
    std::shared_ptr<LocalDatabase> database = testing::open_or_fail(folder.path());
};

TEST_F(RowReaderTest, BindsInOrderAndReadsEveryRowColumnByColumn) {
    // ?2 is 5, so the first row reads number 5 and flag 5 - 5 = 0, which is false; the second
    // reads 6 and flag 0.
    const auto read = rows("SELECT ?1, NULL, ?2, ?2 - 5 UNION ALL SELECT ?1 || '!', 'nota', ?2 + 1, 0",
                           {std::string_view("Pan"), std::int64_t{5}});
    ASSERT_TRUE(read) << read.error().debug_string();
    EXPECT_EQ(*read, (std::vector<Pair>{{"Pan", std::nullopt, 5, false}, {"Pan!", "nota", 6, false}}));
    // WHERE 0 returns no rows, which reads as an empty vector, not an error.
    EXPECT_EQ(rows("SELECT 'a', NULL, 1, 1 WHERE 0", {}).value(), std::vector<Pair>{});
}

TEST_F(RowReaderTest, AFailingRowFailsTheWholeReadAndASingleRowMustBeThere) {
    struct Case {
        std::string_view name;
        std::string_view sql;
    };
    // The first case fails only on its second row, so an earlier good row does not save the read.
    const Case cases[] = {
        {"text that is not UTF-8",
         "SELECT 'ok', NULL, 1, 1 UNION ALL SELECT CAST(X'C3' AS TEXT), NULL, 2, 0"},
        {"optional text that is not UTF-8", "SELECT 'ok', CAST(X'FF' AS TEXT), 1, 1"},
        {"a real where an integer is read", "SELECT 'ok', NULL, 1.5, 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = rows(c.sql, {});
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind(), AppError::Kind::Internal);
    }

    auto connection = database->lock();
    auto none = prepare_bound(connection, "SELECT 'a', NULL, 1, 1 WHERE 0", {}).value();
    EXPECT_EQ(read_single_row(none, read_pair).error(), AppError::internal("la consulta no devolvió filas"));
}

}  // namespace
}  // namespace tarvel
