/*
 * Checks that the stock_levels table, which holds each product's stock and is kept up by triggers,
 * answers exactly what summing stock_movements answers. The fixture stocks five products of
 * different kinds. Each test then writes movements or products and calls
 * expect_reads_match_the_movements, which compares product_stock, the full stock page and both
 * counts against SQL constants that sum the movements directly. Writes go through the application
 * services the commands use (purchase, sale, void, adjustment, catalog import), through raw SQL
 * edits, or through damage to the table that ensure_indexes must repair. The last test reads the
 * page from another thread while the shared connection holds an open write.
 */
#include "infrastructure/sqlite/stock_level_table.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "application/catalog_csv_import.hpp"
#include "application/catalog_csv_parser.hpp"
#include "application/catalog_state.hpp"
#include "application/purchase_recording.hpp"
#include "application/sale_completion.hpp"
#include "application/sale_void.hpp"
#include "application/stock_adjustment.hpp"
#include "infrastructure/sqlite/sqlite_batched_writer.hpp"
#include "infrastructure/sqlite/sqlite_cash_repository.hpp"
#include "infrastructure/sqlite/sqlite_sale_repository.hpp"
#include "support/inventory_test_store.hpp"

namespace tarvel {
namespace {

using testing::InventoryTestStore;
using testing::ProductFields;

// One id serves as the signed-in user, as the opener of the cash session and as the author of
// purchases and adjustments.
constexpr std::int64_t ADMIN = 1;

// The stock page's products with each stock summed from the movements, low ones first: what the reads
// answered before the table kept the stocks.
const std::string PAGE_FROM_MOVEMENTS =
    "SELECT p.id || ' ' || COALESCE(s.total, 0) FROM products p LEFT JOIN (SELECT product_id, "
    "SUM(quantity_milli) AS total FROM stock_movements GROUP BY product_id) s ON s.product_id = p.id "
    "WHERE p.track_stock = 1 AND p.active = 1 "
    "ORDER BY COALESCE(s.total, 0) <= p.min_stock_milli DESC, p.search_text, p.id";
// Low means at or under the minimum, so a product exactly at its minimum counts. Only tracked,
// active products are counted, and a product with no movements has a stock of 0.
const std::string LOW_COUNT_FROM_MOVEMENTS =
    "SELECT COUNT(*) FROM products p WHERE p.track_stock = 1 AND p.active = 1 AND (SELECT "
    "COALESCE(SUM(m.quantity_milli), 0) FROM stock_movements m WHERE m.product_id = p.id) <= "
    "p.min_stock_milli";
// Unlike the page, this covers every product in id order, untracked and inactive ones included.
const std::string STOCKS_FROM_MOVEMENTS =
    "SELECT p.id || ' ' || (SELECT COALESCE(SUM(m.quantity_milli), 0) FROM stock_movements m "
    "WHERE m.product_id = p.id) FROM products p ORDER BY p.id";

// Every writer of movements and of what lists a product, through the services the commands use, on
// products of every kind; after each step the stock reads must answer what the movements sum to.
class StockLevelTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Products of each kind the stock reads treat differently: a plain one, one sold by the
        // kilogram, an untracked one, an inactive one, and one left with the defaults.
        store.add_product("p-rice", "Arroz", {.min_stock_milli = 2000, .sku = "A1"});
        store.add_product("p-sugar", "Azúcar", {.unit = Unit::kg, .min_stock_milli = 500, .sku = "A2"});
        store.add_product("p-bag", "Bolsa", {.track_stock = false, .sku = "A3"});
        store.add_product("p-oil", "Aceite", {.active = false, .min_stock_milli = 1000, .sku = "A4"});
        store.add_product("p-milk", "Leche", {.sku = "A5"});
        // Opened before any step runs, since sell completes sales through the sales state built on
        // this cash repository.
        ASSERT_TRUE(cash->open_cash_session("terminal-1", ADMIN, 0, 1));
        ASSERT_TRUE(SqliteSaleRepository::ensure_indexes(*store.database));
    }

