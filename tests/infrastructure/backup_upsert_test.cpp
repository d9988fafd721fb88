// The cloud copy's statements and value conversions, and the business filter, without a server.
#include "infrastructure/postgres/backup_upsert.hpp"

#include <gtest/gtest.h>

#include "infrastructure/postgres/postgres_backup_target.hpp"

namespace tarvel {
namespace {

// The six columns of the categories tests, matched position by position with kCategoryKinds.
const std::vector<std::string> kCategoryColumns = {"id",         "business_id", "name",
                                                   "created_at", "updated_at",  "deleted_at"};
const std::vector<CloudColumnKind> kCategoryKinds = {CloudColumnKind::Text,    CloudColumnKind::Text,
                                                     CloudColumnKind::Text,    CloudColumnKind::Integer,
                                                     CloudColumnKind::Integer, CloudColumnKind::Integer};

// A row whose six values line up with kCategoryColumns, with a null deleted_at.
BackupRow category(const std::string& id) {
    return {id, "biz-1", "Bebidas", 1, 2, nullptr};
}

// Two rows of six values give placeholders $1 to $12 in one VALUES list. The key column id is left
// out of SET, and the WHERE guard updates an existing row only when its business_id matches the
// incoming one, with IS NOT DISTINCT FROM treating two nulls as equal.
TEST(BackupUpsert, TwoCategoriesMakeOneStatementWithTheGuardAndTheKeyOutOfTheAssignments) {
    const std::vector<BackupRow> rows = {category("c1"), category("c2")};
    const auto statements =
        upsert_statements("categories", "id", kCategoryColumns, kCategoryKinds, rows, 200);
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_EQ(
        statements[0].text,
        R"(INSERT INTO "categories" ("id", "business_id", "name", "created_at", "updated_at", "deleted_at") )"
        R"(VALUES ($1, $2, $3, $4, $5, $6), ($7, $8, $9, $10, $11, $12) ON CONFLICT ("id") DO UPDATE SET )"
        R"("business_id" = EXCLUDED."business_id", "name" = EXCLUDED."name", )"
        R"("created_at" = EXCLUDED."created_at", "updated_at" = EXCLUDED."updated_at", )"
        R"("deleted_at" = EXCLUDED."deleted_at" )"
        R"(WHERE "categories".business_id IS NOT DISTINCT FROM EXCLUDED.business_id RETURNING "id"::text)");
    // The parameters are the rows flattened in order; integers stay int64 and null stays nullptr.
    EXPECT_EQ(
        statements[0].parameters,
        (std::vector<CloudParameter>{"c1", "biz-1", "Bebidas", std::int64_t{1}, std::int64_t{2}, nullptr,
                                     "c2", "biz-1", "Bebidas", std::int64_t{1}, std::int64_t{2}, nullptr}));
}

// Identifiers are wrapped in double quotes with each inner quote doubled. With no business_id
// column, the statement has no WHERE guard and, as shown, no RETURNING clause.
TEST(BackupUpsert, NamesAreQuotedWithInnerQuotesDoubledAndATableWithoutBusinessHasNoGuard) {
    // A row of two values: the text key and an integer.
    const std::vector<BackupRow> rows = {{"t1", 5}};
    const auto statements = upsert_statements("odd\"table", "terminal_id", {"terminal_id", "say \"hi\""},
                                              {CloudColumnKind::Text, CloudColumnKind::Integer}, rows, 200);
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_EQ(statements[0].text,
              R"(INSERT INTO "odd""table" ("terminal_id", "say ""hi""") VALUES ($1, $2) )"
              R"(ON CONFLICT ("terminal_id") DO UPDATE SET "say ""hi""" = EXCLUDED."say ""hi""")");
}

// With a limit of 200 rows per statement, 201 rows split into 200 and 1. The first statement has
// 200 × 6 = 1200 parameters ending at $1200, and the second restarts its numbering at $1 with the
// row c200.
TEST(BackupUpsert, Rows201MakeTwoStatementsEachNumberedFromOne) {
    std::vector<BackupRow> rows;
    for (int i = 0; i < 201; ++i) rows.push_back(category("c" + std::to_string(i)));
    const auto statements =
        upsert_statements("categories", "id", kCategoryColumns, kCategoryKinds, rows, 200);
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[0].parameters.size(), 1200u);
    EXPECT_NE(statements[0].text.find("($1195, $1196, $1197, $1198, $1199, $1200) ON CONFLICT"),
              std::string::npos);
    EXPECT_EQ(statements[1].parameters.size(), 6u);
    EXPECT_NE(statements[1].text.find("VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT"), std::string::npos);
    EXPECT_EQ(statements[1].parameters[0], CloudParameter{"c200"});
}

TEST(BackupUpsert, ValuesAreConvertedForTheKindOfTheirCloudColumn) {
    using Kind = CloudColumnKind;
    struct Case {
        Kind kind;
        BackupValue value;
        CloudParameter parameter;
    };
    // Integer columns take int64 values as they are, and parse text only when it is a whole
    // decimal number with at most one sign that fits int64. Anything else, including surrounding
    // spaces, decimals, exponents, empty text and 2^63, becomes null. Boolean columns take only
    // int64 values, with any nonzero value meaning true, and do not parse text. Text columns print
    // integers in decimal and pass text through unchanged.
    const Case cases[] = {
        {Kind::Integer, std::int64_t{-5}, std::int64_t{-5}},
        {Kind::Integer, "42", std::int64_t{42}},
        {Kind::Integer, "+7", std::int64_t{7}},
        {Kind::Integer, "-0", std::int64_t{0}},
        {Kind::Integer, "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {Kind::Integer, "9223372036854775808", nullptr},
        {Kind::Integer, " 4", nullptr},
        {Kind::Integer, "4 ", nullptr},
        {Kind::Integer, "1.0", nullptr},
        {Kind::Integer, "1e3", nullptr},
        {Kind::Integer, "1.000", nullptr},
        {Kind::Integer, "", nullptr},
        {Kind::Integer, "-", nullptr},
        {Kind::Integer, "+-5", nullptr},
        {Kind::Integer, nullptr, nullptr},
        {Kind::Boolean, std::int64_t{0}, false},
        {Kind::Boolean, std::int64_t{1}, true},
        {Kind::Boolean, std::int64_t{2}, true},
        {Kind::Boolean, std::int64_t{-1}, true},
        {Kind::Boolean, "true", nullptr},
        {Kind::Boolean, "1", nullptr},
        {Kind::Boolean, nullptr, nullptr},
        {Kind::Text, std::int64_t{-42}, "-42"},
        {Kind::Text, "ñandú \"x\"", "ñandú \"x\""},
        {Kind::Text, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.value));
        EXPECT_EQ(cloud_parameter(c.kind, c.value), c.parameter);
    }
    // cloud_parameter_text gives the text form of a parameter; null has no text form.
    EXPECT_EQ(cloud_parameter_text(true), "true");
    EXPECT_EQ(cloud_parameter_text(std::int64_t{-3}), "-3");
    EXPECT_EQ(cloud_parameter_text(nullptr), std::nullopt);
}

// Only the exact lower-case names boolean, bigint, integer and smallint select a specific kind;
// any other name, upper-case BIGINT included, is treated as text.
TEST(BackupUpsert, TheServersDataTypeDecidesTheKind) {
    EXPECT_EQ(cloud_column_kind("boolean"), CloudColumnKind::Boolean);
    for (const char* type : {"bigint", "integer", "smallint"})
        EXPECT_EQ(cloud_column_kind(type), CloudColumnKind::Integer);
    for (const char* type : {"text", "BIGINT", "numeric", "timestamp with time zone"}) {
        EXPECT_EQ(cloud_column_kind(type), CloudColumnKind::Text) << type;
    }
}

TEST(BackupUpsert, APageWithNoRowOfThisBusinessIsDoneWithoutTheServer) {
    // Nothing listens there: any attempt to connect would fail the call.
    auto database = CloudDatabase::create("postgresql://pos@127.0.0.1:1/pos?sslmode=disable", std::nullopt);
    ASSERT_TRUE(database);
    PostgresBackupTarget target(*database);
    // Rows of another business, rows with a null business and rows with a non-text business are
    // all skipped, so none of them reaches the server and the count is 0.
    const std::vector<BackupRow> rows = {{"c1", "biz-2", "x", 1, 1, nullptr},
                                         {"c2", nullptr, "x", 1, 1, nullptr},
                                         {"c3", 5, "x", 1, 1, nullptr}};
    EXPECT_EQ(target.upload_rows("categories", "id", kCategoryColumns, rows, "biz-1"), 0u);
    // An empty page also uploads nothing and needs no connection.
    EXPECT_EQ(target.upload_rows("categories", "id", kCategoryColumns, {}, "biz-1"), 0u);
    // A row with 2 values instead of 6 is reported with Table scope, not as a connection failure.
    const auto short_row = target.upload_rows("categories", "id", kCategoryColumns, {{"c1", "biz-1"}}, "biz-1");
    ASSERT_FALSE(short_row);
    EXPECT_EQ(short_row.error().error, AppError::internal("una fila de categories no tiene 6 valores"));
    EXPECT_EQ(short_row.error().scope, BackupUploadFailure::Scope::Table);

    // A row of this business needs the server, which is not there: that concerns every table.
    const auto unreachable =
        target.upload_rows("categories", "id", kCategoryColumns, {{"c1", "biz-1", "x", 1, 1, nullptr}}, "biz-1");
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().error.kind(), AppError::Kind::Internal);
    EXPECT_EQ(unreachable.error().scope, BackupUploadFailure::Scope::Cloud);
}

}  // namespace
}  // namespace tarvel
