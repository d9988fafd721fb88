// The cloud copy against the test cluster: the target alone, and whole passes of seeded "pos.db" files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "application/backup_service.hpp"
#include "application/backup_tables.hpp"
#include "domain/log.hpp"
#include "fakes/fake_clock.hpp"
#include "infrastructure/postgres/postgres_backup_target.hpp"
#include "infrastructure/sqlite/sqlite_backup_source.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/postgres_cluster.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// The column order matches the values category() puts in each row.
const std::vector<std::string> kCategoryColumns = {"id",         "business_id", "name",
                                                   "created_at", "updated_at",  "deleted_at"};

// Builds one categories row: created_at 1, updated_at 2 and a null deleted_at, with business and
// name left to the caller, including null.
BackupRow category(const std::string& id, BackupValue business, BackupValue name) {
    return {id, std::move(business), std::move(name), 1, 2, nullptr};
}

// One row in each copied table (250 categories, so that one table takes two pages), with ids of its own
// but the same internal code and barcode in every business.
std::string seed_script(const std::string& p, const std::string& business) {
    // Only the business is quoted here; the prefix is spliced inside literals the script already
    // quotes. terminal_settings, categories and audit_log get a NULL business. Each table's
    // updated_at is distinct (1000 to 1019). The recursive CTE counts i from 0 to 249, which gives
    // 250 categories. With one row in each of the other 19 tables, that makes 269 rows.
    const std::string b = "'" + business + "'";
    return "INSERT INTO terminal (terminal_id, business_id, created_at, updated_at) VALUES ('" + p +
           "-term', " + b +
           ", 1000, 1000);"
           "INSERT INTO terminal_settings (terminal_id, business_id, paper, series, auto_print, created_at, "
           "updated_at) VALUES ('" +
           p +
           "-term', NULL, 'thermal80', 'A', 1, 1000, 1001);"
           "INSERT INTO tax_categories (id, business_id, name, rate_bp, created_at, updated_at) VALUES ('" +
           p + "-tax', " + b +
           ", 'IVA 19', 1900, 1000, 1002);"
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 249) "
           "INSERT INTO categories (id, business_id, name, created_at, updated_at) "
           "SELECT '" +
           p +
           "-cat-' || i, NULL, 'Categoría ' || i, 1000, 1003 + i FROM n;"
           "INSERT INTO products (id, business_id, sku, name, search_text, unit, category_id, price, cost, "
           "tax_category_id, track_stock, min_stock_milli, active, created_at, updated_at) VALUES ('" +
           p + "-prod', " + b + ", 'SKU-1', 'Agua ñ', 'agua n', 'und', '" + p + "-cat-0', 1500, 900, '" + p +
           "-tax', 1, 2000, 0, 1000, 1004);"
           "INSERT INTO product_barcodes (id, business_id, product_id, barcode, created_at, updated_at) "
           "VALUES ('" +
           p + "-bar', " + b + ", '" + p +
           "-prod', '7701234567890', 1000, 1005);"
           "INSERT INTO suppliers (id, business_id, name, phone, notes, active, created_at, updated_at) "
           "VALUES ('" +
           p + "-sup', " + b +
           ", 'Proveedor', '555', 'notas', 1, 1000, 1006);"
           "INSERT INTO customers (id, business_id, name, credit_limit, active, created_at, updated_at) "
           "VALUES ('" +
           p + "-cus', " + b +
           ", 'Cliente', 50000, 1, 1000, 1007);"
           "INSERT INTO cash_sessions (id, business_id, terminal_id, opened_by, opened_at, opening_float, "
           "created_at, updated_at) VALUES ('" +
           p + "-cash', " + b + ", '" + p +
           "-term', 1, 1000, 10000, 1000, 1008);"
           "INSERT INTO cash_movements (id, business_id, session_id, kind, amount, reason, user_id, "
           "created_at, "
           "updated_at) VALUES ('" +
           p + "-mov', " + b + ", '" + p +
           "-cash', 'in', 500, 'Base', 1, 1000, 1009);"
           "INSERT INTO receipt_counters (id, business_id, terminal_id, series, last_number, created_at, "
           "updated_at) VALUES ('" +
           p + "-rc', " + b + ", '" + p +
           "-term', 'A', 1, 1000, 1010);"
           "INSERT INTO sales (id, business_id, terminal_id, cash_session_id, series, number, receipt_no, "
           "user_id, "
           "gross, discount_total, tax_total, total, paid, change_given, created_at, updated_at, "
           "customer_id) "
           "VALUES ('" +
           p + "-sale', " + b + ", '" + p + "-term', '" + p +
           "-cash', 'A', 1, 'A-000001', 1, 1500, 0, 0, 1500, 2000, 500, 1000, 1011, '" + p +
           "-cus');"
           "INSERT INTO sale_lines (id, business_id, sale_id, line_no, product_id, sku, name, unit, "
           "quantity_milli, unit_price, unit_cost, gross, discount, total, tax_rate_bp, tax_base, "
           "tax_amount, "
           "created_at, updated_at) VALUES ('" +
           p + "-line', " + b + ", '" + p + "-sale', 1, '" + p +
           "-prod', 'SKU-1', 'Agua ñ', 'und', 1000, 1500, 900, 1500, 0, 1500, 0, 1500, 0, 1000, 1012);"
           "INSERT INTO sale_payments (id, business_id, sale_id, method, amount, tendered, change_given, "
           "created_at, "
           "updated_at) VALUES ('" +
           p + "-pay', " + b + ", '" + p +
           "-sale', 'cash', 1500, 2000, 500, 1000, 1013);"
           "INSERT INTO sale_voids (id, business_id, sale_id, reason, user_id, cash_refund, created_at, "
           "updated_at) "
           "VALUES ('" +
           p + "-void', " + b + ", '" + p +
           "-sale', 'Error', 1, 0, 1000, 1014);"
           "INSERT INTO credit_entries (id, business_id, customer_id, kind, amount, cash_session_id, method, "
           "user_id, "
           "created_at, updated_at) VALUES ('" +
           p + "-cred', " + b + ", '" + p + "-cus', 'payment', -100, '" + p +
           "-cash', 'cash', 1, 1000, 1015);"
           "INSERT INTO stock_movements (id, business_id, product_id, kind, quantity_milli, ref_type, "
           "ref_id, user_id, "
           "created_at, updated_at) VALUES ('" +
           p + "-stock', " + b + ", '" + p + "-prod', 'sale', -1000, 'sale', '" + p +
           "-sale', 1, 1000, 1016);"
           "INSERT INTO purchases (id, business_id, supplier_id, user_id, reference, total, created_at, "
           "updated_at) "
           "VALUES ('" +
           p + "-pur', " + b + ", '" + p +
           "-sup', 1, 'F-1', 9000, 1000, 1017);"
           "INSERT INTO purchase_lines (id, business_id, purchase_id, line_no, product_id, name, "
           "quantity_milli, "
           "unit_cost, total, created_at, updated_at) VALUES ('" +
           p + "-pl', " + b + ", '" + p + "-pur', 1, '" + p +
           "-prod', 'Agua ñ', 10000, 900, 9000, 1000, 1018);"
           "INSERT INTO audit_log (id, business_id, terminal_id, user_id, action, entity, entity_id, detail, "
           "created_at, updated_at) VALUES ('" +
           p + "-audit', NULL, '" + p +
           "-term', 1, 'sale.completed', "
           "'sale', '" +
           p + "-sale', '{}', 1000, 1019);";
}

