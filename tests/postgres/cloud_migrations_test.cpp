// The cloud schema as the first connection of a process leaves it, against the test cluster.
#include "infrastructure/postgres/cloud_migrations.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <pqxx/nontransaction>
#include <set>
#include <thread>

#include "application/backup_tables.hpp"
#include "domain/log.hpp"
#include "infrastructure/postgres/cloud_database.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/postgres_cluster.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

using testing::PostgresTestDatabase;

// Because version is an INT, ORDER BY sorts numerically, so "10" follows "9". This matches the
// order of versions_from_1_to and lets the lists be compared directly.
std::vector<std::string> recorded_versions(const PostgresTestDatabase& database) {
    std::vector<std::string> versions;
    for (const auto& row : database.rows("SELECT version FROM schema_migrations ORDER BY version")) {
        versions.push_back(*row[0]);
    }
    return versions;
}

// Gives {1, ..., last}; for last 0 the set is empty.
std::set<int> versions_up_to(int last) {
    std::set<int> versions;
    for (int version = 1; version <= last; ++version) versions.insert(version);
    return versions;
}

// The same versions as strings in ascending order, in the form recorded_versions returns them.
std::vector<std::string> versions_from_1_to(int last) {
    std::vector<std::string> versions;
    for (int version = 1; version <= last; ++version) versions.push_back(std::to_string(version));
    return versions;
}

// A database as an older release left it: the given steps applied, the given versions recorded.
void apply_steps(const PostgresTestDatabase& database, int last_step, const std::set<int>& recorded) {
    // The table is created by hand as an older release had it. Step n is CLOUD_MIGRATIONS[n-1],
    // and the recorded versions are inserted separately, so they can differ from the steps
    // applied, for example eight steps applied with 5 left unrecorded.
    database.exec("CREATE TABLE schema_migrations (version INT PRIMARY KEY)");
    for (int step = 1; step <= last_step; ++step)
        database.exec(CLOUD_MIGRATIONS[static_cast<std::size_t>(step - 1)]);
    for (const int version : recorded) {
        database.exec("INSERT INTO schema_migrations VALUES (" + std::to_string(version) + ")");
    }
}

// Creates a CloudDatabase that has no separate migration URL and asks it for a connection. An
// error from either step becomes the result's error.
Result<CloudConnection> first_use(const PostgresTestDatabase& database) {
    auto cloud = CloudDatabase::create(database.url(), std::nullopt);
    if (!cloud) return std::unexpected(cloud.error());
    return (*cloud)->cloud_connection();
}

bool table_exists(const PostgresTestDatabase& database, const std::string& table) {
    // to_regclass yields NULL for an unknown name instead of raising an error, so a missing table
    // reads as "f" rather than throwing.
    return database.value("SELECT to_regclass('" + table + "') IS NOT NULL") == "t";
}

