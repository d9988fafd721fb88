#include "infrastructure/sqlite/local_migrations.hpp"

#include <sqlite3.h>

#include <string>

#include "infrastructure/sqlite/sqlite_error.hpp"
#include "infrastructure/sqlite/statement.hpp"
#include "infrastructure/sqlite/transaction.hpp"

namespace tarvel {

namespace {

// Users and their login sessions. Usernames are unique regardless of ASCII letter case through
// NOCASE. A session is removed with its user when that user is deleted, as long as foreign keys
// are enforced on the connection.
constexpr std::string_view STEP_1 = R"sql(
CREATE TABLE users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT NOT NULL UNIQUE COLLATE NOCASE,
    display_name TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('admin', 'cashier')),
    password_hash TEXT NOT NULL,
    active INTEGER NOT NULL DEFAULT 1,
    must_change_password INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL DEFAULT (unixepoch())
);
CREATE TABLE sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    token_hash TEXT NOT NULL UNIQUE,
    expires_at INTEGER NOT NULL
);
CREATE INDEX idx_sessions_user ON sessions(user_id);
)sql";

// The terminal, a single business profile (the CHECK on id admits only the row with id 1) and the
// audit log, whose ids are text and which is indexed by creation time.
constexpr std::string_view STEP_2 = R"sql(
CREATE TABLE terminal (
    terminal_id TEXT PRIMARY KEY,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE business_profile (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    name TEXT NOT NULL,
    tax_id TEXT NOT NULL,
    address TEXT NOT NULL,
    phone TEXT NOT NULL,
    receipt_footer TEXT NOT NULL,
    series TEXT NOT NULL,
    paper TEXT NOT NULL CHECK (paper IN ('thermal58', 'thermal80', 'pdf')),
    tax_enabled INTEGER NOT NULL CHECK (tax_enabled IN (0, 1)),
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE audit_log (
    id TEXT PRIMARY KEY,
    terminal_id TEXT NOT NULL,
    user_id INTEGER,
    action TEXT NOT NULL,
    entity TEXT NOT NULL,
    entity_id TEXT,
    detail TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_audit_log_created ON audit_log(created_at);
)sql";

// Sessions go before users so that no session's reference blocks dropping users. Nothing is copied:
// the old users, sessions and business profile are discarded.
constexpr std::string_view STEP_3 = R"sql(
DROP TABLE sessions;
DROP TABLE users;
CREATE TABLE users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    business_id TEXT,
    username TEXT NOT NULL UNIQUE COLLATE NOCASE,
    display_name TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('super_admin', 'admin', 'cashier')),
    password_hash TEXT NOT NULL,
    active INTEGER NOT NULL DEFAULT 1,
    must_change_password INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL DEFAULT (unixepoch())
);
CREATE TABLE sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    token_hash TEXT NOT NULL UNIQUE,
    expires_at INTEGER NOT NULL
);
CREATE INDEX idx_sessions_user ON sessions(user_id);
DROP TABLE business_profile;
CREATE TABLE businesses (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    tax_id TEXT NOT NULL,
    address TEXT NOT NULL,
    phone TEXT NOT NULL,
    receipt_footer TEXT NOT NULL,
    tax_enabled INTEGER NOT NULL CHECK (tax_enabled IN (0, 1)),
    active INTEGER NOT NULL CHECK (active IN (0, 1)),
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE terminal_settings (
    terminal_id TEXT PRIMARY KEY,
    business_id TEXT,
    paper TEXT NOT NULL CHECK (paper IN ('thermal58', 'thermal80', 'pdf')),
    series TEXT NOT NULL,
    auto_print INTEGER NOT NULL CHECK (auto_print IN (0, 1)),
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
ALTER TABLE terminal ADD COLUMN business_id TEXT;
ALTER TABLE audit_log ADD COLUMN business_id TEXT;
)sql";

// The catalogue. The SKU index covers only rows that have a SKU, so any number of products may
// have none while no two share one. The barcode index covers only rows that are not soft-deleted,
// so a deleted barcode's code may be taken again. rate_bp is kept between 0 and 10000, and prices,
// costs and minimum stock are never negative.
constexpr std::string_view STEP_4 = R"sql(
CREATE TABLE tax_categories (
    id TEXT PRIMARY KEY,
    business_id TEXT,
    name TEXT NOT NULL,
    rate_bp INTEGER NOT NULL CHECK (rate_bp BETWEEN 0 AND 10000),
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    deleted_at INTEGER
);
CREATE TABLE categories (
    id TEXT PRIMARY KEY,
    business_id TEXT,
    name TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    deleted_at INTEGER
);
CREATE TABLE products (
    id TEXT PRIMARY KEY,
    business_id TEXT,
    sku TEXT,
    name TEXT NOT NULL,
    search_text TEXT NOT NULL,
    unit TEXT NOT NULL CHECK (unit IN ('und', 'kg', 'g', 'lb', 'l', 'ml')),
    category_id TEXT REFERENCES categories(id),
    price INTEGER NOT NULL CHECK (price >= 0),
    cost INTEGER NOT NULL CHECK (cost >= 0),
    tax_category_id TEXT NOT NULL REFERENCES tax_categories(id),
    track_stock INTEGER NOT NULL CHECK (track_stock IN (0, 1)),
    min_stock_milli INTEGER NOT NULL CHECK (min_stock_milli >= 0),
    active INTEGER NOT NULL CHECK (active IN (0, 1)),
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX idx_products_sku ON products(sku) WHERE sku IS NOT NULL;
CREATE INDEX idx_products_search ON products(search_text);
CREATE TABLE product_barcodes (
    id TEXT PRIMARY KEY,
    business_id TEXT,
    product_id TEXT NOT NULL REFERENCES products(id),
    barcode TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    deleted_at INTEGER
);
CREATE UNIQUE INDEX idx_product_barcodes_code ON product_barcodes(barcode) WHERE deleted_at IS NULL;
CREATE INDEX idx_product_barcodes_product ON product_barcodes(product_id);
)sql";

// Cash sessions, their movements, receipt numbering and sales. The partial unique index on
// cash_sessions allows at most one session with no closed_at per terminal. receipt_counters holds
// one row per terminal and series, and a sale's number is unique within its terminal and series.
// Every sale total and every line quantity must be above zero.
constexpr std::string_view STEP_5 = R"sql(
CREATE TABLE cash_sessions (
    id TEXT PRIMARY KEY,
    business_id TEXT,
    terminal_id TEXT NOT NULL,
    opened_by INTEGER NOT NULL,
    opened_at INTEGER NOT NULL,
    opening_float INTEGER NOT NULL CHECK (opening_float >= 0),
    closed_by INTEGER,
    closed_at INTEGER,
    expected_cash INTEGER,
    counted_cash INTEGER,
    difference INTEGER,
    notes TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX idx_cash_sessions_open ON cash_sessions(terminal_id) WHERE closed_at IS NULL;
CREATE TABLE cash_movements (
    id TEXT PRIMARY KEY,
    business_id TEXT,
    session_id TEXT NOT NULL REFERENCES cash_sessions(id),
    kind TEXT NOT NULL,
    amount INTEGER NOT NULL CHECK (amount > 0),
    reason TEXT NOT NULL,
    user_id INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_cash_movements_session ON cash_movements(session_id);
CREATE TABLE receipt_counters (
    id TEXT PRIMARY KEY,
    business_id TEXT,
    terminal_id TEXT NOT NULL,
    series TEXT NOT NULL,
    last_number INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX idx_receipt_counters_series ON receipt_counters(terminal_id, series);
CREATE TABLE sales (
    id TEXT PRIMARY KEY,
    business_id TEXT,
    terminal_id TEXT NOT NULL,
    cash_session_id TEXT NOT NULL REFERENCES cash_sessions(id),
    series TEXT NOT NULL,
    number INTEGER NOT NULL,
    receipt_no TEXT NOT NULL,
    user_id INTEGER NOT NULL,
    gross INTEGER NOT NULL,
    discount_total INTEGER NOT NULL,
    tax_total INTEGER NOT NULL,
    total INTEGER NOT NULL CHECK (total > 0),
    paid INTEGER NOT NULL,
    change_given INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX idx_sales_receipt ON sales(terminal_id, series, number);
CREATE INDEX idx_sales_session ON sales(cash_session_id);
CREATE TABLE sale_lines (
    id TEXT PRIMARY KEY,
    business_id TEXT,
    sale_id TEXT NOT NULL REFERENCES sales(id),
    line_no INTEGER NOT NULL,
    product_id TEXT NOT NULL,
    sku TEXT,
    name TEXT NOT NULL,
    unit TEXT NOT NULL,
    quantity_milli INTEGER NOT NULL CHECK (quantity_milli > 0),
    unit_price INTEGER NOT NULL CHECK (unit_price >= 0),
    unit_cost INTEGER NOT NULL CHECK (unit_cost >= 0),
    gross INTEGER NOT NULL,
    discount INTEGER NOT NULL CHECK (discount >= 0),
    total INTEGER NOT NULL,
    tax_rate_bp INTEGER NOT NULL,
    tax_base INTEGER NOT NULL,
    tax_amount INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_sale_lines_sale ON sale_lines(sale_id);
CREATE TABLE sale_payments (
    id TEXT PRIMARY KEY,
    business_id TEXT,
    sale_id TEXT NOT NULL REFERENCES sales(id),
    method TEXT NOT NULL,
    amount INTEGER NOT NULL CHECK (amount > 0),
    tendered INTEGER NOT NULL,
    change_given INTEGER NOT NULL,
    reference TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_sale_payments_sale ON sale_payments(sale_id);
)sql";

// A sale has at most one void, since sale_id is UNIQUE. printer_name is added as a nullable
// column, so existing settings rows read NULL there.
constexpr std::string_view STEP_6 = R"sql(
CREATE TABLE sale_voids (
    id TEXT PRIMARY KEY,
    business_id TEXT,
    sale_id TEXT NOT NULL UNIQUE REFERENCES sales(id),
    reason TEXT NOT NULL,
    user_id INTEGER NOT NULL,
    cash_refund INTEGER NOT NULL CHECK (cash_refund >= 0),
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
ALTER TABLE terminal_settings ADD COLUMN printer_name TEXT;
)sql";

// Stock movements accept a quantity of either sign but not zero. They are indexed both by product
// and by the (ref_type, ref_id) pair they point to. A purchase may have no supplier.
constexpr std::string_view STEP_7 = R"sql(
CREATE TABLE stock_movements (
    id TEXT PRIMARY KEY,
    business_id TEXT,
    product_id TEXT NOT NULL REFERENCES products(id),
    kind TEXT NOT NULL,
    quantity_milli INTEGER NOT NULL CHECK (quantity_milli <> 0),
    reason TEXT,
    ref_type TEXT,
    ref_id TEXT,
    user_id INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_stock_movements_product ON stock_movements(product_id);
CREATE INDEX idx_stock_movements_ref ON stock_movements(ref_type, ref_id);
CREATE TABLE suppliers (
    id TEXT PRIMARY KEY,
    business_id TEXT,
    name TEXT NOT NULL,
    phone TEXT,
    tax_id TEXT,
    notes TEXT,
    active INTEGER NOT NULL CHECK (active IN (0, 1)),
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE purchases (
    id TEXT PRIMARY KEY,
    business_id TEXT,
    supplier_id TEXT REFERENCES suppliers(id),
    user_id INTEGER NOT NULL,
    reference TEXT,
    notes TEXT,
    total INTEGER NOT NULL CHECK (total >= 0),
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE purchase_lines (
    id TEXT PRIMARY KEY,
    business_id TEXT,
    purchase_id TEXT NOT NULL REFERENCES purchases(id),
    line_no INTEGER NOT NULL,
    product_id TEXT NOT NULL,
    name TEXT NOT NULL,
    quantity_milli INTEGER NOT NULL CHECK (quantity_milli > 0),
    unit_cost INTEGER NOT NULL CHECK (unit_cost >= 0),
    total INTEGER NOT NULL CHECK (total >= 0),
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_purchase_lines_purchase ON purchase_lines(purchase_id);
)sql";

// Customers and their credit entries, whose amount may be of either sign but not zero. sales gains
// customer_id, and rows written before this step read NULL there.
constexpr std::string_view STEP_8 = R"sql(
CREATE TABLE customers (
    id TEXT PRIMARY KEY,
    business_id TEXT,
    name TEXT NOT NULL,
    document TEXT,
    phone TEXT,
    credit_limit INTEGER CHECK (credit_limit IS NULL OR credit_limit >= 0),
    notes TEXT,
    active INTEGER NOT NULL CHECK (active IN (0, 1)),
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_customers_name ON customers(name);
CREATE TABLE credit_entries (
    id TEXT PRIMARY KEY,
    business_id TEXT,
    customer_id TEXT NOT NULL REFERENCES customers(id),
    kind TEXT NOT NULL,
    amount INTEGER NOT NULL CHECK (amount <> 0),
    sale_id TEXT,
    cash_session_id TEXT,
    method TEXT,
    reference TEXT,
    user_id INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_credit_entries_customer ON credit_entries(customer_id);
CREATE INDEX idx_credit_entries_session ON credit_entries(cash_session_id);
ALTER TABLE sales ADD COLUMN customer_id TEXT REFERENCES customers(id);
)sql";

// The backup tables: one cursor per table name, and a single run record whose id the CHECK holds
// at 1.
constexpr std::string_view STEP_9 = R"sql(
CREATE TABLE backup_cursors (
    table_name TEXT PRIMARY KEY,
    cursor_ms INTEGER NOT NULL
);
CREATE TABLE backup_runs (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    last_attempt_ms INTEGER,
    last_success_ms INTEGER,
    last_error TEXT,
    rows_uploaded INTEGER NOT NULL DEFAULT 0
);
)sql";

// google_sub is optional, but no two users may share one; the unique index skips NULLs through its
// WHERE clause.
constexpr std::string_view STEP_10 = R"sql(
ALTER TABLE users ADD COLUMN google_sub TEXT;
CREATE UNIQUE INDEX idx_users_google_sub ON users(google_sub) WHERE google_sub IS NOT NULL;
)sql";

// Runs each statement of the script in turn through sqlite3_exec and stops at the first one that
// fails; the error is built from the connection's last message. The script is taken as std::string
// because sqlite3_exec needs null-terminated text, which a string_view does not promise.
Result<void> execute_script(sqlite3* connection, const std::string& script) {
    if (sqlite3_exec(connection, script.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        return std::unexpected(sqlite_error(connection));
    }
    return {};
}

Result<std::int64_t> read_user_version(sqlite3* connection) {
    auto statement = TRY(Statement::prepare(connection, "PRAGMA user_version"));
    if (!TRY(statement.step())) return std::unexpected(AppError::internal("user_version sin fila"));
    const std::int64_t version = TRY(statement.column_int64(0));
    // A negative version is refused here because the loop in migrate_local_database would
    // otherwise start at step 0 or lower and index before the first script.
    if (version < 0) return std::unexpected(AppError::internal("user_version negativo: " + std::to_string(version)));
    return version;
}

// Runs step `number` (counted from 1) and records it. For example, number 3 runs
// LOCAL_MIGRATIONS[2], which is STEP_3, then sets user_version to 3. Both happen inside one
// transaction, and commit is reached only when both succeed; any error returns early through TRY
// before the commit.
Result<void> apply_step(sqlite3* connection, int number) {
    auto transaction = TRY(Transaction::begin(connection));
    TRY_VOID(execute_script(connection, std::string(LOCAL_MIGRATIONS[static_cast<std::size_t>(number - 1)])));
    TRY_VOID(execute_script(connection, "PRAGMA user_version = " + std::to_string(number)));
    return transaction.commit();
}

}  // namespace

// Defined outside the unnamed namespace so that it is the array the header declares extern. Its
// order is the step order, and its size is LOCAL_SCHEMA_VERSION.
const std::array<std::string_view, 10> LOCAL_MIGRATIONS = {
    STEP_1, STEP_2, STEP_3, STEP_4, STEP_5, STEP_6, STEP_7, STEP_8, STEP_9, STEP_10,
};

// Starts one past the file's version: a file at version 7 gets steps 8, 9 and 10, and a file at 10
// or above gets none. The first failing step ends the loop with its error, and the steps before it
// stay committed.
Result<void> migrate_local_database(sqlite3* connection) {
    const std::int64_t version = TRY(read_user_version(connection));
    for (std::int64_t step = version + 1; step <= LOCAL_SCHEMA_VERSION; ++step) {
        TRY_VOID(apply_step(connection, static_cast<int>(step)));
    }
    return {};
}

}  // namespace tarvel