// Each test gets its own cluster database, a target over it, a shared fake clock and the collected
// log lines. Every terminal built by the fixture uploads through that one target.
class CloudBackupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The target is built only after cloud_connection() has run, so the tables it writes to
        // exist.
        auto opened = CloudDatabase::create(cloud.url(), std::nullopt);
        ASSERT_TRUE(opened);
        ASSERT_TRUE((*opened)->cloud_connection());  // migrates
        target = std::make_shared<PostgresBackupTarget>(*opened);
        // TearDown clears the sink because the lambda captures this, which outlives neither the
        // test nor the fixture.
        set_log_sink([this](std::string_view line) { logged.emplace_back(line); });
    }
    void TearDown() override { set_log_sink(nullptr); }

    // A terminal's "pos.db" and its cloud copy service.
    struct Terminal {
        TempDir folder;
        std::shared_ptr<LocalDatabase> database;
        std::unique_ptr<testing::RawDatabase> raw;
        std::unique_ptr<BackupService> service;
    };
    // Opens the file placed in the folder, or a fresh one.
    void open(Terminal& made) {
        // Two handles are opened on the same file: the application's connection for the backup
        // source, and a raw one through which the test seeds and reads rows directly.
        made.database = testing::open_or_fail(made.folder.path());
        made.raw = std::make_unique<testing::RawDatabase>(made.folder.path());
        // Every terminal shares the fixture's target and clock, so several tills upload into the
        // same cloud database.
        made.service = std::make_unique<BackupService>(std::make_shared<SqliteBackupSource>(made.database),
                                                       target, clock);
    }
    // Seeded with one business's rows.
    std::unique_ptr<Terminal> terminal(const std::string& prefix, const std::string& business) {
        auto made = std::make_unique<Terminal>();
        open(*made);
        made->raw->exec(seed_script(prefix, business));
        return made;
    }
    // The terminal as a restore of an earlier copy of its file leaves it.
    std::unique_ptr<Terminal> restored(const std::filesystem::path& copy) {
        auto made = std::make_unique<Terminal>();
        // The copy is put in place before open(), so the terminal opens the older file, cursors
        // and all, instead of a fresh one.
        std::filesystem::copy_file(copy, made->folder / LOCAL_DATABASE_FILE_NAME);
        open(*made);
        return made;
    }

    // Every row of a business in a copied table, sorted: from the local file (a row without a business
    // counts as the terminal's) and from the cloud (flags as 0 and 1, as they are kept locally).
    Rows local_rows(testing::RawDatabase& raw, const BackupTable& entry) {
        std::string select;
        for (const auto& column :
             raw.column("SELECT name FROM pragma_table_info('" + std::string(entry.table) + "')")) {
            if (!select.empty()) select += ", ";
            select += column == "business_id" ? "COALESCE(business_id, (SELECT business_id FROM terminal))"
                                              : column;
        }
        Rows rows = raw.rows("SELECT " + select + " FROM " + std::string(entry.table));
        // Rows are sorted on both sides so the comparison ignores order, and binary_search can be
        // used on the cloud side.
        std::ranges::sort(rows);
        return rows;
    }
    Rows cloud_rows(const BackupTable& entry, const std::string& business) {
        const std::string table(entry.table);
        std::string select;
        for (const auto& column :
             cloud.rows("SELECT column_name, data_type FROM information_schema.columns WHERE table_name = '" +
                        table + "' ORDER BY ordinal_position")) {
            if (!select.empty()) select += ", ";
            // Each column is cast to text, with booleans cast through int first, so a cloud true
            // reads "1" as SQLite keeps it.
            select += *column[0] + (*column[1] == "boolean" ? "::int::text" : "::text");
        }
        Rows rows =
            cloud.rows("SELECT " + select + " FROM " + table + " WHERE business_id = '" + business + "'");
        std::ranges::sort(rows);
        return rows;
    }
    // The cloud holds exactly the rows of these terminals of one business.
    void expect_cloud_holds(const std::vector<Terminal*>& terminals, const std::string& business) {
        // For every copied table, the concatenated local rows of the given terminals must equal
        // the cloud's rows for the business. The non-empty check keeps the equality from passing
        // on two empty sets when the seed missed a table.
        for (const BackupTable& entry : BACKUP_TABLES) {
            SCOPED_TRACE(entry.table);
            Rows expected;
            for (Terminal* local : terminals)
                std::ranges::copy(local_rows(*local->raw, entry), std::back_inserter(expected));
            std::ranges::sort(expected);
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(cloud_rows(entry, business), expected);
        }
    }
    void expect_cloud_holds(Terminal& local, const std::string& business) {
        expect_cloud_holds(std::vector<Terminal*>{&local}, business);
    }

    // These are declared before the fixture's methods use them. target stays empty until SetUp
    // assigns it.
    testing::PostgresTestDatabase cloud;
    std::shared_ptr<PostgresBackupTarget> target;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::vector<std::string> logged;
};

