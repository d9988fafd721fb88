#include "infrastructure/postgres/cloud_migrations.hpp"

#include <pqxx/connection_base>
#include <pqxx/transaction>
#include <regex>

#include "infrastructure/postgres/cloud_call.hpp"
#include "infrastructure/sqlite/local_migrations.hpp"

namespace tarvel {
namespace {

// User names are kept in lower case and compared exactly, and the creation time is in seconds as locally.
constexpr std::string_view STEP_1 = R"sql(
CREATE TABLE users (
    id BIGSERIAL PRIMARY KEY,
    username TEXT NOT NULL UNIQUE CHECK (username = lower(username)),
    display_name TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('admin', 'cashier')),
    password_hash TEXT NOT NULL,
    active BOOLEAN NOT NULL DEFAULT TRUE,
    must_change_password BOOLEAN NOT NULL DEFAULT FALSE,
    created_at BIGINT NOT NULL DEFAULT extract(epoch FROM now())::bigint
);
CREATE TABLE sessions (
    id BIGSERIAL PRIMARY KEY,
    user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    token_hash TEXT NOT NULL UNIQUE,
    expires_at BIGINT NOT NULL
);
CREATE INDEX idx_sessions_user ON sessions(user_id);
)sql";

// Unlike the local step, the users of the cloud survive: the table gains the business and the new role.
constexpr std::string_view STEP_3 = R"sql(
CREATE TABLE IF NOT EXISTS businesses (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    tax_id TEXT NOT NULL DEFAULT '',
    address TEXT NOT NULL DEFAULT '',
    phone TEXT NOT NULL DEFAULT '',
    receipt_footer TEXT NOT NULL DEFAULT '',
    tax_enabled BOOLEAN NOT NULL DEFAULT FALSE,
    active BOOLEAN NOT NULL DEFAULT TRUE,
    created_at BIGINT NOT NULL,
    updated_at BIGINT NOT NULL
);
ALTER TABLE users ADD COLUMN IF NOT EXISTS business_id TEXT REFERENCES businesses(id);
ALTER TABLE users DROP CONSTRAINT IF EXISTS users_role_check;
ALTER TABLE users ADD CONSTRAINT users_role_check CHECK (role IN ('super_admin', 'admin', 'cashier'));
DROP TABLE IF EXISTS business_profile;
CREATE TABLE terminal_settings (
    terminal_id TEXT PRIMARY KEY,
    business_id TEXT,
    paper TEXT NOT NULL CHECK (paper IN ('thermal58', 'thermal80', 'pdf')),
    series TEXT NOT NULL,
    auto_print BOOLEAN NOT NULL,
    created_at BIGINT NOT NULL,
    updated_at BIGINT NOT NULL
);
ALTER TABLE terminal ADD COLUMN IF NOT EXISTS business_id TEXT;
ALTER TABLE audit_log ADD COLUMN IF NOT EXISTS business_id TEXT;
)sql";

// The cloud copy's bookkeeping stays on the terminal; the step keeps the numbering aligned.
constexpr std::string_view STEP_9 = "SELECT 1";

constexpr std::string_view STEP_10 = R"sql(
ALTER TABLE users ADD COLUMN IF NOT EXISTS google_sub TEXT;
CREATE UNIQUE INDEX IF NOT EXISTS idx_users_google_sub ON users(google_sub) WHERE google_sub IS NOT NULL;
)sql";

// The cloud holds many businesses: an internal code or a live barcode is unique within one business
// only, or two shops selling the same product would block each other's copy. Step 12 replaces these
// indexes: tills of one shop collide as well.
constexpr std::string_view STEP_11 = R"sql(
DROP INDEX IF EXISTS idx_products_sku;
CREATE UNIQUE INDEX idx_products_sku ON products(business_id, sku) WHERE sku IS NOT NULL;
DROP INDEX IF EXISTS idx_product_barcodes_code;
CREATE UNIQUE INDEX idx_product_barcodes_code ON product_barcodes(business_id, barcode) WHERE deleted_at IS NULL;
)sql";

// The cloud is a copy of many terminals' databases, so only a primary key is unique there: a code, a
// barcode, a receipt number, an open cash session or a sale's void that is unique on each terminal can
// still come twice from two tills of one shop, from a till restored to an older copy, or within one page
// that swaps two codes (the cloud sees one row at a time). Kept as plain indexes for the lookups.
constexpr std::string_view STEP_12 = R"sql(
DROP INDEX IF EXISTS idx_products_sku;
CREATE INDEX idx_products_sku ON products(business_id, sku) WHERE sku IS NOT NULL;
DROP INDEX IF EXISTS idx_product_barcodes_code;
CREATE INDEX idx_product_barcodes_code ON product_barcodes(business_id, barcode) WHERE deleted_at IS NULL;
DROP INDEX IF EXISTS idx_cash_sessions_open;
CREATE INDEX idx_cash_sessions_open ON cash_sessions(terminal_id) WHERE closed_at IS NULL;
DROP INDEX IF EXISTS idx_receipt_counters_series;
CREATE INDEX idx_receipt_counters_series ON receipt_counters(terminal_id, series);
DROP INDEX IF EXISTS idx_sales_receipt;
CREATE INDEX idx_sales_receipt ON sales(terminal_id, series, number);
ALTER TABLE sale_voids DROP CONSTRAINT IF EXISTS sale_voids_sale_id_key;
CREATE INDEX idx_sale_voids_sale ON sale_voids(sale_id);
)sql";

std::string local_step(int number) {
    return cloud_script_from_local(LOCAL_MIGRATIONS[static_cast<std::size_t>(number - 1)]);
}

}  // namespace

std::string cloud_script_from_local(std::string_view local_script) {
    static const std::regex flag(R"((\w+) INTEGER NOT NULL CHECK \(\1 IN \(0, 1\)\))");
    static const std::regex integer(R"(\bINTEGER\b)");
    const std::string flags = std::regex_replace(std::string(local_script), flag, "$1 BOOLEAN NOT NULL");
    return std::regex_replace(flags, integer, "BIGINT");
}

const std::array<std::string, 12> CLOUD_MIGRATIONS = {
    std::string(STEP_1), local_step(2),        std::string(STEP_3),  local_step(4),
    local_step(5),       local_step(6),        local_step(7),        local_step(8),
    std::string(STEP_9), std::string(STEP_10), std::string(STEP_11), std::string(STEP_12),
};

Result<void> migrate_cloud_database(pqxx::connection_base& connection) {
    return cloud_call([&] {
        pqxx::work transaction(connection);
        // Waits while another terminal migrates, as long as the statement limit lets it; the commit
        // releases it.
        transaction.exec_params("SELECT pg_advisory_xact_lock($1)", CLOUD_MIGRATION_LOCK_KEY);
        transaction.exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INT PRIMARY KEY)");
        const int current =
            transaction.exec1("SELECT COALESCE(MAX(version), 0) FROM schema_migrations")[0].as<int>();
        for (int step = current + 1; step <= CLOUD_SCHEMA_VERSION; ++step) {
            transaction.exec(CLOUD_MIGRATIONS[static_cast<std::size_t>(step - 1)]);
            transaction.exec_params("INSERT INTO schema_migrations (version) VALUES ($1)", step);
        }
        transaction.commit();
    });
}

}  // namespace tarvel
