// Inventory at 100,000 products and 1,000,000 stock movements, in two shops: one that restocks, where a
// dozen products are at or below their minimum ("restocked"), and one where about one product in seven is
// ("short"). In each, the stock page through the dispatcher, in turns with the program's own read of it
// run bare ("sql/": the signed-in user's read, then the statements of the page and its total on a
// read-only connection kept open, in one read transaction): the first page, the low-only one, a page 30%
// of the catalogue deep and the last one, plain and with a typed search ("leche alpina", which the trigram
// index answers, and "al", which is walked). Before any timing each of those pages and totals is checked
// against a plain statement that sums every product's movements. Then, in the restocked shop, the low
// count, a product's history (of a quiet product and of one sold all day), a stock adjustment, each beside
// its statements bare, and a sale alone in turns with the same sale beside a looping low count
// ("alone/"). Prints p50, p95 and p99 of each case and the ratios. The stock-level table is dropped and
// built again from the movements once, timed, as a file without it is at start-up.
//
// TARVEL_BENCH_PRODUCTS and TARVEL_BENCH_MOVEMENTS set other sizes (1000000 and 2000000 for a large shop,
// whose deep page is 300,000 deep); TARVEL_BENCH_SCHEMA_INDEXES_ONLY=1 measures without the indexes the
// inventory repository adds to the schema, TARVEL_BENCH_WITHOUT_INDEX=<name> without one of them;
// TARVEL_BENCH_KEEP names an empty folder where the databases stay, one subfolder per shop.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/dispatcher.hpp"
#include "application/audit_log.hpp"
#include "application/auth_service.hpp"
#include "application/inventory_state.hpp"
#include "application/sales_state.hpp"
#include "bare_sql.hpp"
#include "bench_support.hpp"
#include "domain/unicode_text.hpp"
#include "infrastructure/platform/system_clock.hpp"
#include "infrastructure/platform/uuid_v7_id_generator.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/side_connection.hpp"
#include "infrastructure/sqlite/sqlite_audit_repository.hpp"
#include "infrastructure/sqlite/sqlite_business_repository.hpp"
#include "infrastructure/sqlite/sqlite_cash_repository.hpp"
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"
#include "infrastructure/sqlite/sqlite_customer_repository.hpp"
#include "infrastructure/sqlite/sqlite_inventory_repository.hpp"
#include "infrastructure/sqlite/sqlite_sale_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_settings_repository.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "infrastructure/sqlite/stock_level_table.hpp"
#include "infrastructure/sqlite/stock_page_reader.hpp"
#include "presentation/inventory_commands.hpp"
#include "presentation/sale_commands.hpp"