    // What the movements sum to, against the three reads and the page.
    void expect_reads_match_the_movements() {
        auto raw = store.raw();
        std::vector<std::string> stocks;
        for (const auto& id : raw.column("SELECT id FROM products ORDER BY id")) {
            // Stock is asked for every product, so untracked and inactive ones are checked here as
            // well.
            const auto stock = store.repository->product_stock(id);
            ASSERT_TRUE(stock) << stock.error().debug_string();
            stocks.push_back(id + " " + std::to_string(*stock));
        }
        EXPECT_EQ(stocks, raw.column(STOCKS_FROM_MOVEMENTS));

        // Empty text, not only low, starting at offset 0. The comparison expects this query to
        // return every row the page holds, not just a first slice.
        const auto page = store.repository->list_stock_levels(StockQuery{"", false, -1, 0});
        ASSERT_TRUE(page) << page.error().debug_string();
        std::vector<std::string> listed;
        for (const auto& level : page->items)
            listed.push_back(level.product_id + " " + std::to_string(level.stock_milli));
        EXPECT_EQ(listed, raw.column(PAGE_FROM_MOVEMENTS));
        // The page's total must count the same rows as its items.
        EXPECT_EQ(page->total, static_cast<std::int64_t>(listed.size()));

        // The low count from the table's bookkeeping is checked against a fresh count over the
        // summed movements.
        EXPECT_EQ(store.repository->count_stock_levels(StockQuery{.only_low = true}),
                  std::stoll(raw.value(LOW_COUNT_FROM_MOVEMENTS)));
        EXPECT_EQ(store.repository->count_stock_levels(StockQuery{}),
                  static_cast<std::int64_t>(listed.size()));
    }

    Sale sell(const std::vector<CartLine>& lines) {
        SaleCompletionRequest request;
        request.lines = lines;
        // A single cash payment, large enough that every cart in these tests completes.
        request.payments = {PaymentInput{std::nullopt, 1'000'000, PaymentMethod::Cash}};
        auto sale = complete_sale_request(sales, admin, std::move(request));
        EXPECT_TRUE(sale) << sale.error().debug_string();
        // On failure the EXPECT has already recorded it, and an empty Sale lets the remaining
        // steps still run.
        return sale ? *sale : Sale{};
    }

    void adjust(const std::string& product_id, const std::string& mode, QuantityMilli quantity) {
        const auto adjusted = adjust_stock(*store.state, ADMIN, {product_id, mode, quantity, "conteo"});
        ASSERT_TRUE(adjusted) << adjusted.error().debug_string();
    }

    void import(const std::string& text) {
        auto parsed = parse_catalog_csv(text);
        ASSERT_TRUE(parsed) << parsed.error();
        // The import writes through a SqliteBatchedWriter on the same database, so the table must
        // follow batched catalog writes as well as single ones.
        const CatalogState catalog{store.catalog, store.state->audit, store.clock, store.ids,
                                   std::make_shared<SqliteBatchedWriter>(store.database)};
        const auto imported = import_catalog_rows(catalog, std::move(*parsed));
        ASSERT_TRUE(imported) << imported.error().debug_string();
        // The streamed message is only built when the expectation fails, so front() is read only
        // on a non-empty list.
        EXPECT_TRUE(imported->errors.empty()) << imported->errors.front().message;
    }

    InventoryTestStore store;
    std::shared_ptr<SqliteCashRepository> cash =
        std::make_shared<SqliteCashRepository>(store.database, store.ids);
    const User admin{.id = ADMIN, .username = "admin", .display_name = "Admin", .role = Role::Admin};

    // Fields initialize in declaration order: store first, then cash on its database, then the
    // sales state built through cash.
    const SalesState sales = store.sales_through(cash);
};