TEST_F(CloudBackupTest, AFullPassArrivesWholeAndASecondSendsNothingNew) {
    auto shop = terminal("b1", "biz-1");
    const auto first = shop->service->run_backup();
    ASSERT_TRUE(first) << first.error().debug_string();
    // 269 is 250 + 19, and 20 is the number of tables the seed script fills.
    EXPECT_EQ(first->total, 269);  // 250 categories and one row in each other table
    EXPECT_EQ(first->tables.size(), 20u);
    expect_cloud_holds(*shop, "biz-1");
    // The category was seeded with a NULL business and arrives under the terminal's.
    EXPECT_EQ(cloud.value("SELECT business_id FROM categories WHERE id = 'b1-cat-7'"), "biz-1");

    const auto second = shop->service->run_backup();
    ASSERT_TRUE(second) << second.error().debug_string();
    // Nothing changed since the first pass, so the second sends no rows and reports no tables.
    EXPECT_EQ(second->total, 0);
    EXPECT_TRUE(second->tables.empty());
    expect_cloud_holds(*shop, "biz-1");
    EXPECT_EQ(shop->raw->value("SELECT rows_uploaded FROM backup_runs"), "0");
    // A pass with no refused rows writes nothing to the log.
    EXPECT_TRUE(logged.empty());
}