namespace tarvel {
namespace {

using bench::fail;
using bench::must;
using bench::print_percentiles;
using bench::read_all;
using bench::timed;

int size_from(const char* variable, int fallback) {
    const char* wanted = std::getenv(variable);
    return wanted && *wanted ? std::atoi(wanted) : fallback;
}

const int PRODUCT_COUNT = size_from("TARVEL_BENCH_PRODUCTS", 100'000);
const int MOVEMENT_COUNT = size_from("TARVEL_BENCH_MOVEMENTS", 1'000'000);
constexpr int BUSY_MOVEMENTS = 20'000;  // of one product sold all day long
constexpr std::int64_t PAGE_SIZE = 50;
const std::int64_t DEEP_OFFSET = PRODUCT_COUNT * 3 / 10;
constexpr std::int64_t ADMIN_ID = 1;
constexpr const char* TERMINAL = "bench-terminal";
constexpr int SALE_LINES = 3;
constexpr Money PRICE = 2500;

const char* const GOODS[] = {"Leche", "Arroz",    "Café", "Azúcar", "Aceite",
                             "Jabón", "Galletas", "Pan",  "Queso",  "Yogur"};
const char* const BRANDS[] = {"Alpina",   "Colanta", "Diana",    "Roa",     "Nutresa", "Zenú",
                              "Ramo",     "Águila",  "Postobón", "Fruco",   "Doria",   "Quala",
                              "Manitoba", "Familia", "Éxito",    "Olímpica"};
const char* const SIZES[] = {"250 g", "500 g", "1 kg", "1 L", "2 L", "6 und", "12 und"};

// Ids shaped like the program's: 36 characters, in no useful order.
constexpr const char* PRODUCT_ID_FORMAT = "%08x-0000-7000-8000-%012x";
std::string product_id(long long i) {
    char id[40];
    std::snprintf(id, sizeof id, "%08llx-0000-7000-8000-%012llx", (i * 2654435761LL) % 4294967296LL, i);
    return id;
}
const std::string BUSY_PRODUCT = product_id(1);
const std::string QUIET_PRODUCT = product_id(54'321 % PRODUCT_COUNT);

bool schema_indexes_only() {
    const char* only = std::getenv("TARVEL_BENCH_SCHEMA_INDEXES_ONLY");
    return only && std::string(only) == "1";
}

// How a shop buys: the one that restocks buys 200 units of every product but about eleven, of which it
// buys one; the short one buys 1 to 100 units of each. With minimums of 0 to 9 units and the sales below,
// the first has about a dozen products at or below their minimum (the busy one among them), the second
// about one in seven.
enum class Shop { Restocked, Short };

const char* shop_name(Shop shop) {
    return shop == Shop::Restocked ? "restocked" : "short";
}

std::string purchase_quantity(Shop shop) {
    if (shop == Shop::Short) return "((j * 31) % 100 + 1) * 1000";
    return "CASE WHEN j % " + std::to_string(PRODUCT_COUNT / 11) + " = 5 THEN 1000 ELSE 200000 END";
}

// The movements: every product bought once, then sales spread over them, a busy product's sales last.
std::string movements_sql(Shop shop) {
    const std::string id_of =
        std::string("printf('") + PRODUCT_ID_FORMAT + "', (%1 * 2654435761) % 4294967296, %1)";
    const auto product_of = [&](const std::string& index) {
        std::string sql = id_of;
        for (std::size_t at; (at = sql.find("%1")) != std::string::npos;) sql.replace(at, 2, index);
        return sql;
    };
    const std::string products = std::to_string(PRODUCT_COUNT);
    const std::string sales_end = std::to_string(MOVEMENT_COUNT - BUSY_MOVEMENTS);
    return "WITH RECURSIVE n(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM n WHERE j < " +
           std::to_string(MOVEMENT_COUNT - 1) +
           ")\n"
           "INSERT INTO stock_movements (id, product_id, kind, quantity_milli, ref_type, ref_id, user_id, "
           "created_at, updated_at)\n"
           "SELECT printf('%08x-0001-7000-8000-%012x', (j * 2654435761) % 4294967296, j),\n"
           "  CASE WHEN j < " +
           products + " THEN " + product_of("j") + " WHEN j < " + sales_end + " THEN " +
           product_of("((j * 104729) % " + products + ")") + " ELSE '" + BUSY_PRODUCT +
           "' END,\n"
           "  CASE WHEN j < " +
           products + " THEN 'purchase' ELSE 'sale' END,\n  CASE WHEN j < " + products + " THEN " +
           purchase_quantity(shop) + " ELSE -1000 END,\n  CASE WHEN j < " + products +
           " THEN 'purchase' ELSE 'sale' END, 'ref', 1,\n"
           "  1600000000000 + j * 1000, 1600000000000 + j * 1000 FROM n";
}

double seconds_since(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// One shop's database with the program's services over it, and the bare side's connections.
class World {
  public:
    explicit World(Shop shop)
        : shop_(shop), folder_("tarvel-inventory-bench", bench::DataFolder::KeptAs{shop_name(shop)}) {
        database_ = must(open_local_database(folder_.path()), "open");
        // The catalogue's search index and the stock-level table before the rows, so that their writing
        // keeps them as a shop's work does.
        auto clock = std::make_shared<SystemClock>();
        auto ids = std::make_shared<UuidV7IdGenerator>();
        auto catalog = std::make_shared<SqliteCatalogRepository>(database_, ids);
        must(SqliteInventoryRepository::ensure_indexes(*database_), "indexes");
        must(SqliteSaleRepository::ensure_indexes(*database_), "sale indexes");
        if (count("SELECT COUNT(*) FROM products") == 0) fill();
        rebuild_stock_table();
        if (schema_indexes_only()) {
            auto connection = database_->lock();
            must(connection.execute("DROP INDEX IF EXISTS idx_stock_movements_product_time;"
                                    "DROP INDEX IF EXISTS idx_stock_levels_page;"),
                 "drop indexes");
        } else if (const char* without = std::getenv("TARVEL_BENCH_WITHOUT_INDEX"); without && *without) {
            auto connection = database_->lock();
            must(connection.execute("DROP INDEX IF EXISTS \"" + std::string(without) + "\""), "drop index");
        }
        // No ANALYZE: a shop's file has none, so the planner must find the plans without statistics.

        auth_ = bench::signed_in_admin(database_, ADMIN_ID);
        auto audit = std::make_shared<AuditLog>(TERMINAL, std::make_shared<SqliteAuditRepository>(database_),
                                                clock, ids);
        auto inventory = std::make_shared<InventoryState>(InventoryState{
            std::make_shared<SqliteInventoryRepository>(database_, ids), catalog, audit, clock, ids});
        auto cash = std::make_shared<SqliteCashRepository>(database_, ids);
        if (!must(cash->find_open_session(TERMINAL), "session"))
            must(cash->open_cash_session(TERMINAL, ADMIN_ID, 0, clock->now_ms()), "open session");
        auto sales = std::make_shared<SalesState>(
            SalesState{.terminal_id = TERMINAL,
                       .sales = std::make_shared<SqliteSaleRepository>(database_, ids),
                       .cash = cash,
                       .catalog = catalog,
                       .businesses = std::make_shared<SqliteBusinessRepository>(database_),
                       .customers = std::make_shared<SqliteCustomerRepository>(database_, ids),
                       .settings = std::make_shared<SqliteTerminalSettingsRepository>(database_),
                       .audit = audit,
                       .clock = clock});
        rig_.states().manage(auth_);
        rig_.states().manage(inventory);
        rig_.states().manage(sales);
        CommandList commands = inventory_commands();
        for (auto& command : sale_commands()) commands.push_back(std::move(command));
        rig_.start(std::move(commands));

        reader_ = must(open_side_connection(database_->file(), SQLITE_OPEN_READONLY), "reader");
        on_reader_ = std::make_unique<bench::PreparedOnce>(reader_.get());
        auto connection = database_->lock();
        on_shared_ = std::make_unique<bench::PreparedOnce>(connection.handle());
        std::printf("%s shop: %lld listed products, %lld at or below their minimum\n", shop_name(shop_),
                    static_cast<long long>(count(std::string(LISTED_STOCK_COUNT_SQL))),
                    static_cast<long long>(count(std::string(LOW_STOCK_COUNT_SQL))));
    }

    ~World() {
        on_reader_.reset();
        auto connection = database_->lock();
        on_shared_.reset();
    }

    const char* name() const { return shop_name(shop_); }

    std::string call(const std::string& command, Json args) { return rig_.call(command, std::move(args)); }

    LocalDatabase& database() { return *database_; }
    sqlite3* reader() const { return reader_.get(); }
    // Statements prepared once on the kept read-only connection.
    bench::PreparedOnce& on_reader() { return *on_reader_; }
    // Statements prepared once on the shared connection; used under its lock only.
    bench::PreparedOnce& on_shared() { return *on_shared_; }

    std::int64_t count(const std::string& sql) {
        auto connection = database_->lock();
        auto statement = must(connection.prepare(sql), "count");
        must(statement.step(), "count");
        return must(statement.column_int64(0), "count");
    }

  private:
    void fill() {
        const auto started = std::chrono::steady_clock::now();
        auto connection = database_->lock();
        auto transaction = must(connection.begin(), "begin");
        must(connection.execute("INSERT INTO tax_categories (id, name, rate_bp, created_at, updated_at) "
                                "VALUES ('tax-0', 'Sin impuesto', 0, 1, 1)"),
             "tax");
        auto product =
            must(connection.prepare("INSERT INTO products (id, sku, name, search_text, unit, price, cost, "
                                    "tax_category_id, track_stock, min_stock_milli, active, created_at, "
                                    "updated_at) VALUES (?1, ?2, ?3, ?4, 'und', ?8, 1800, 'tax-0', ?5, "
                                    "?6, ?7, 1, 1)"),
                 "prepare product");
        for (int i = 0; i < PRODUCT_COUNT; ++i) {
            const std::string sku = "SKU-" + std::to_string(i);
            const std::string name = std::string(GOODS[i % 10]) + " " + BRANDS[(i / 10) % 16] + " " +
                                     SIZES[i % 7] + " " + std::to_string(i);
            must(product.reset(), "reset");
            must(product.bind_text(1, product_id(i)), "bind");
            must(product.bind_text(2, sku), "bind");
            must(product.bind_text(3, name), "bind");
            must(product.bind_text(4, normalize_search_text(name + " " + sku)), "bind");
            must(product.bind_bool(5, i % 10 != 9), "bind");
            must(product.bind_int64(6, (i % 10) * 1000), "bind");
            must(product.bind_bool(7, i % 50 != 7), "bind");
            must(product.bind_int64(8, PRICE), "bind");
            must(product.run(), "insert product");
        }
        must(connection.execute(movements_sql(shop_)), "movements");
        must(transaction.commit(), "commit");
        std::printf("%s shop: %d products and %d movements written in %.1f s\n", name(), PRODUCT_COUNT,
                    MOVEMENT_COUNT, seconds_since(started));
    }

    // Drops the stock table and builds it again from the movements, as a file without it is at start-up.
    void rebuild_stock_table() {
        {
            auto connection = database_->lock();
            must(connection.execute("DROP TABLE stock_levels"), "drop stock table");
        }
        const auto started = std::chrono::steady_clock::now();
        must(SqliteInventoryRepository::ensure_indexes(*database_), "indexes");
        std::printf("%s shop: stock table built from %d products and %lld movements in %.2f s\n", name(),
                    PRODUCT_COUNT, static_cast<long long>(count("SELECT COUNT(*) FROM stock_movements")),
                    seconds_since(started));
    }

    Shop shop_;
    bench::DataFolder folder_;
    std::shared_ptr<LocalDatabase> database_;
    std::shared_ptr<AuthService> auth_;
    bench::CommandRig rig_;
    SideConnection reader_;
    std::unique_ptr<bench::PreparedOnce> on_reader_;
    std::unique_ptr<bench::PreparedOnce> on_shared_;
};

World& restocked() {
    static World instance(Shop::Restocked);
    return instance;
}

World& short_of_stock() {
    static World instance(Shop::Short);
    return instance;
}

// ---- bare SQL ----

void signed_in_user(World& world) {
    bench::read_signed_in_user(world.database(), ADMIN_ID);
}

struct LevelQuery {
    std::string text;
    bool only_low = false;
    std::int64_t offset = 0;
};

Json levels_args(const LevelQuery& query) {
    return {{"query", {{"text", query.text}, {"onlyLow", query.only_low}, {"offset", query.offset}}}};
}

// What inventory_levels reads for one query, bare: the signed-in user, then the program's own read of the
// page and its total, in one read transaction on the shop's kept reader.
void bare_levels(World& world, const LevelQuery& query) {
    signed_in_user(world);
    read_all(world.on_reader()("BEGIN"));
    benchmark::DoNotOptimize(
        must(read_stock_page(world.reader(), StockQuery{query.text, query.only_low, PAGE_SIZE, query.offset}),
             "page"));
    read_all(world.on_reader()("COMMIT"));
}

// What the page must show, worked out from the movements by plain statements: every product's stock
// summed, the matching ones sorted by it.
const std::string PLAIN_FROM_WHERE =
    "FROM products p LEFT JOIN (SELECT product_id, SUM(quantity_milli) AS total FROM stock_movements "
    "GROUP BY product_id) s ON s.product_id = p.id WHERE p.track_stock = 1 AND p.active = 1 "
    "AND (?1 = '' OR p.search_text LIKE '%' || ?1 || '%' ESCAPE '\\') "
    "AND (?2 = 0 OR COALESCE(s.total, 0) <= p.min_stock_milli) ";

Json plain_levels(World& world, const LevelQuery& query) {
    const std::string pattern = escape_like_pattern(normalize_search_text(query.text));
    const auto bind = [&](sqlite3_stmt* statement) {
        bench::bind_text(statement, 1, pattern);
        sqlite3_bind_int64(statement, 2, query.only_low);
    };
    Json page = {{"items", Json::array()}};
    sqlite3_stmt* rows = bench::prepare(
        world.reader(), "SELECT p.id, COALESCE(s.total, 0) " + PLAIN_FROM_WHERE +
                            "ORDER BY COALESCE(s.total, 0) <= p.min_stock_milli DESC, p.search_text, p.id "
                            "LIMIT ?3 OFFSET ?4");
    bind(rows);
    sqlite3_bind_int64(rows, 3, PAGE_SIZE);
    sqlite3_bind_int64(rows, 4, query.offset);
    while (sqlite3_step(rows) == SQLITE_ROW) {
        page["items"].push_back(
            {reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)), sqlite3_column_int64(rows, 1)});
    }
    sqlite3_finalize(rows);
    sqlite3_stmt* total = bench::prepare(world.reader(), "SELECT COUNT(*) " + PLAIN_FROM_WHERE);
    bind(total);
    if (sqlite3_step(total) != SQLITE_ROW) fail("no total");
    page["total"] = sqlite3_column_int64(total, 0);
    sqlite3_finalize(total);
    return page;
}

// The command's answer in the shape of plain_levels.
Json listed_of(const std::string& answer) {
    const Json levels = Json::parse(answer);
    Json page = {{"items", Json::array()}, {"total", levels["total"]}};
    for (const auto& item : levels["items"]) page["items"].push_back({item["productId"], item["stockMilli"]});
    return page;
}

// A page the command answers must be the plain statements' page.
void check_levels(World& world, const std::string& name, const LevelQuery& query) {
    const Json answered = listed_of(world.call("inventory_levels", levels_args(query)));
    if (answered != plain_levels(world, query)) fail(name + ": the page is not the movements' sums");
    std::printf("checked %s/%s: %zu rows of %lld, as the movements sum\n", world.name(), name.c_str(),
                answered["items"].size(), static_cast<long long>(answered["total"].get<std::int64_t>()));
}

// What an adjustment does: the product, then its stock and the movement in one transaction, then the
// audit entry.
class BareAdjustment {
  public:
    void run(World& world, std::int64_t movement) {
        signed_in_user(world);
        {
            auto connection = world.database().lock();
            sqlite3_stmt* product = world.on_shared()(
                "SELECT p.id, p.sku, p.name, p.unit, p.category_id, p.price, p.cost, p.tax_category_id, "
                "p.track_stock, p.min_stock_milli, p.active FROM products p WHERE p.id = ?1");
            bench::bind_text(product, 1, QUIET_PRODUCT);
            read_all(product);
            sqlite3_stmt* barcodes = world.on_shared()(
                "SELECT product_id, barcode FROM product_barcodes WHERE deleted_at IS NULL AND product_id IN "
                "(?) ORDER BY created_at, id");
            bench::bind_text(barcodes, 1, QUIET_PRODUCT);
            read_all(barcodes);
        }
        {
            auto connection = world.database().lock();
            read_all(world.on_shared()("BEGIN"));
            sqlite3_stmt* stock = world.on_shared()(
                "SELECT COALESCE((SELECT stock_milli FROM stock_levels WHERE product_id = ?1), 0)");
            bench::bind_text(stock, 1, QUIET_PRODUCT);
            read_all(stock);
            sqlite3_stmt* insert = world.on_shared()(
                "INSERT INTO stock_movements (id, business_id, product_id, kind, quantity_milli, reason, "
                "user_id, created_at, updated_at) "
                "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, ?4, ?5, ?6, ?7, ?7)");
            bench::bind_text(insert, 1, ids_.new_id());
            bench::bind_text(insert, 2, QUIET_PRODUCT);
            bench::bind_text(insert, 3, "adjustment");
            sqlite3_bind_int64(insert, 4, movement);
            bench::bind_text(insert, 5, "Conteo");
            sqlite3_bind_int64(insert, 6, ADMIN_ID);
            sqlite3_bind_int64(insert, 7, clock_.now_ms());
            read_all(insert);
            read_all(world.on_shared()("COMMIT"));
        }
        auto connection = world.database().lock();
        sqlite3_stmt* audit = world.on_shared()(
            "INSERT INTO audit_log (id, terminal_id, business_id, user_id, action, entity, entity_id, "
            "detail, created_at, updated_at) VALUES (?1, 'bench', (SELECT business_id FROM terminal LIMIT "
            "1), ?2, 'inventory.adjusted', 'product', ?3, ?4, ?5, ?5)");
        bench::bind_text(audit, 1, ids_.new_id());
        sqlite3_bind_int64(audit, 2, ADMIN_ID);
        bench::bind_text(audit, 3, QUIET_PRODUCT);
        bench::bind_text(audit, 4, "Producto · +1 · Conteo");
        sqlite3_bind_int64(audit, 5, clock_.now_ms());
        read_all(audit);
    }

  private:
    UuidV7IdGenerator ids_;
    SystemClock clock_;
};

// ---- the cases ----

template <class Body>
void register_case(const std::string& name, int iterations, Body body) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [name, body](benchmark::State& state) { timed(state, name, body); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(iterations);
}

// The command and its bare statements in turns, under one case.
template <class Command, class Bare>
void register_in_turns(const std::string& name, int iterations, Command command, Bare bare) {
    benchmark::RegisterBenchmark(
        ("command+sql/" + name).c_str(),
        [=](benchmark::State& state) { bench::interleaved(state, name, command, bare); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(iterations);
}

// The page of `query` in `world`, checked first, then timed beside its statements.
void register_levels(World& world, const std::string& name, const LevelQuery& query, int iterations) {
    check_levels(world, name, query);
    register_in_turns(
        std::string(world.name()) + "/" + name, iterations,
        [&world, query] { benchmark::DoNotOptimize(world.call("inventory_levels", levels_args(query))); },
        [&world, query] { bare_levels(world, query); });
}

// The offset of the last page of `total` rows.
std::int64_t last_page(std::int64_t total) {
    return total == 0 ? 0 : (total - 1) / PAGE_SIZE * PAGE_SIZE;
}

std::int64_t total_of(World& world, const LevelQuery& query) {
    return Json::parse(world.call("inventory_levels", levels_args(query)))["total"].get<std::int64_t>();
}

// The first, low-only, deep and last pages, plain and with a typed search.
void register_pages(World& world) {
    const std::int64_t listed = total_of(world, {});
    register_levels(world, "levels_first", {}, 200);
    register_levels(world, "levels_only_low", {.only_low = true}, 200);
    register_levels(world, "levels_deep", {.offset = DEEP_OFFSET}, 200);
    register_levels(world, "levels_last", {.offset = last_page(listed)}, 200);
    for (const auto& [label, text] : {std::pair{"text", "leche alpina"}, std::pair{"short_text", "al"}}) {
        const std::int64_t found = total_of(world, {.text = text});
        const std::string prefix = std::string("levels_") + label;
        register_levels(world, prefix + "_first", {.text = text}, 200);
        register_levels(world, prefix + "_only_low", {.text = text, .only_low = true}, 200);
        register_levels(world, prefix + "_deep", {.text = text, .offset = found * 3 / 10}, 200);
        register_levels(world, prefix + "_last", {.text = text, .offset = last_page(found)}, 200);
    }
}

void call_low_count() {
    benchmark::DoNotOptimize(restocked().call("inventory_low_count", Json::object()));
}

void bare_low_count() {
    signed_in_user(restocked());
    read_all(restocked().on_reader()(std::string(LOW_STOCK_COUNT_SQL)));
}

void bare_history(const std::string& product) {
    signed_in_user(restocked());
    auto connection = restocked().database().lock();
    sqlite3_stmt* history = restocked().on_shared()(
        "SELECT id, product_id, kind, quantity_milli, reason, user_id, created_at FROM stock_movements "
        "WHERE product_id = ?1 ORDER BY created_at DESC, rowid DESC LIMIT ?2");
    bench::bind_text(history, 1, product);
    sqlite3_bind_int64(history, 2, 100);
    read_all(history);
}

// Three active, stock-tracked products spread over the catalogue, one unit each, paid exactly in cash.
Json sale_args(int round) {
    Json lines = Json::array();
    for (int n = 0; n < SALE_LINES; ++n) {
        const int product = (round * SALE_LINES + n) * 7919 % (PRODUCT_COUNT / 50) * 50 + 1;
        lines.push_back({{"productId", product_id(product)}, {"quantityMilli", 1000}});
    }
    return {{"request",
             {{"lines", lines},
              {"payments", Json::array({{{"method", "cash"}, {"amount", SALE_LINES * PRICE}}})}}}};
}

void call_sale() {
    static int round = 0;
    benchmark::DoNotOptimize(restocked().call("sale_complete", sale_args(round++)));
}

// Runs a low count over and over on a thread of its own while switched on, as a page polling it would.
class LowCountLoop {
  public:
    LowCountLoop() : thread_([this] { run(); }) {}
    ~LowCountLoop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Switches it on and returns once a count is under way.
    void start() {
        std::unique_lock lock(mutex_);
        const std::uint64_t before = started_;
        on_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return started_ > before; });
    }

    // Switches it off and returns once the count under way has ended.
    void stop() {
        std::unique_lock lock(mutex_);
        on_ = false;
        changed_.wait(lock, [&] { return !counting_; });
    }

  private:
    void run() {
        while (true) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || on_; });
                if (stopping_) return;
                counting_ = true;
                ++started_;
            }
            changed_.notify_all();
            call_low_count();
            {
                std::lock_guard lock(mutex_);
                counting_ = false;
            }
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool on_ = false;
    bool counting_ = false;
    bool stopping_ = false;
    std::uint64_t started_ = 0;
    std::thread thread_;
};

// sale_complete with the loop on ("command/sale_beside_low_count") and with nothing else running
// ("alone/sale_beside_low_count"), taking turns at going first; switching the loop is not timed.
void register_sales_beside(LowCountLoop& loop, int iterations) {
    benchmark::RegisterBenchmark("command+alone/sale_beside_low_count",
                                 [&loop](benchmark::State& state) {
                                     auto& beside = bench::samples()["command/sale_beside_low_count"];
                                     auto& alone = bench::samples()["alone/sale_beside_low_count"];
                                     bool beside_first = true;
                                     for (auto _ : state) {
                                         for (const bool with_loop : {beside_first, !beside_first}) {
                                             if (with_loop) loop.start();
                                             bench::time_run(call_sale, with_loop ? beside : alone);
                                             if (with_loop) loop.stop();
                                         }
                                         beside_first = !beside_first;
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(iterations);
}

}  // namespace
}  // namespace tarvel

int main(int argc, char** argv) {
    using namespace tarvel;
    benchmark::Initialize(&argc, argv);
    // Both shops are filled and every page checked before any timing.
    register_pages(restocked());
    register_pages(short_of_stock());

    register_in_turns("low_count", 200, call_low_count, bare_low_count);
    for (const auto& [name, product] : {std::pair{std::string("history"), QUIET_PRODUCT},
                                        std::pair{std::string("history_busy"), BUSY_PRODUCT}}) {
        register_in_turns(
            name, 200,
            [product] {
                benchmark::DoNotOptimize(restocked().call("inventory_movements", {{"productId", product}}));
            },
            [product] { bare_history(product); });
    }
    // Deltas of one unit in and out, so the stock stays where it was.
    static int adjustments = 0;
    static BareAdjustment bare_adjustment;
    register_in_turns(
        "adjust", 200,
        [] {
            const Json args = {{"args",
                                {{"productId", QUIET_PRODUCT},
                                 {"mode", "delta"},
                                 {"quantityMilli", ++adjustments % 2 == 0 ? 1000 : -1000},
                                 {"reason", "Conteo"}}}};
            benchmark::DoNotOptimize(restocked().call("inventory_adjust", args));
        },
        [] { bare_adjustment.run(restocked(), ++adjustments % 2 == 0 ? 1000 : -1000); });
    static LowCountLoop loop;
    register_sales_beside(loop, 300);

    benchmark::RunSpecifiedBenchmarks();
    print_percentiles({"sql", "alone"});
    benchmark::Shutdown();
    return 0;
}