TEST(CloudMigrationsTest, AFreshDatabaseGetsEveryStepRecordedAndTheCloudTypes) {
    PostgresTestDatabase database;
    ASSERT_TRUE(first_use(database));
    EXPECT_EQ(recorded_versions(database), versions_from_1_to(CLOUD_SCHEMA_VERSION));

    std::vector<std::string> user_columns;
    for (const auto& row : database.rows("SELECT column_name FROM information_schema.columns "
                                         "WHERE table_name = 'users' ORDER BY ordinal_position")) {
        user_columns.push_back(*row[0]);
    }
    EXPECT_EQ(user_columns,
              (std::vector<std::string>{"id", "username", "display_name", "role", "password_hash", "active",
                                        "must_change_password", "created_at", "business_id", "google_sub"}));

    // Returns data_type, column_default and is_nullable. It returns an empty vector when the
    // column is missing, so comparisons fail instead of indexing an empty result.
    const auto column_facts = [&](const std::string& table, const std::string& column) {
        const auto rows = database.rows(
            "SELECT data_type, column_default, is_nullable FROM information_schema.columns WHERE table_name "
            "= '" +
            table + "' AND column_name = '" + column + "'");
        return rows.empty() ? std::vector<std::optional<std::string>>{} : rows.front();
    };
    using Facts = std::vector<std::optional<std::string>>;
    EXPECT_EQ(column_facts("users", "active"), (Facts{"boolean", "true", "NO"}));
    EXPECT_EQ(column_facts("users", "must_change_password"), (Facts{"boolean", "false", "NO"}));
    for (const char* table : {"users", "sessions"}) {
        SCOPED_TRACE(table);
        const auto id = column_facts(table, "id");
        // Asserting three facts first keeps the indexing below within bounds when the column is
        // absent.
        ASSERT_EQ(id.size(), 3u);
        EXPECT_EQ(id[0], "bigint");
        // A default starting with "nextval(" means the id is filled from a sequence.
        EXPECT_TRUE(id[1] && id[1]->starts_with("nextval(")) << id[1].value_or("NULL");
    }
    for (const char* column : {"tax_id", "address", "phone", "receipt_footer"}) {
        EXPECT_EQ(column_facts("businesses", column), (Facts{"text", "''::text", "NO"})) << column;
    }
    EXPECT_EQ(column_facts("businesses", "tax_enabled"), (Facts{"boolean", "false", "NO"}));
    EXPECT_EQ(column_facts("businesses", "active"), (Facts{"boolean", "true", "NO"}));

    // Cloud user names are lower case and compared exactly; the roles are the three of the terminal.
    database.exec("INSERT INTO businesses (id, name, created_at, updated_at) VALUES ('b1', 'Tienda', 1, 1)");
    // Rejected because the name has an upper-case letter.
    EXPECT_ANY_THROW(
        database.exec("INSERT INTO users (username, display_name, role, password_hash) "
                      "VALUES ('Ana', 'Ana', 'admin', '')"));
    // Rejected because 'owner' is not an accepted role.
    EXPECT_ANY_THROW(
        database.exec("INSERT INTO users (username, display_name, role, password_hash) "
                      "VALUES ('ana', 'Ana', 'owner', '')"));
    // A lower-case name and an accepted role, tied to the business b1 inserted above, are
    // accepted.
    database.exec(
        "INSERT INTO users (username, display_name, role, password_hash, business_id) "
        "VALUES ('ana', 'Ana', 'super_admin', '', 'b1')");
}

// Every business table of the terminal exists in the cloud with the same columns in the same order;
// only the types follow the cloud rules, and the users table has its business column further back.
TEST(CloudMigrationsTest, TheCloudTablesAreTheLocalOnesUnderTheTypeRules) {
    PostgresTestDatabase database;
    ASSERT_TRUE(first_use(database));
    TempDir folder;
    // The terminal's local database is opened in the temporary folder, and RawDatabase then reads
    // the same files to list their tables and columns.
    ASSERT_NE(testing::open_or_fail(folder.path()), nullptr);
    testing::RawDatabase local(folder.path());

    // Maps each cloud table to its columns and types in ordinal order.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> cloud_tables;
    for (const auto& row :
         database.rows("SELECT table_name, column_name, data_type FROM information_schema.columns "
                       "WHERE table_schema = 'public' ORDER BY table_name, ordinal_position")) {
        cloud_tables[*row[0]].emplace_back(*row[1], *row[2]);
    }
    // The columns that must be boolean in the cloud. Every other non-TEXT local column must become
    // bigint.
    const std::set<std::string> flags{
        "businesses.tax_enabled", "businesses.active", "terminal_settings.auto_print",
        "products.track_stock",   "products.active",   "suppliers.active",
        "customers.active",       "users.active",      "users.must_change_password"};

    std::set<std::string> local_table_names;
    for (const auto& table :
         local.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                      "'sqlite_%' ORDER BY name")) {
        if (table == "backup_cursors" || table == "backup_runs") continue;  // the cloud copy's bookkeeping
        local_table_names.insert(table);
        SCOPED_TRACE(table);
        ASSERT_TRUE(cloud_tables.contains(table));
        auto names = local.column("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
        const auto types = local.column("SELECT type FROM pragma_table_info('" + table + "') ORDER BY cid");
        std::map<std::string, std::string> local_types;
        for (std::size_t i = 0; i < names.size(); ++i) local_types[names[i]] = types[i];
        if (table == "users") {
            std::erase(names, "business_id");
            // The local order is rearranged to match the cloud. For example, [..., business_id,
            // ..., google_sub] becomes [..., google_sub] with business_id placed just before its
            // last column.
            names.insert(names.end() - 1, "business_id");  // added by ALTER TABLE before google_sub
        }
        std::vector<std::string> cloud_names;
        for (const auto& [column, cloud_type] : cloud_tables[table]) {
            cloud_names.push_back(column);
            const std::string local_type = local_types[column];
            const bool flag = flags.contains(table + "." + column);
            // A cloud column missing locally reads as "" here and so expects bigint; the name
            // comparison below still catches it.
            const std::string expected = local_type == "TEXT" ? "text" : flag ? "boolean" : "bigint";
            EXPECT_EQ(cloud_type, expected) << column;
        }
        EXPECT_EQ(cloud_names, names);
    }
    std::set<std::string> cloud_table_names;
    for (const auto& [table, columns] : cloud_tables) cloud_table_names.insert(table);
    // The cloud alone has schema_migrations. The two skipped bookkeeping tables are absent from
    // the local set, so the cloud must not have them either.
    local_table_names.insert("schema_migrations");
    EXPECT_EQ(cloud_table_names, local_table_names);
}