TEST_F(StockLevelTableTest, EveryWriterKeepsTheReadsEqualToTheSumOfTheMovements) {
    // The reads must agree before anything is written, while no movements exist.
    expect_reads_match_the_movements();
    Sale voided;
    struct Step {
        std::string_view name;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"purchase of tracked, untracked and inactive products",
         [&] {
             // The untracked and the inactive product are included too; whatever movements the
             // service records for them, the per-product reads must match.
             const auto purchase =
                 validate_and_record_purchase(*store.state, ADMIN,
                                              PurchaseRequest{.lines = {{"p-rice", 5000, 10},
                                                                        {"p-sugar", 1250, 20},
                                                                        {"p-bag", 3000, 1},
                                                                        {"p-oil", 4000, 30}}});
             ASSERT_TRUE(purchase) << purchase.error().debug_string();
         }},
        {"sale of two lines and one of the untracked product",
         [&] {
             sell({{"p-rice", 2000}, {"p-sugar", 750}});
             sell({{"p-bag", 1000}});
         }},
        {"sale that goes below zero",
         [&] {
             // Milk has no stock yet, so this sale takes it below zero. The sale is kept for the
             // void step.
             voided = sell({{"p-milk", 3000}, {"p-rice", 1000}});
         }},
        {"void of that sale",
         [&] {
             // Whatever the void does to the sale's movements, the reads must follow it.
             const auto sale = void_sale(sales, admin, voided.id, "error de cobro");
             ASSERT_TRUE(sale) << sale.error().debug_string();
         }},
        {"count adjustment", [&] { adjust("p-rice", "count", 7000); }},
        {"delta adjustment down to the minimum", [&] { adjust("p-sugar", "delta", -750); }},
        {"delta adjustment of an inactive product", [&] { adjust("p-oil", "delta", -4000); }},
        {"import that changes minimums, tracking and activity and adds a product",
         [&] {
             import(
                 "nombre;codigo_interno;unidad;precio;controla_stock;stock_minimo;activo\n"
                 "Arroz;A1;und;1000;si;9;si\n"
                 "Bolsa;A3;und;1000;si;0;si\n"
                 "Aceite;A4;und;1000;si;1;si\n"
                 "Leche;A5;und;1000;no;0;si\n"
                 "Sal;A6;und;1000;si;2;si\n");
         }},
        {"sale of the imported product",
         [&] {
             // The imported product is found by its SKU, the only thing known about it here.
             const auto salt = store.catalog->find_product_by_sku("A6");
             ASSERT_TRUE(salt && *salt);
             sell({{(*salt)->id, 1000}});
         }},
        {"renames that move products in the search order",
         [&] {
             import(
                 "nombre;codigo_interno;unidad;precio;controla_stock;stock_minimo;activo\n"
                 "Zanahoria;A1;und;1000;si;9;si\n"
                 "Aceite de oliva;A6;und;1000;si;2;si\n");
         }},
    };
    // The reads are checked after every step, and SCOPED_TRACE names the step in any failure.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        expect_reads_match_the_movements();
    }
}

TEST_F(StockLevelTableTest, AMissingOrChangedTableIsBuiltAgainFromTheMovements) {
    // Movements on two tracked products and on the untracked one, including a sale, fill the table
    // before it is damaged.
    store.add_movement("p-rice", 5000);
    store.add_movement("p-rice", -4000, StockMovementKind::Sale);
    store.add_movement("p-sugar", 2500, StockMovementKind::Purchase);
    store.add_movement("p-bag", 7000);
    // The table's contents before any damage, with '-' where no minimum is listed; every repair
    // must rebuild exactly this.
    const std::string expected = store.raw().value(
        "SELECT group_concat(product_id || ' ' || stock_milli || ' ' "
        "|| IFNULL(listed_min_milli, '-'), ',') FROM "
        "(SELECT * FROM stock_levels ORDER BY product_id)");
    // Each damage is applied to the table as the repair of the previous damage left it.
    const char* const damages[] = {
        "DROP TABLE stock_levels",
        "DROP TRIGGER stock_levels_after_movement_insert",
        "DROP TABLE stock_level_counts",
        "DELETE FROM stock_level_counts",
        // a file from before the table: a shape the program does not know any more
        "DROP TABLE stock_levels; CREATE TABLE stock_levels (product_id TEXT PRIMARY KEY, stock INTEGER)",
        // the table as the build before the page's index made it, with its rows
        "CREATE TABLE kept AS SELECT product_id, stock_milli, listed_min_milli FROM stock_levels; "
        "DROP TABLE stock_levels; CREATE TABLE stock_levels (product_id TEXT PRIMARY KEY, "
        "stock_milli INTEGER NOT NULL, listed_min_milli INTEGER) WITHOUT ROWID; "
        "INSERT INTO stock_levels SELECT * FROM kept; DROP TABLE kept",
        "DROP INDEX idx_stock_levels_page",
    };
    for (const char* damage : damages) {
        SCOPED_TRACE(damage);
        store.raw().exec(damage);
        // ensure_indexes must notice the missing or changed piece and rebuild the table from the
        // movements.
        ASSERT_TRUE(SqliteInventoryRepository::ensure_indexes(*store.database));
        EXPECT_EQ(store.raw().value("SELECT group_concat(product_id || ' ' || stock_milli || ' ' || "
                                    "IFNULL(listed_min_milli, '-'), ',') FROM (SELECT * FROM stock_levels "
                                    "ORDER BY product_id)"),
                  expected);
        // The page's index comes back too, whichever damage was done.
        EXPECT_EQ(store.raw().value("SELECT count(*) FROM sqlite_schema WHERE type = 'index' "
                                    "AND name = 'idx_stock_levels_page'"),
                  "1");
        expect_reads_match_the_movements();
        // and the triggers are back: a new movement counts at once
        store.add_movement("p-milk", 1000);
        // This cancels the movement just before it, leaving milk's sum where it was, so later
        // comparisons with expected still hold.
        store.add_movement("p-milk", -1000);
        expect_reads_match_the_movements();
    }
}