// Each till keeps its own catalogue, so the same internal code and barcode come from every till of a
// shop as well as from other shops.
TEST_F(CloudBackupTest, TillsWithTheSameCodeAndBarcodeAllCopy) {
    // The prefix keeps ids apart across cases, since both cases share one cloud database within
    // this test.
    struct Case {
        std::string_view name;
        std::string prefix;  // of the tills' ids, unique in the cloud
        std::string first_business, second_business;
    };
    const Case cases[] = {
        {"two businesses", "x", "biz-1", "biz-2"},
        {"two tills of one business", "y", "biz-3", "biz-3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = terminal(c.prefix + "1", c.first_business);
        auto second = terminal(c.prefix + "2", c.second_business);
        const auto one = first->service->run_backup();
        ASSERT_TRUE(one) << one.error().debug_string();
        const auto other = second->service->run_backup();
        ASSERT_TRUE(other) << other.error().debug_string();
        // For one business, cloud_rows cannot tell the tills apart, so both tills' rows are
        // checked together against it.
        if (c.first_business == c.second_business) {
            expect_cloud_holds({first.get(), second.get()}, c.first_business);
        } else {
            expect_cloud_holds(*first, c.first_business);
            expect_cloud_holds(*second, c.second_business);
        }
        // The counts are limited to this case's businesses because the cloud already holds the
        // earlier case's rows. Each count of 2 is one product or barcode per till.
        const std::string of_these =
            " AND business_id IN ('" + c.first_business + "', '" + c.second_business + "')";
        EXPECT_EQ(
            cloud.value("SELECT count(*) FROM product_barcodes WHERE barcode = '7701234567890'" + of_these),
            "2");
        EXPECT_EQ(cloud.value("SELECT count(*) FROM products WHERE sku = 'SKU-1'" + of_these), "2");
    }
}

// The local file takes the swap in one transaction; the cloud takes the two rows one after the other.
TEST_F(CloudBackupTest, TwoCodesSwappedOnOneTillCopy) {
    auto shop = terminal("b1", "biz-1");
    // A second product and barcode are added and uploaded first, so the swap below changes rows
    // the cloud already holds.
    shop->raw->exec(
        "INSERT INTO products (id, business_id, sku, name, search_text, unit, price, cost, tax_category_id, "
        "track_stock, min_stock_milli, active, created_at, updated_at) VALUES "
        "('b1-prod-2', 'biz-1', 'SKU-2', 'Jugo', 'jugo', 'und', 2500, 1200, 'b1-tax', 0, 0, 1, 2000, 2000);"
        "INSERT INTO product_barcodes (id, business_id, product_id, barcode, created_at, updated_at) "
        "VALUES ('b1-bar-2', 'biz-1', 'b1-prod-2', '7709999999999', 2000, 2000);");
    const auto before = shop->service->run_backup();
    ASSERT_TRUE(before) << before.error().debug_string();

    // The swap passes through a NULL sku and an empty barcode inside one transaction. Both rows
    // end with updated_at 3000, because the last update of each pair leaves updated_at as the
    // first one set it.
    shop->raw->exec(
        "BEGIN;"
        "UPDATE products SET sku = NULL, updated_at = 3000 WHERE id = 'b1-prod';"
        "UPDATE products SET sku = 'SKU-1', updated_at = 3000 WHERE id = 'b1-prod-2';"
        "UPDATE products SET sku = 'SKU-2' WHERE id = 'b1-prod';"
        "UPDATE product_barcodes SET barcode = '', updated_at = 3000 WHERE id = 'b1-bar';"
        "UPDATE product_barcodes SET barcode = '7701234567890', updated_at = 3000 WHERE id = 'b1-bar-2';"
        "UPDATE product_barcodes SET barcode = '7709999999999' WHERE id = 'b1-bar';"
        "COMMIT;");
    const auto swapped = shop->service->run_backup();
    ASSERT_TRUE(swapped) << swapped.error().debug_string();
    // There is no business filter here, because this test's till is the only writer to the cloud.
    EXPECT_EQ(cloud.rows("SELECT id, sku FROM products ORDER BY id"),
              (Rows{{"b1-prod", "SKU-2"}, {"b1-prod-2", "SKU-1"}}));
    expect_cloud_holds(*shop, "biz-1");
}

// A restore puts back the file of an earlier day, cursors included: the cloud already holds what the till
// did after that copy, and the till now does it again its own way.
TEST_F(CloudBackupTest, ATillRestoredToAnOlderCopyGoesOnCopyingItsNewSales) {
    auto shop = terminal("b1", "biz-1");
    ASSERT_TRUE(shop->service->run_backup());
    TempDir copies;
    const auto older_copy = copies / "pos-older.db";
    // VACUUM INTO writes a consistent copy of the file as it stands right after the first pass.
    shop->raw->exec("VACUUM INTO '" + older_copy.string() + "'");

    // After the copy: receipt 2, and the day's cash session closed and the next one opened.
    const std::string second_sale =
        "INSERT INTO sales (id, business_id, terminal_id, cash_session_id, series, number, receipt_no, "
        "user_id, gross, discount_total, tax_total, total, paid, change_given, created_at, updated_at) "
        "VALUES ('{id}', 'biz-1', 'b1-term', '{cash}', 'A', 2, 'A-000002', 1, 900, 0, 0, 900, 900, 0, "
        "{at}, {at});"
        "UPDATE receipt_counters SET last_number = 2, updated_at = {at} WHERE id = 'b1-rc';"
        "UPDATE cash_sessions SET closed_by = 1, closed_at = {at}, expected_cash = 11500, "
        "counted_cash = 11500, difference = 0, updated_at = {at} WHERE id = 'b1-cash';"
        "INSERT INTO cash_sessions (id, business_id, terminal_id, opened_by, opened_at, opening_float, "
        "created_at, updated_at) VALUES ('{cash}', 'biz-1', 'b1-term', 1, {at}, 10000, {at}, {at});";
    // Each placeholder is replaced wherever it occurs; for example, {at} appears nine times in the
    // script.
    const auto filled = [&](const std::string& id, const std::string& cash, const std::string& at) {
        std::string script = second_sale;
        const std::pair<std::string, std::string> fields[] = {{"{id}", id}, {"{cash}", cash}, {"{at}", at}};
        for (const auto& [name, value] : fields) {
            for (auto found = script.find(name); found != std::string::npos; found = script.find(name))
                script.replace(found, name.size(), value);
        }
        return script;
    };
    shop->raw->exec(filled("b1-sale-2", "b1-cash-2", "5000"));
    ASSERT_TRUE(shop->service->run_backup());

    // The restored till lacks b1-sale-2 and b1-cash-2. It reissues receipt A-000002 and opens a
    // session under different ids, at 9000.
    auto restored_shop = restored(older_copy);
    restored_shop->raw->exec(filled("b1-sale-again", "b1-cash-again", "9000"));
    const auto after_restore = restored_shop->service->run_backup();
    ASSERT_TRUE(after_restore) << after_restore.error().debug_string();
    // Both sales numbered A-2 and both open sessions must sit in the cloud side by side: what the
    // till uploaded before the restore stays, and the reissued rows are added.
    EXPECT_EQ(cloud.rows("SELECT id FROM sales WHERE terminal_id = 'b1-term' AND series = 'A' AND number = 2 "
                         "ORDER BY id"),
              (Rows{{"b1-sale-2"}, {"b1-sale-again"}}));
    EXPECT_EQ(cloud.rows("SELECT id FROM cash_sessions WHERE terminal_id = 'b1-term' AND closed_at IS NULL "
                         "ORDER BY id"),
              (Rows{{"b1-cash-2"}, {"b1-cash-again"}}));
    // Only containment is checked, because the cloud also keeps rows the restored file no longer
    // has. The failure message names each missing row by its first column.
    for (const BackupTable& entry : BACKUP_TABLES) {
        SCOPED_TRACE(entry.table);
        const Rows in_cloud = cloud_rows(entry, "biz-1");
        for (const auto& row : local_rows(*restored_shop->raw, entry)) {
            EXPECT_TRUE(std::ranges::binary_search(in_cloud, row)) << *row[0];
        }
    }
}

TEST_F(CloudBackupTest, AColumnMissingInTheCloudFailsTheCallAndWritesNothing) {
    cloud.exec("CREATE TABLE t (id TEXT PRIMARY KEY, second TEXT)");
    // Table t has no column "first". For a missing table, the error names the first column in the
    // call, id, as absent.
    EXPECT_EQ(target->upload_rows("t", "id", {"id", "first"}, {{"a", "x"}}, "biz-1").error().error,
              AppError::internal("La columna t.first no existe en Neon."));
    EXPECT_EQ(target->upload_rows("absent", "id", {"id", "first"}, {{"a", "x"}}, "biz-1").error().error,
              AppError::internal("La columna absent.id no existe en Neon."));
    EXPECT_EQ(cloud.value("SELECT count(*) FROM t"), "0");
}

TEST_F(CloudBackupTest, AFailingSecondStatementTakesBackTheFirst) {
    std::vector<BackupRow> rows;
    // 201 rows with only the last invalid; in line with the test's name, the bad row is sent in a
    // later statement than the valid ones. The zero count below shows the earlier rows were rolled
    // back.
    for (int i = 0; i < 201; ++i) rows.push_back(category("c" + std::to_string(i), "biz-1", "Bebidas"));
    rows.back()[2] = nullptr;  // name is NOT NULL in the cloud
    const auto failed = target->upload_rows("categories", "id", kCategoryColumns, rows, "biz-1");
    ASSERT_FALSE(failed);
    // The cause for the settings page; the server's own words for the log.
    EXPECT_EQ(failed.error().error, AppError::internal("la base en la nube rechazó la operación"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("null value in column \"name\""), std::string::npos) << logged[0];
    // The server refused the rows and still answers: the other tables can go on.
    EXPECT_EQ(failed.error().scope, BackupUploadFailure::Scope::Table);
    EXPECT_EQ(cloud.value("SELECT count(*) FROM categories"), "0");
}

TEST_F(CloudBackupTest, ATextHoldingANulFailsThePageNamingItsRowAndWritesNothing) {
    // An older row, stored before page calls refused such texts; the cloud's text type cannot hold it.
    const std::vector<BackupRow> rows = {category("c1", "biz-1", "Bebidas"),
                                         category("c2", "biz-1", std::string("Lác\0teos", 9))};
    const auto failed = target->upload_rows("categories", "id", kCategoryColumns, rows, "biz-1");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error, AppError::internal("La fila c2 de categories tiene un carácter nulo (U+0000) en "
                                                 "name, que la base de datos en la nube no admite; no se subió."));
    // The valid row c1 is not written either: the page fails as a whole.
    EXPECT_EQ(cloud.value("SELECT count(*) FROM categories"), "0");
}

TEST_F(CloudBackupTest, OnlyThisBusinessesRowsAreSentAndAKeyHeldByAnotherBusinessStaysAsItIs) {
    // "shared" already belongs to biz-2 and "mine" to biz-1, so the upload meets both a foreign
    // key and an own key.
    cloud.exec(
        "INSERT INTO categories (id, business_id, name, created_at, updated_at) VALUES "
        "('shared', 'biz-2', 'Ajena', 1, 1), ('mine', 'biz-1', 'Vieja', 1, 1)");
    const std::vector<BackupRow> rows = {
        category("shared", "biz-1", "Mía"), category("mine", "biz-1", "Nueva"),
        category("new", "biz-1", "Nueva"), category("other", "biz-2", "Ajena"),
        category("none", nullptr, "Sin negocio")};
    // Three of the five rows name biz-1. "other" (biz-2) and "none" (no business) are not sent.
    // "mine" is updated, "new" is inserted, and "shared" keeps biz-2's values.
    EXPECT_EQ(target->upload_rows("categories", "id", kCategoryColumns, rows, "biz-1"), 3u);
    EXPECT_EQ(cloud.rows("SELECT id, business_id, name FROM categories ORDER BY id"),
              (Rows{{"mine", "biz-1", "Nueva"}, {"new", "biz-1", "Nueva"}, {"shared", "biz-2", "Ajena"}}));
    // The single log line names the table and the held key, but not the refused row's value "Mía".
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("shared"), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("categories"), std::string::npos) << logged[0];
    EXPECT_EQ(logged[0].find("Mía"), std::string::npos) << logged[0];
}

}  // namespace
}  // namespace tarvel