// Many tills, and tills restored to older copies, write into one cloud: a code, a barcode, a receipt
// number, an open cash session or a sale's void may come twice there, whatever release made the schema.
TEST(CloudMigrationsTest, TheCopiedTablesHaveNoUniqueKeyButTheirPrimaryKey) {
    // Builds the IN list, such as 'a', 'b', from every table the backup copies.
    std::string copied_tables;
    for (const BackupTable& entry : BACKUP_TABLES) {
        copied_tables += (copied_tables.empty() ? "'" : ", '") + std::string(entry.table) + "'";
    }
    // Lists the non-primary indexes on the copied tables, either the unique ones or the plain
    // ones.
    const auto index_names = [&](const PostgresTestDatabase& database, bool unique) {
        std::set<std::string> names;
        for (const auto& row : database.rows(
                 "SELECT i.relname FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid "
                 "JOIN pg_class t ON t.oid = x.indrelid WHERE NOT x.indisprimary AND t.relname IN (" +
                 copied_tables + ") AND x.indisunique = " + (unique ? "true" : "false"))) {
            names.insert(*row[0]);
        }
        return names;
    };
    struct Case {
        std::string_view name;
        int applied;  // steps an older release applied and recorded; 0: a fresh database
    };
    const Case cases[] = {
        {"a fresh database", 0},
        {"migrated by the release with per-business codes", 11},
        {"migrated by the first release", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PostgresTestDatabase database;
        // Each older start has every step up to `applied` both run and recorded.
        if (c.applied > 0) apply_steps(database, c.applied, versions_up_to(c.applied));
        ASSERT_TRUE(first_use(database));
        // Whatever the starting schema, no unique index other than a primary key may remain on a
        // copied table.
        EXPECT_EQ(index_names(database, true), std::set<std::string>{});
        const auto plain = index_names(database, false);
        for (const char* lookup :
             {"idx_products_sku", "idx_product_barcodes_code", "idx_cash_sessions_open",
              "idx_receipt_counters_series", "idx_sales_receipt", "idx_sale_voids_sale"}) {
            // The lookups still exist, but only as plain indexes.
            EXPECT_TRUE(plain.contains(lookup)) << lookup;
        }
    }
}

TEST(CloudMigrationsTest, OnlyTheStepsAfterTheHighestRecordedVersionRun) {
    struct Case {
        std::string_view name;
        int applied;
        std::set<int> recorded;
    };
    const Case cases[] = {
        {"all ten of the first release", 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"a lower version missing is not run again", 8, {1, 2, 3, 4, 6, 7, 8}},
        {"everything already there", CLOUD_SCHEMA_VERSION, versions_up_to(CLOUD_SCHEMA_VERSION)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PostgresTestDatabase database;
        apply_steps(database, c.applied, c.recorded);
        // Running an applied step again would fail on its existing tables.
        ASSERT_TRUE(first_use(database));
        std::set<int> expected = c.recorded;
        // Expected versions are the recorded ones plus every step after `applied`. For
        // {1,2,3,4,6,7,8} with 8 applied, that gives 9 through CLOUD_SCHEMA_VERSION added, with 5
        // still absent.
        for (int step = c.applied + 1; step <= CLOUD_SCHEMA_VERSION; ++step) expected.insert(step);
        std::set<int> versions;
        for (const auto& version : recorded_versions(database)) versions.insert(std::stoi(version));
        EXPECT_EQ(versions, expected);
        // The sku index must end up covering (business_id, sku) from each starting point.
        EXPECT_EQ(database.value("SELECT indexdef LIKE '%(business_id, sku)%' FROM pg_indexes "
                                 "WHERE indexname = 'idx_products_sku'"),
                  "t");
    }
}

TEST(CloudMigrationsTest, AFailingStepLeavesNothingOfItsPassAndTheNextUseTriesAgain) {
    PostgresTestDatabase database;
    apply_steps(database, 4, {1, 2, 3, 4});
    // The existing table makes step 7 fail after steps 5 and 6 have already run in the same pass.
    database.exec("CREATE TABLE stock_movements (id TEXT)");  // step 7 creates it
    auto cloud = CloudDatabase::create(database.url(), std::nullopt);
    ASSERT_TRUE(cloud);

    // The server's words go to the log, its cause to the caller.
    std::string logged;
    set_log_sink([&](std::string_view line) { logged += std::string(line) + "\n"; });
    const auto failed = (*cloud)->cloud_connection();
    set_log_sink({});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AppError::internal("la base en la nube rechazó la operación"));
    EXPECT_NE(logged.find("stock_movements"), std::string::npos) << logged;
    // Versions stay at 1..4 and the tables of steps 5 and 6 are gone, so the whole pass was
    // undone, not just step 7.
    EXPECT_EQ(recorded_versions(database), versions_from_1_to(4));
    EXPECT_FALSE(table_exists(database, "cash_sessions"));  // step 5
    EXPECT_FALSE(table_exists(database, "sale_voids"));     // step 6

    database.exec("DROP TABLE stock_movements");
    // The same CloudDatabase runs the migrations again on its next use once the obstacle is
    // removed.
    ASSERT_TRUE((*cloud)->cloud_connection());
    EXPECT_EQ(recorded_versions(database), versions_from_1_to(CLOUD_SCHEMA_VERSION));
}

TEST(CloudMigrationsTest, UsersOfAnOldCloudDatabaseSurviveAndGainNoBusiness) {
    PostgresTestDatabase database;
    // Only steps 1 and 2 exist, so the user below is inserted before the users table has a
    // business column.
    apply_steps(database, 2, {1, 2});
    database.exec(
        "INSERT INTO users (username, display_name, role, password_hash) VALUES ('ana', 'Ana', 'admin', "
        "'h')");
    ASSERT_TRUE(first_use(database));
    // The row survives the later steps, and its new business_id is NULL.
    EXPECT_EQ(database.rows("SELECT username, business_id FROM users"),
              (std::vector<std::vector<std::optional<std::string>>>{{"ana", std::nullopt}}));
}

TEST(CloudMigrationsTest, TwoTerminalsStartingAtOnceApplyEachStepOnce) {
    PostgresTestDatabase database;
    auto first = CloudDatabase::create(database.url(), std::nullopt);
    auto second = CloudDatabase::create(database.url(), std::nullopt);
    ASSERT_TRUE(first && second);
    // The latch releases both threads together, so the two first uses race against the same
    // database.
    std::latch start(2);
    // Each thread fills its own optional, which is read only after both joins.
    std::optional<Result<CloudConnection>> first_outcome, second_outcome;
    std::thread one([&] {
        start.arrive_and_wait();
        first_outcome = (*first)->cloud_connection();
    });
    std::thread other([&] {
        start.arrive_and_wait();
        second_outcome = (*second)->cloud_connection();
    });
    one.join();
    other.join();
    EXPECT_TRUE(*first_outcome) << first_outcome->error().debug_string();
    EXPECT_TRUE(*second_outcome) << second_outcome->error().debug_string();
    // Both succeed, and the list is exactly 1..N with no gaps or repeats.
    EXPECT_EQ(recorded_versions(database), versions_from_1_to(CLOUD_SCHEMA_VERSION));
}

TEST(CloudMigrationsTest, TheMigrationsUseTheUnpooledDatabaseAndThePoolTheOther) {
    PostgresTestDatabase migrated;
    PostgresTestDatabase pooled;
    // The second URL is where migrations run, while the pool connects to the first.
    auto cloud = CloudDatabase::create(pooled.url(), migrated.url());
    ASSERT_TRUE(cloud);
    auto connection = (*cloud)->cloud_connection();
    ASSERT_TRUE(connection);
    EXPECT_EQ(recorded_versions(migrated), versions_from_1_to(CLOUD_SCHEMA_VERSION));
    // The pooled database gets no migration table at all.
    EXPECT_FALSE(table_exists(pooled, "schema_migrations"));
    pqxx::nontransaction session(connection->connection());
    // The lent connection is attached to the pooled database, not the migrated one.
    EXPECT_EQ(session.exec("SELECT current_database()")[0][0].as<std::string>(), pooled.name());
}

TEST(CloudMigrationsTest, ServerNoticesAreNeverPrinted) {
    PostgresTestDatabase database;
    ASSERT_TRUE(first_use(database));
    ::testing::internal::CaptureStderr();
    const auto again = first_use(database);  // CREATE TABLE IF NOT EXISTS on the existing table: a notice
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(again);
    // Nothing at all may reach stderr, so the server's notices are not printed.
    EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace tarvel
