/*
 * Opens a fresh SQLite database in a temporary folder, seeds rows that link to each other, and
 * then hands each case's SQL to the schema to see whether its constraints refuse it. The cases run
 * one after another on the same seeded rows. Each runs inside a transaction that is never
 * committed, so no case's writes reach the next. A refusal must come back as an Internal error,
 * and a separate test checks a cascading delete and a column default.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

// What the schema itself refuses, so that no repository bug can store it.
class LocalSchemaConstraints : public ::testing::Test {
protected:
    // Each TEST_F gets its own fixture, so every test starts from a new folder and a new database.
    void SetUp() override {
        database_ = testing::open_or_fail(folder_.path());
        ASSERT_TRUE(database_);
        // This lock is released when connection goes out of scope at the end of SetUp, before
        // try_statements locks again.
        auto connection = database_->lock();
        // The seed supplies what the cases refer to: user 1 named Ana, session h1, tax category
        // TX, product P1 with sku SKU1 and barcode 770, open cash session C1 on terminal T1, sale
        // S1 numbered A-1 with line L1 and void V1, and customer K1.
        ASSERT_TRUE(connection.execute(R"sql(
            INSERT INTO users (id, username, display_name, role, password_hash) VALUES (1, 'Ana', 'Ana', 'admin', '');
            INSERT INTO sessions (user_id, token_hash, expires_at) VALUES (1, 'h1', 9);
            INSERT INTO tax_categories VALUES ('TX', NULL, 'IVA', 1900, 1, 1, NULL);
            INSERT INTO products (id, sku, name, search_text, unit, price, cost, tax_category_id, track_stock,
                                  min_stock_milli, active, created_at, updated_at)
                VALUES ('P1', 'SKU1', 'p', 'p', 'und', 1, 1, 'TX', 1, 0, 1, 1, 1);
            INSERT INTO product_barcodes VALUES ('BC1', NULL, 'P1', '770', 1, 1, NULL);
            INSERT INTO cash_sessions (id, terminal_id, opened_by, opened_at, opening_float, created_at, updated_at)
                VALUES ('C1', 'T1', 1, 1, 0, 1, 1);
            INSERT INTO sales (id, terminal_id, cash_session_id, series, number, receipt_no, user_id, gross,
                               discount_total, tax_total, total, paid, change_given, created_at, updated_at)
                VALUES ('S1', 'T1', 'C1', 'A', 1, 'A-1', 1, 5, 0, 0, 5, 5, 0, 1, 1);
            INSERT INTO sale_lines VALUES ('L1', NULL, 'S1', 1, 'P1', NULL, 'p', 'und', 1000, 5, 1, 5, 0, 5, 0, 5, 0, 1, 1);
            INSERT INTO sale_voids VALUES ('V1', NULL, 'S1', 'r', 1, 0, 1, 1);
            INSERT INTO customers VALUES ('K1', NULL, 'Luis', NULL, NULL, NULL, NULL, 1, 1, 1);
        )sql"));
    }

    // Runs the statements in a transaction that is always rolled back, so cases do not see each other.
    Result<void> try_statements(std::string_view sql) {
        auto connection = database_->lock();
        // If the transaction cannot begin, TRY returns that error and the case counts as refused.
        auto transaction = TRY(connection.begin());
        return connection.execute(sql);
    }

    TempDir folder_;
    std::shared_ptr<LocalDatabase> database_;
};

TEST_F(LocalSchemaConstraints, RefusesWhatTheSchemaForbidsAndStoresWhatItAllows) {
    // sku_and_unit is pasted into the VALUES list as raw SQL. It carries both the sku (quoted or
    // NULL) and the unit, matching the column order id, sku, unit.
    constexpr auto product = [](std::string_view id, std::string_view sku_and_unit) {
        return "INSERT INTO products (id, sku, unit, name, search_text, price, cost, tax_category_id, track_stock,"
               " min_stock_milli, active, created_at, updated_at) VALUES ('" +
               std::string(id) + "', " + std::string(sku_and_unit) + ", 'p', 'p', 1, 1, 'TX', 1, 0, 1, 1, 1)";
    };
    struct Case {
        std::string_view name;
        std::string sql;
        bool refused;
    };
    // Cases come in pairs around a rule. Uniqueness on username ignores letter case against the
    // seeded Ana, while NULL google_sub or sku values may repeat. A barcode may repeat a live one
    // when the new row is marked deleted. Only one cash session per terminal may lack closed_at. A
    // sale cannot be deleted while it has lines, so the void is deleted first to leave the lines
    // as the only obstacle. backup_runs takes id 1 but not 2.
    const Case cases[] = {
        {"user role outside the list", "INSERT INTO users (username, display_name, role, password_hash) VALUES ('b', 'B', 'owner', '')", true},
        {"super_admin role", "INSERT INTO users (username, display_name, role, password_hash) VALUES ('b', 'B', 'super_admin', '')", false},
        {"user name differing only in case", "INSERT INTO users (username, display_name, role, password_hash) VALUES ('ANA', 'A', 'cashier', '')", true},
        {"same google subject twice",
         "UPDATE users SET google_sub = 'g' WHERE id = 1; INSERT INTO users (username, display_name, role, password_hash, google_sub) VALUES ('b', 'B', 'cashier', '', 'g')", true},
        {"several users without google subject", "INSERT INTO users (username, display_name, role, password_hash) VALUES ('b', 'B', 'cashier', '')", false},
        {"session of a missing user", "INSERT INTO sessions (user_id, token_hash, expires_at) VALUES (99, 'h2', 9)", true},
        {"unknown paper", "INSERT INTO terminal_settings VALUES ('T1', NULL, 'a4', 'A', 1, 1, 1, NULL)", true},
        {"auto_print other than 0 or 1", "INSERT INTO terminal_settings VALUES ('T1', NULL, 'pdf', 'A', 2, 1, 1, NULL)", true},
        {"business tax switch 2", "INSERT INTO businesses VALUES ('B', 'n', 't', 'a', 'p', 'f', 2, 1, 1, 1)", true},
        {"business active 2", "INSERT INTO businesses VALUES ('B', 'n', 't', 'a', 'p', 'f', 1, 2, 1, 1)", true},
        {"unit outside the list", product("P2", "NULL, 'caja'"), true},
        {"same sku twice", product("P2", "'SKU1', 'kg'"), true},
        {"two products without sku", product("P2", "NULL, 'kg'") + ";" + product("P3", "NULL, 'ml'"), false},
        {"product of a missing tax category",
         "INSERT INTO products (id, name, search_text, unit, price, cost, tax_category_id, track_stock, min_stock_milli, active, created_at, updated_at) VALUES ('P2', 'p', 'p', 'und', 1, 1, 'NO', 1, 0, 1, 1, 1)", true},
        {"tax rate above 10000", "INSERT INTO tax_categories VALUES ('T2', NULL, 'x', 10001, 1, 1, NULL)", true},
        {"live barcode repeated", "INSERT INTO product_barcodes VALUES ('BC2', NULL, 'P1', '770', 1, 1, NULL)", true},
        {"deleted barcode repeating a live one", "INSERT INTO product_barcodes VALUES ('BC2', NULL, 'P1', '770', 1, 1, 5)", false},
        {"second open cash session of a terminal",
         "INSERT INTO cash_sessions (id, terminal_id, opened_by, opened_at, opening_float, created_at, updated_at) VALUES ('C2', 'T1', 1, 1, 0, 1, 1)", true},
        {"new session once the first is closed",
         "UPDATE cash_sessions SET closed_at = 2 WHERE id = 'C1'; INSERT INTO cash_sessions (id, terminal_id, opened_by, opened_at, opening_float, created_at, updated_at) VALUES ('C2', 'T1', 1, 1, 0, 1, 1)", false},
        {"same receipt number twice",
         "INSERT INTO sales (id, terminal_id, cash_session_id, series, number, receipt_no, user_id, gross, discount_total, tax_total, total, paid, change_given, created_at, updated_at) VALUES ('S2', 'T1', 'C1', 'A', 1, 'A-1', 1, 5, 0, 0, 5, 5, 0, 1, 1)", true},
        {"sale total 0",
         "INSERT INTO sales (id, terminal_id, cash_session_id, series, number, receipt_no, user_id, gross, discount_total, tax_total, total, paid, change_given, created_at, updated_at) VALUES ('S2', 'T1', 'C1', 'A', 2, 'A-2', 1, 0, 0, 0, 0, 0, 0, 1, 1)", true},
        {"sale of a missing customer", "UPDATE sales SET customer_id = 'NO' WHERE id = 'S1'", true},
        {"sale line quantity 0", "INSERT INTO sale_lines VALUES ('L2', NULL, 'S1', 2, 'P1', NULL, 'p', 'und', 0, 5, 1, 5, 0, 5, 0, 5, 0, 1, 1)", true},
        {"payment amount 0", "INSERT INTO sale_payments VALUES ('Y1', NULL, 'S1', 'cash', 0, 0, 0, NULL, 1, 1)", true},
        {"cash movement amount 0", "INSERT INTO cash_movements VALUES ('M1', NULL, 'C1', 'in', 0, 'r', 1, 1, 1)", true},
        {"second void of a sale", "INSERT INTO sale_voids VALUES ('V2', NULL, 'S1', 'r', 1, 0, 1, 1)", true},
        {"deleting a sale that has lines", "DELETE FROM sale_voids; DELETE FROM sales WHERE id = 'S1'", true},
        {"stock movement of 0", "INSERT INTO stock_movements VALUES ('SM', NULL, 'P1', 'adjust', 0, NULL, NULL, NULL, NULL, 1, 1)", true},
        {"negative stock movement", "INSERT INTO stock_movements VALUES ('SM', NULL, 'P1', 'adjust', -500, NULL, NULL, NULL, NULL, 1, 1)", false},
        {"credit entry of 0", "INSERT INTO credit_entries VALUES ('CE', NULL, 'K1', 'charge', 0, NULL, NULL, NULL, NULL, 1, 1, 1)", true},
        {"negative credit limit", "UPDATE customers SET credit_limit = -1", true},
        {"credit limit 0", "UPDATE customers SET credit_limit = 0", false},
        {"backup run with id 2", "INSERT INTO backup_runs (id) VALUES (2)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = try_statements(c.sql);
        // The streamed text shows the database's message when a case that should have been stored
        // is refused.
        EXPECT_EQ(!outcome.has_value(), c.refused) << (outcome ? "" : outcome.error().text());
        if (!outcome) {
            // A constraint breach is reported to callers as an Internal error rather than as a
            // validation error.
            EXPECT_EQ(outcome.error().kind(), AppError::Kind::Internal);
        }
    }
}

// Runs outside any transaction, which affects nothing else because no other case shares this
// fixture's database.
TEST_F(LocalSchemaConstraints, DeletingAUserDeletesItsSessionsAndBackupRunsDefaultToZeroRows) {
    auto connection = database_->lock();
    // Deleting user 1 must cascade to the seeded session. A backup_runs row given only its id must
    // default rows_uploaded to 0.
    ASSERT_TRUE(connection.execute("DELETE FROM users WHERE id = 1; INSERT INTO backup_runs (id) VALUES (1)"));
    auto sessions = connection.prepare("SELECT count(*) FROM sessions");
    // step's result is dereferenced to whether a row came back; the assertion needs both the
    // result and the row before the column is read.
    ASSERT_TRUE(sessions && *sessions->step());
    EXPECT_EQ(sessions->column_int64(0), 0);
    auto runs = connection.prepare("SELECT rows_uploaded FROM backup_runs");
    ASSERT_TRUE(runs && *runs->step());
    EXPECT_EQ(runs->column_int64(0), 0);
}

}  // namespace
}  // namespace tarvel