TEST_F(StockLevelTableTest, MovementsChangedOrRemovedAndProductsRenamedOrRemovedStayInStep) {
    store.add_movement("p-rice", 5000);
    store.add_movement("p-sugar", 2500, StockMovementKind::Purchase);
    auto raw = store.raw();
    // The table must follow raw edits that bypass the services; here a movement's quantity changes
    // from 5000 to 6000.
    raw.exec("UPDATE stock_movements SET quantity_milli = 6000 WHERE product_id = 'p-rice'");
    expect_reads_match_the_movements();
    // Moving sugar's movements to milk must take the stock from one product and give it to the
    // other.
    raw.exec("UPDATE stock_movements SET product_id = 'p-milk' WHERE product_id = 'p-sugar'");
    expect_reads_match_the_movements();
    raw.exec("DELETE FROM stock_movements WHERE product_id = 'p-rice'");
    expect_reads_match_the_movements();
    // A product whose id changes must keep its stock under the new id.
    raw.exec("UPDATE products SET id = 'p-bag-2' WHERE id = 'p-bag'");
    expect_reads_match_the_movements();
    // Oil has no movements in this test, so its row must simply go.
    raw.exec("DELETE FROM products WHERE id = 'p-oil'");
    expect_reads_match_the_movements();
    // After all the edits, the stored low count agrees with a fresh count.
    EXPECT_EQ(raw.value(LOW_COUNT_FROM_MOVEMENTS), raw.value("SELECT low FROM stock_level_counts"));
}

// The stock page and its counts are read on a connection of their own: a till holding the shared one in
// the middle of a write neither holds them up nor shows them what it has not committed.
TEST_F(StockLevelTableTest, PageAndCountsReadBesideAnOpenWriteAndLeaveNoConnectionBehind) {
    store.add_movement("p-rice", 5000);
    // Reads the first 50 rows of the page, the low count and the count matching a text, all the
    // reads that must not wait on the shared connection.
    const auto page_and_counts = [&] {
        std::vector<std::string> seen;
        const auto levels = store.repository->list_stock_levels(StockQuery{"", false, 50, 0}).value();
        for (const auto& level : levels.items)
            seen.push_back(level.product_id + " " + std::to_string(level.stock_milli));
        seen.push_back(
            std::to_string(store.repository->count_stock_levels(StockQuery{.only_low = true}).value()));
        seen.push_back(std::to_string(store.repository->count_stock_levels(StockQuery{"arroz"}).value()));
        return seen;
    };
    const auto committed = page_and_counts();
    std::future<std::vector<std::string>> read;
    bool answered = false;
    {
        // The shared connection is taken and kept, with a write open, until this block ends.
        auto till = store.database->lock();
        auto transaction = till.begin();
        ASSERT_TRUE(transaction);
        // An uncommitted sale of rice. A reader on the shared connection would either wait for it
        // or see it.
        ASSERT_TRUE(
            till.execute("INSERT INTO stock_movements (id, product_id, kind, quantity_milli, created_at, "
                         "updated_at) VALUES ('m-open', 'p-rice', 'sale', -4000, 1, 1)"));
        // Runs on another thread while the write stays open. If it needed the shared connection,
        // it would wait past the limit, since the lock is only released when the block ends.
        read = std::async(std::launch::async, page_and_counts);
        // Decided inside the block, before the dropped transaction rolls the write back.
        answered = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }
    ASSERT_TRUE(answered);
    // The reader saw only committed data: rice without the open -4000.
    EXPECT_EQ(read.get(), committed);

    // The shared connection is the last one open, so closing it writes the log back, as a restore needs.
    auto connection = store.database->lock();
    ASSERT_TRUE(connection.close());
    // The log file is gone, which shows that the page reads left no connection open to keep it.
    EXPECT_FALSE(std::filesystem::exists(store.dir.path() / "pos.db-wal"));
    ASSERT_TRUE(connection.reopen());
}

}  // namespace
}  // namespace tarvel
