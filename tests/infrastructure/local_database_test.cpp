/*
 * Tests how the local database is opened: creating a missing file with the whole schema, upgrading
 * a file left at any earlier version, which rows each step keeps or drops, leaving files at the
 * current version or above untouched, undoing a failing step, and refusing bad input. RawDatabase
 * prepares a file in a chosen state and is dropped before the database opens it, then a fresh
 * RawDatabase inspects the result. expect_final_schema reads the stored CREATE texts from
 * sqlite_master, splits each table's text into column definitions with column_definitions and
 * collapse_blanks, and compares them with FINAL_TABLES and FINAL_INDEXES.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/local_migrations.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

using testing::open_or_fail;
using testing::RawDatabase;

// Every table after the last step, each column with its exact definition, in table order.
const std::map<std::string, std::vector<std::string>> FINAL_TABLES = {
    {"users",
     {
         "id INTEGER PRIMARY KEY AUTOINCREMENT",
         "business_id TEXT",
         "username TEXT NOT NULL UNIQUE COLLATE NOCASE",
         "display_name TEXT NOT NULL",
         "role TEXT NOT NULL CHECK (role IN ('super_admin', 'admin', 'cashier'))",
         "password_hash TEXT NOT NULL",
         "active INTEGER NOT NULL DEFAULT 1",
         "must_change_password INTEGER NOT NULL DEFAULT 0",
         "created_at INTEGER NOT NULL DEFAULT (unixepoch())",
         "google_sub TEXT",
     }},
    {"sessions",
     {
         "id INTEGER PRIMARY KEY AUTOINCREMENT",
         "user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE",
         "token_hash TEXT NOT NULL UNIQUE",
         "expires_at INTEGER NOT NULL",
     }},
    {"terminal",
     {
         "terminal_id TEXT PRIMARY KEY",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
         "business_id TEXT",
     }},
    {"businesses",
     {
         "id TEXT PRIMARY KEY",
         "name TEXT NOT NULL",
         "tax_id TEXT NOT NULL",
         "address TEXT NOT NULL",
         "phone TEXT NOT NULL",
         "receipt_footer TEXT NOT NULL",
         "tax_enabled INTEGER NOT NULL CHECK (tax_enabled IN (0, 1))",
         "active INTEGER NOT NULL CHECK (active IN (0, 1))",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
     }},
    {"terminal_settings",
     {
         "terminal_id TEXT PRIMARY KEY",
         "business_id TEXT",
         "paper TEXT NOT NULL CHECK (paper IN ('thermal58', 'thermal80', 'pdf'))",
         "series TEXT NOT NULL",
         "auto_print INTEGER NOT NULL CHECK (auto_print IN (0, 1))",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
         "printer_name TEXT",
     }},
    {"audit_log",
     {
         "id TEXT PRIMARY KEY",
         "terminal_id TEXT NOT NULL",
         "user_id INTEGER",
         "action TEXT NOT NULL",
         "entity TEXT NOT NULL",
         "entity_id TEXT",
         "detail TEXT",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
         "business_id TEXT",
     }},
    {"tax_categories",
     {
         "id TEXT PRIMARY KEY",
         "business_id TEXT",
         "name TEXT NOT NULL",
         "rate_bp INTEGER NOT NULL CHECK (rate_bp BETWEEN 0 AND 10000)",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
         "deleted_at INTEGER",
     }},
    {"categories",
     {
         "id TEXT PRIMARY KEY",
         "business_id TEXT",
         "name TEXT NOT NULL",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
         "deleted_at INTEGER",
     }},
    {"products",
     {
         "id TEXT PRIMARY KEY",
         "business_id TEXT",
         "sku TEXT",
         "name TEXT NOT NULL",
         "search_text TEXT NOT NULL",
         "unit TEXT NOT NULL CHECK (unit IN ('und', 'kg', 'g', 'lb', 'l', 'ml'))",
         "category_id TEXT REFERENCES categories(id)",
         "price INTEGER NOT NULL CHECK (price >= 0)",
         "cost INTEGER NOT NULL CHECK (cost >= 0)",
         "tax_category_id TEXT NOT NULL REFERENCES tax_categories(id)",
         "track_stock INTEGER NOT NULL CHECK (track_stock IN (0, 1))",
         "min_stock_milli INTEGER NOT NULL CHECK (min_stock_milli >= 0)",
         "active INTEGER NOT NULL CHECK (active IN (0, 1))",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
     }},
    {"product_barcodes",
     {
         "id TEXT PRIMARY KEY",
         "business_id TEXT",
         "product_id TEXT NOT NULL REFERENCES products(id)",
         "barcode TEXT NOT NULL",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
         "deleted_at INTEGER",
     }},
    {"cash_sessions",
     {
         "id TEXT PRIMARY KEY",
         "business_id TEXT",
         "terminal_id TEXT NOT NULL",
         "opened_by INTEGER NOT NULL",
         "opened_at INTEGER NOT NULL",
         "opening_float INTEGER NOT NULL CHECK (opening_float >= 0)",
         "closed_by INTEGER",
         "closed_at INTEGER",
         "expected_cash INTEGER",
         "counted_cash INTEGER",
         "difference INTEGER",
         "notes TEXT",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
     }},
    {"cash_movements",
     {
         "id TEXT PRIMARY KEY",
         "business_id TEXT",
         "session_id TEXT NOT NULL REFERENCES cash_sessions(id)",
         "kind TEXT NOT NULL",
         "amount INTEGER NOT NULL CHECK (amount > 0)",
         "reason TEXT NOT NULL",
         "user_id INTEGER NOT NULL",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
     }},
    {"receipt_counters",
     {
         "id TEXT PRIMARY KEY",
         "business_id TEXT",
         "terminal_id TEXT NOT NULL",
         "series TEXT NOT NULL",
         "last_number INTEGER NOT NULL",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
     }},
    {"sales",
     {
         "id TEXT PRIMARY KEY",
         "business_id TEXT",
         "terminal_id TEXT NOT NULL",
         "cash_session_id TEXT NOT NULL REFERENCES cash_sessions(id)",
         "series TEXT NOT NULL",
         "number INTEGER NOT NULL",
         "receipt_no TEXT NOT NULL",
         "user_id INTEGER NOT NULL",
         "gross INTEGER NOT NULL",
         "discount_total INTEGER NOT NULL",
         "tax_total INTEGER NOT NULL",
         "total INTEGER NOT NULL CHECK (total > 0)",
         "paid INTEGER NOT NULL",
         "change_given INTEGER NOT NULL",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
         "customer_id TEXT REFERENCES customers(id)",
     }},
    {"sale_lines",
     {
         "id TEXT PRIMARY KEY",
         "business_id TEXT",
         "sale_id TEXT NOT NULL REFERENCES sales(id)",
         "line_no INTEGER NOT NULL",
         "product_id TEXT NOT NULL",
         "sku TEXT",
         "name TEXT NOT NULL",
         "unit TEXT NOT NULL",
         "quantity_milli INTEGER NOT NULL CHECK (quantity_milli > 0)",
         "unit_price INTEGER NOT NULL CHECK (unit_price >= 0)",
         "unit_cost INTEGER NOT NULL CHECK (unit_cost >= 0)",
         "gross INTEGER NOT NULL",
         "discount INTEGER NOT NULL CHECK (discount >= 0)",
         "total INTEGER NOT NULL",
         "tax_rate_bp INTEGER NOT NULL",
         "tax_base INTEGER NOT NULL",
         "tax_amount INTEGER NOT NULL",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
     }},
    {"sale_payments",
     {
         "id TEXT PRIMARY KEY",
         "business_id TEXT",
         "sale_id TEXT NOT NULL REFERENCES sales(id)",
         "method TEXT NOT NULL",
         "amount INTEGER NOT NULL CHECK (amount > 0)",
         "tendered INTEGER NOT NULL",
         "change_given INTEGER NOT NULL",
         "reference TEXT",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
     }},
    {"sale_voids",
     {
         "id TEXT PRIMARY KEY",
         "business_id TEXT",
         "sale_id TEXT NOT NULL UNIQUE REFERENCES sales(id)",
         "reason TEXT NOT NULL",
         "user_id INTEGER NOT NULL",
         "cash_refund INTEGER NOT NULL CHECK (cash_refund >= 0)",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
     }},
    {"stock_movements",
     {
         "id TEXT PRIMARY KEY",
         "business_id TEXT",
         "product_id TEXT NOT NULL REFERENCES products(id)",
         "kind TEXT NOT NULL",
         "quantity_milli INTEGER NOT NULL CHECK (quantity_milli <> 0)",
         "reason TEXT",
         "ref_type TEXT",
         "ref_id TEXT",
         "user_id INTEGER",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
     }},
    {"suppliers",
     {
         "id TEXT PRIMARY KEY",
         "business_id TEXT",
         "name TEXT NOT NULL",
         "phone TEXT",
         "tax_id TEXT",
         "notes TEXT",
         "active INTEGER NOT NULL CHECK (active IN (0, 1))",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
     }},
    {"purchases",
     {
         "id TEXT PRIMARY KEY",
         "business_id TEXT",
         "supplier_id TEXT REFERENCES suppliers(id)",
         "user_id INTEGER NOT NULL",
         "reference TEXT",
         "notes TEXT",
         "total INTEGER NOT NULL CHECK (total >= 0)",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
     }},
    {"purchase_lines",
     {
         "id TEXT PRIMARY KEY",
         "business_id TEXT",
         "purchase_id TEXT NOT NULL REFERENCES purchases(id)",
         "line_no INTEGER NOT NULL",
         "product_id TEXT NOT NULL",
         "name TEXT NOT NULL",
         "quantity_milli INTEGER NOT NULL CHECK (quantity_milli > 0)",
         "unit_cost INTEGER NOT NULL CHECK (unit_cost >= 0)",
         "total INTEGER NOT NULL CHECK (total >= 0)",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
     }},
    {"customers",
     {
         "id TEXT PRIMARY KEY",
         "business_id TEXT",
         "name TEXT NOT NULL",
         "document TEXT",
         "phone TEXT",
         "credit_limit INTEGER CHECK (credit_limit IS NULL OR credit_limit >= 0)",
         "notes TEXT",
         "active INTEGER NOT NULL CHECK (active IN (0, 1))",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
     }},
    {"credit_entries",
     {
         "id TEXT PRIMARY KEY",
         "business_id TEXT",
         "customer_id TEXT NOT NULL REFERENCES customers(id)",
         "kind TEXT NOT NULL",
         "amount INTEGER NOT NULL CHECK (amount <> 0)",
         "sale_id TEXT",
         "cash_session_id TEXT",
         "method TEXT",
         "reference TEXT",
         "user_id INTEGER NOT NULL",
         "created_at INTEGER NOT NULL",
         "updated_at INTEGER NOT NULL",
     }},
    {"backup_cursors",
     {
         "table_name TEXT PRIMARY KEY",
         "cursor_ms INTEGER NOT NULL",
     }},
    {"backup_runs",
     {
         "id INTEGER PRIMARY KEY CHECK (id = 1)",
         "last_attempt_ms INTEGER",
         "last_success_ms INTEGER",
         "last_error TEXT",
         "rows_uploaded INTEGER NOT NULL DEFAULT 0",
     }},
};

// Every index the schema defines, as sqlite_master stores its text; a set, so the order in which
// sqlite_master returns them does not matter, and the texts are compared exactly, without
// collapsing blanks.
const std::set<std::string> FINAL_INDEXES = {
    "CREATE INDEX idx_audit_log_created ON audit_log(created_at)",
    "CREATE INDEX idx_cash_movements_session ON cash_movements(session_id)",
    "CREATE INDEX idx_credit_entries_customer ON credit_entries(customer_id)",
    "CREATE INDEX idx_credit_entries_session ON credit_entries(cash_session_id)",
    "CREATE INDEX idx_customers_name ON customers(name)",
    "CREATE INDEX idx_product_barcodes_product ON product_barcodes(product_id)",
    "CREATE INDEX idx_products_search ON products(search_text)",
    "CREATE INDEX idx_purchase_lines_purchase ON purchase_lines(purchase_id)",
    "CREATE INDEX idx_sale_lines_sale ON sale_lines(sale_id)",
    "CREATE INDEX idx_sale_payments_sale ON sale_payments(sale_id)",
    "CREATE INDEX idx_sales_session ON sales(cash_session_id)",
    "CREATE INDEX idx_sessions_user ON sessions(user_id)",
    "CREATE INDEX idx_stock_movements_product ON stock_movements(product_id)",
    "CREATE INDEX idx_stock_movements_ref ON stock_movements(ref_type, ref_id)",
    "CREATE UNIQUE INDEX idx_cash_sessions_open ON cash_sessions(terminal_id) WHERE closed_at IS NULL",
    "CREATE UNIQUE INDEX idx_product_barcodes_code ON product_barcodes(barcode) WHERE deleted_at IS NULL",
    "CREATE UNIQUE INDEX idx_products_sku ON products(sku) WHERE sku IS NOT NULL",
    "CREATE UNIQUE INDEX idx_receipt_counters_series ON receipt_counters(terminal_id, series)",
    "CREATE UNIQUE INDEX idx_sales_receipt ON sales(terminal_id, series, number)",
    "CREATE UNIQUE INDEX idx_users_google_sub ON users(google_sub) WHERE google_sub IS NOT NULL",
};

// Turns each run of spaces, newlines and tabs into one space and drops blanks at both ends, so a
// definition spread over lines compares equal to its one-line form: "\n  id  INTEGER\n" becomes
// "id INTEGER". Carriage returns are not treated as blanks.
std::string collapse_blanks(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank) {
            // An empty output means the blank is leading and is skipped; a space already at the
            // end means the run is already marked, so "a \n\t b" gives "a b".
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            // Non-blank characters, quotes and parentheses included, are kept as they are.
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // No blank is left on either end: the loop skips leading ones and the while above removes the
    // single trailing space a run can leave.
    return out;
}

// The column definitions of a stored CREATE TABLE text (ALTER TABLE appends to it), split at the
// top-level commas.
std::vector<std::string> column_definitions(const std::string& create_sql) {
    // Each entry is one column definition, in the order the stored text lists them.
    std::vector<std::string> definitions;
    // The first '(' opens the column list and the last ')' closes it, so parentheses inside CHECK
    // and REFERENCES clauses fall between the two.
    const auto open = create_sql.find('(');
    const auto close = create_sql.rfind(')');
    std::string current;
    // Nesting depth inside the column list; a comma splits only at depth 0, so "CHECK (active IN
    // (0, 1))" stays whole because its comma is at depth 2, and "REFERENCES users(id)" never cuts
    // a definition.
    int depth = 0;
    for (auto i = open + 1; i < close; ++i) {
        const char c = create_sql[i];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        // At depth 0 the comma ends the current definition and is not copied into it; every other
        // character, parentheses included, goes into the current text.
        if (c == ',' && depth == 0) {
            definitions.push_back(collapse_blanks(current));
            current.clear();
        } else {
            current += c;
        }
    }
    // The last definition has no comma after it, so it is pushed once the closing parenthesis is
    // reached.
    definitions.push_back(collapse_blanks(current));
    return definitions;
}

// Checks the user version and that the set of tables, the columns of each, their order and their
// exact definitions all match FINAL_TABLES, then that the idx_ indexes match FINAL_INDEXES.
void expect_final_schema(RawDatabase& raw) {
    // 10 is the version the last step leaves; OpensAFileAtTheCurrentVersionOrAboveUnchanged uses
    // the same number as the current one.
    EXPECT_EQ(raw.user_version(), 10);
    std::map<std::string, std::vector<std::string>> tables;
    // Tables named sqlite_, such as sqlite_sequence that AUTOINCREMENT creates, are internal to
    // SQLite and are not part of the expected schema.
    for (const auto& name : raw.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
        // The name comes from sqlite_master itself and is looked up again to get the stored CREATE
        // TABLE text, which already holds any columns added later by ALTER TABLE.
        tables[name] = column_definitions(raw.value("SELECT sql FROM sqlite_master WHERE name = '" + name + "'"));
    }
    EXPECT_EQ(tables, FINAL_TABLES);
    // Only names starting with idx_ are read, which leaves out the automatic indexes SQLite makes
    // for UNIQUE and PRIMARY KEY columns.
    const auto indexes = raw.column("SELECT sql FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'");
    EXPECT_EQ(std::set<std::string>(indexes.begin(), indexes.end()), FINAL_INDEXES);
}

// A folder with no file gets pos.db with the final schema, the log in WAL mode and foreign keys
// enforced.
TEST(LocalDatabase, CreatesAMissingFileWithTheWholeSchemaInWalWithForeignKeys) {
    TempDir folder;
    auto database = open_or_fail(folder.path());
    ASSERT_TRUE(database);
    // The file is named pos.db inside the given folder.
    ASSERT_TRUE(std::filesystem::exists(folder / "pos.db"));

    RawDatabase raw(folder.path());
    expect_final_schema(raw);
    // WAL mode is kept in the file itself, so a separate raw connection reports it as well.
    EXPECT_EQ(raw.value("PRAGMA journal_mode"), "wal");

    // foreign_keys holds per connection, so it is read through the database's own connection
    // rather than the raw one.
    auto connection = database->lock();
    auto foreign_keys = connection.prepare("PRAGMA foreign_keys");
    ASSERT_TRUE(foreign_keys && *foreign_keys->step());
    EXPECT_EQ(foreign_keys->column_int64(0), 1);
}

// Every version from 0 up to one below LOCAL_SCHEMA_VERSION gets a fresh folder, so each run of
// the upgrade starts from exactly that version.
TEST(LocalDatabase, UpgradesAFileLeftAtAnyEarlierVersion) {
    for (int version = 0; version < LOCAL_SCHEMA_VERSION; ++version) {
        // Tags any failure with the starting version, since one test covers them all.
        SCOPED_TRACE("from version " + std::to_string(version));
        TempDir folder;
        {
            // The raw connection is closed at the end of this block, before the database opens the
            // same file.
            RawDatabase old(folder.path());
            old.migrate_to(version);
        }
        ASSERT_TRUE(open_or_fail(folder.path()));
        RawDatabase raw(folder.path());
        expect_final_schema(raw);
    }
}

// Going through step three empties users and sessions and replaces business_profile with the empty
// businesses and terminal_settings tables, while terminal and audit_log rows survive with the new
// business_id left NULL.
TEST(LocalDatabase, StepThreeDiscardsOldUsersButKeepsTerminalAndAuditRows) {
    TempDir folder;
    {
        RawDatabase old(folder.path());
        old.migrate_to(2);
        // Inserts name no columns elsewhere and give values by position, so they must match each
        // table's column count at version 2: three for terminal, nine for audit_log, eleven for
        // business_profile.
        old.exec("INSERT INTO users (username, display_name, role, password_hash) VALUES ('ana', 'Ana', 'admin', '')");
        old.exec("INSERT INTO sessions (user_id, token_hash, expires_at) VALUES (1, 'h', 9)");
        // business_profile is not among the final tables; its row is not carried into businesses,
        // which is checked to be empty.
        old.exec("INSERT INTO business_profile VALUES (1, 'N', 'T', 'A', 'P', 'F', 'A', 'pdf', 1, 1, 1)");
        old.exec("INSERT INTO terminal VALUES ('T1', 5, 6)");
        old.exec("INSERT INTO audit_log VALUES ('E1', 'T1', 1, 'sale.completed', 'sale', NULL, NULL, 7, 7)");
    }
    ASSERT_TRUE(open_or_fail(folder.path()));
    RawDatabase raw(folder.path());
    EXPECT_EQ(raw.value("SELECT count(*) FROM users"), "0");
    EXPECT_EQ(raw.value("SELECT count(*) FROM sessions"), "0");
    EXPECT_EQ(raw.value("SELECT count(*) FROM businesses"), "0");
    EXPECT_EQ(raw.value("SELECT count(*) FROM terminal_settings"), "0");
    // ifnull turns the NULL business_id into the text "none", so one string shows both the kept
    // values and the empty new column.
    EXPECT_EQ(raw.value("SELECT terminal_id || ',' || created_at || ',' || ifnull(business_id, 'none') FROM terminal"),
              "T1,5,none");
    EXPECT_EQ(raw.value("SELECT id || ',' || action || ',' || ifnull(business_id, 'none') FROM audit_log"),
              "E1,sale.completed,none");
}

// Rows written at version 5 survive the later steps, and the columns those steps add
// (printer_name, google_sub, customer_id) come out NULL.
TEST(LocalDatabase, LaterStepsKeepEarlierRowsWithTheNewColumnsEmpty) {
    TempDir folder;
    {
        RawDatabase old(folder.path());
        old.migrate_to(5);
        // At version 5 terminal already has business_id as its fourth column.
        old.exec("INSERT INTO terminal VALUES ('T1', 1, 1, 'B1')");
        old.exec("INSERT INTO terminal_settings VALUES ('T1', 'B1', 'pdf', 'B', 0, 1, 1)");
        old.exec("INSERT INTO users (username, display_name, role, password_hash) VALUES ('ana', 'Ana', 'admin', 'x')");
        old.exec("INSERT INTO tax_categories VALUES ('X', NULL, 'IVA', 1900, 1, 1, NULL)");
        old.exec("INSERT INTO products (id, name, search_text, unit, price, cost, tax_category_id, track_stock,"
                 " min_stock_milli, active, created_at, updated_at) VALUES ('P', 'p', 'p', 'und', 1, 1, 'X', 1, 0, 1, 1, 1)");
        old.exec("INSERT INTO cash_sessions (id, terminal_id, opened_by, opened_at, opening_float, created_at, updated_at)"
                 " VALUES ('C', 'T1', 1, 1, 0, 1, 1)");
        // Sixteen values by position: sales at version 5 has one column fewer than its final form,
        // whose seventeenth column, customer_id, a later step adds.
        old.exec("INSERT INTO sales VALUES ('S', NULL, 'T1', 'C', 'A', 1, 'A-1', 1, 5, 0, 0, 5, 5, 0, 1, 1)");
    }
    ASSERT_TRUE(open_or_fail(folder.path()));
    RawDatabase raw(folder.path());
    EXPECT_EQ(raw.value("SELECT paper || ',' || ifnull(printer_name, 'none') FROM terminal_settings"), "pdf,none");
    EXPECT_EQ(raw.value("SELECT username || ',' || ifnull(google_sub, 'none') FROM users"), "ana,none");
    // The receipt number shows the original sale row is kept, not rebuilt.
    EXPECT_EQ(raw.value("SELECT receipt_no || ',' || ifnull(customer_id, 'none') FROM sales"), "A-1,none");
}

// Version 10 is the current one; 11 and 250 stand for files from newer code. None of them may be
// upgraded or lowered.
TEST(LocalDatabase, OpensAFileAtTheCurrentVersionOrAboveUnchanged) {
    for (int version : {10, 11, 250}) {
        SCOPED_TRACE("version " + std::to_string(version));
        TempDir folder;
        {
            // A marker table instead of the real schema shows that no step ran.
            RawDatabase old(folder.path());
            // If any step ran, sqlite_master would hold its tables next to marker and the version
            // could change.
            old.exec("CREATE TABLE marker (x); PRAGMA user_version = " + std::to_string(version));
        }
        ASSERT_TRUE(open_or_fail(folder.path()));
        RawDatabase raw(folder.path());
        EXPECT_EQ(raw.user_version(), version);
        // The whole of sqlite_master must be exactly the one marker table, not merely contain it.
        EXPECT_EQ(raw.column("SELECT name FROM sqlite_master"), std::vector<std::string>{"marker"});
    }
}

// Step 4 fails on a table that already exists; the tables it had made before failing are gone too,
// the version stays at 3, and once the clash is removed the next open finishes all steps.
TEST(LocalDatabase, AFailingStepLeavesNoTraceAndResumesOnceFixed) {
    TempDir folder;
    {
        RawDatabase old(folder.path());
        old.migrate_to(3);
        // Step 4 creates two tables before it reaches this name.
        old.exec("CREATE TABLE products (x)");
    }
    // open_local_database is called directly so the failure and its error can be inspected.
    const auto failed = open_local_database(folder.path());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), AppError::Kind::Internal);
    // The text is SQLite's own error message for the clashing CREATE TABLE.
    EXPECT_EQ(failed.error().text(), "table products already exists");
    {
        RawDatabase raw(folder.path());
        // The version is still 3, so the next open starts again at step 4.
        EXPECT_EQ(raw.user_version(), 3);
        // 0 means neither table step 4 created before it failed was kept.
        EXPECT_EQ(raw.value("SELECT count(*) FROM sqlite_master WHERE name IN ('tax_categories', 'categories')"), "0");
        // Removing the clash is all that is needed for the next open to succeed.
        raw.exec("DROP TABLE products");
    }
    ASSERT_TRUE(open_or_fail(folder.path()));
    RawDatabase raw(folder.path());
    expect_final_schema(raw);
}

// A negative user_version and a folder that does not exist are both refused with an Internal
// error.
TEST(LocalDatabase, RefusesANegativeVersionAndAnUnreachableFile) {
    TempDir folder;
    {
        RawDatabase old(folder.path());
        // A version below zero matches no step, and the open refuses it instead of treating the
        // file as new.
        old.exec("PRAGMA user_version = -1");
    }
    const auto negative = open_local_database(folder.path());
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().kind(), AppError::Kind::Internal);

    // The folder is never created, so the file cannot be opened there, and the error text must say
    // something.
    const auto missing_folder = open_local_database(folder / "no-such-folder");
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(missing_folder.error().kind(), AppError::Kind::Internal);
    EXPECT_FALSE(missing_folder.error().text().empty());
}

}  // namespace
}  // namespace tarvel
