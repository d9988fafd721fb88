// Inventory at 100,000 products and 1,000,000 stock movements: the stock page, the low count, a product's
// movement history, a stock adjustment and a sale beside a looping low count, through the dispatcher,
// each beside statements run in the same process on the same file:
//   sum/   today's statements before the stock table: each stock summed from the movements of the
//          products walked past (the low products and the others read apart from the search-order
//          index), on the shared connection under its lock;
//   sql/   the plain statements: every stock summed by one grouping of all the movements, the page sorted
//          by it (for the history and the adjustment, the statements the commands run);
//   alone/ a sale with nothing else running, in turns with the same sale beside a looping low count.
// While the movements are written (in three steps, to 10,000, 100,000 and 1,000,000) the low count and
// the page are timed at each size: "@10k", "@100k" and "@1m". Prints p50, p95 and p99 of each case and
// the ratios. TARVEL_BENCH_SCHEMA_INDEXES_ONLY=1 measures without the indexes the inventory repository
// adds to the schema, TARVEL_BENCH_WITHOUT_INDEX=<name> without one of them; TARVEL_BENCH_KEEP names an
// empty folder where the database stays.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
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
#include "infrastructure/sqlite/sqlite_audit_repository.hpp"
#include "infrastructure/sqlite/sqlite_business_repository.hpp"
#include "infrastructure/sqlite/sqlite_cash_repository.hpp"
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"
#include "infrastructure/sqlite/sqlite_customer_repository.hpp"
#include "infrastructure/sqlite/sqlite_inventory_repository.hpp"
#include "infrastructure/sqlite/sqlite_sale_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_settings_repository.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "presentation/inventory_commands.hpp"
#include "presentation/sale_commands.hpp"

namespace tarvel {
namespace {

using bench::bind_text;
using bench::drain;
using bench::fail;
using bench::must;
using bench::prepare;
using bench::print_percentiles;
using bench::timed;

constexpr int PRODUCT_COUNT = 100'000;
constexpr int MOVEMENT_COUNT = 1'000'000;
constexpr int BUSY_MOVEMENTS = 20'000;  // of one product sold all day long
constexpr std::int64_t PAGE_SIZE = 50;
constexpr std::int64_t DEEP_OFFSET = 30'000;  // past every low product
constexpr std::int64_t ADMIN_ID = 1;
constexpr const char* TERMINAL = "bench-terminal";
constexpr int SALE_LINES = 3;
constexpr Money PRICE = 2500;
// The sizes at which the low count and the page are timed while the movements are written.
struct Growth {
    int movements;
    const char* label;
};
constexpr Growth GROWTH[] = {{10'000, "@10k"}, {100'000, "@100k"}, {MOVEMENT_COUNT, "@1m"}};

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
const std::string QUIET_PRODUCT = product_id(54'321);

bool schema_indexes_only() {
    const char* only = std::getenv("TARVEL_BENCH_SCHEMA_INDEXES_ONLY");
    return only && std::string(only) == "1";
}

// The movements numbered [from, to) of: every product bought once, then sales spread over them, a busy
// product's sales last. With minimums of 0
// to 9 units about one product in seven is at or below its minimum.
std::string movements_sql(int from, int to) {
    const std::string id_of =
        std::string("printf('") + PRODUCT_ID_FORMAT + "', (%1 * 2654435761) % 4294967296, %1)";
    const auto product_of = [&](const std::string& index) {
        std::string sql = id_of;
        for (std::size_t at; (at = sql.find("%1")) != std::string::npos;) sql.replace(at, 2, index);
        return sql;
    };
    const int sales = MOVEMENT_COUNT - PRODUCT_COUNT - BUSY_MOVEMENTS;
    return "WITH RECURSIVE n(j) AS (SELECT " + std::to_string(from) +
           " UNION ALL SELECT j + 1 FROM n WHERE j < " + std::to_string(to - 1) +
           ")\n"
           "INSERT INTO stock_movements (id, product_id, kind, quantity_milli, ref_type, ref_id, user_id, "
           "created_at, updated_at)\n"
           "SELECT printf('%08x-0001-7000-8000-%012x', (j * 2654435761) % 4294967296, j),\n"
           "  CASE WHEN j < " +
           std::to_string(PRODUCT_COUNT) + " THEN " + product_of("j") + "       WHEN j < " +
           std::to_string(PRODUCT_COUNT + sales) + " THEN " +
           product_of("((j * 104729) % " + std::to_string(PRODUCT_COUNT) + ")") + " ELSE '" + BUSY_PRODUCT +
           "' END,\n"
           "  CASE WHEN j < " +
           std::to_string(PRODUCT_COUNT) +
           " THEN 'purchase' ELSE 'sale' END,\n"
           "  CASE WHEN j < " +
           std::to_string(PRODUCT_COUNT) +
           " THEN ((j * 31) % 100 + 1) * 1000 ELSE -1000 END,\n"
           "  CASE WHEN j < " +
           std::to_string(PRODUCT_COUNT) +
           " THEN 'purchase' ELSE 'sale' END, 'ref', 1,\n"
           "  1600000000000 + j * 1000, 1600000000000 + j * 1000 FROM n";
}

class World {
  public:
    World() {
        database_ = must(open_local_database(folder_.path()), "open");
        if (movements() == 0) fill_products();
        // The table and its triggers before the movements, so that their writing keeps it as a shop's
        // sales do.
        const auto started = std::chrono::steady_clock::now();
        must(SqliteInventoryRepository::ensure_indexes(*database_), "indexes");
        std::printf("stock indexes and table ensured in %.1f s\n", seconds_since(started));
        if (schema_indexes_only()) {
            auto connection = database_->lock();
            must(connection.execute("DROP INDEX IF EXISTS idx_stock_movements_product_time;"
                                    "DROP INDEX IF EXISTS idx_products_stock_levels;"),
                 "drop indexes");
        } else if (const char* without = std::getenv("TARVEL_BENCH_WITHOUT_INDEX"); without && *without) {
            auto connection = database_->lock();
            must(connection.execute("DROP INDEX IF EXISTS \"" + std::string(without) + "\""), "drop index");
        }
        // No ANALYZE: a shop's file has none, so the planner must find the plans without statistics.

        auto clock = std::make_shared<SystemClock>();
        auto ids = std::make_shared<UuidV7IdGenerator>();
        auth_ = bench::signed_in_admin(database_, ADMIN_ID);
        auto audit = std::make_shared<AuditLog>(TERMINAL, std::make_shared<SqliteAuditRepository>(database_),
                                                clock, ids);
        auto catalog = std::make_shared<SqliteCatalogRepository>(database_, ids);
        inventory_ = std::make_shared<InventoryState>(InventoryState{
            std::make_shared<SqliteInventoryRepository>(database_, ids), catalog, audit, clock, ids});
        auto cash = std::make_shared<SqliteCashRepository>(database_, ids);
        if (!must(cash->find_open_session(TERMINAL), "session"))
            must(cash->open_cash_session(TERMINAL, ADMIN_ID, 0, clock->now_ms()), "open session");
        must(SqliteSaleRepository::ensure_indexes(*database_), "sale indexes");
        sales_ = std::make_shared<SalesState>(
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
        rig_.states().manage(inventory_);
        rig_.states().manage(sales_);
        CommandList commands = inventory_commands();
        for (auto& command : sale_commands()) commands.push_back(std::move(command));
        rig_.start(std::move(commands));
    }

    std::string call(const std::string& name, Json args) { return rig_.call(name, std::move(args)); }

    LocalDatabase& database() { return *database_; }

    std::int64_t movements() {
        auto connection = database_->lock();
        auto count = must(connection.prepare("SELECT COUNT(*) FROM stock_movements"), "count");
        must(count.step(), "count");
        return must(count.column_int64(0), "count");
    }

    // Writes the movements numbered from those there are up to `total`, in one transaction.
    void add_movements_up_to(int total) {
        const auto from = static_cast<int>(movements());
        const auto started = std::chrono::steady_clock::now();
        auto connection = database_->lock();
        auto transaction = must(connection.begin(), "begin");
        must(connection.execute(movements_sql(from, total)), "movements");
        must(transaction.commit(), "commit");
        std::printf("movements %d to %d written in %.1f s\n", from, total, seconds_since(started));
    }

    // Drops the stock table and builds it again from the movements, as a file without it is at start-up.
    void rebuild_stock_table() {
        {
            auto connection = database_->lock();
            must(connection.execute("DROP TABLE stock_levels"), "drop stock table");
        }
        const auto started = std::chrono::steady_clock::now();
        must(SqliteInventoryRepository::ensure_indexes(*database_), "indexes");
        std::printf("stock table built from %lld movements in %.2f s\n", static_cast<long long>(movements()),
                    seconds_since(started));
    }

  private:
    static double seconds_since(std::chrono::steady_clock::time_point started) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }

    void fill_products() {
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
        must(transaction.commit(), "commit");
        std::printf("filled %d products in %.1f s\n", PRODUCT_COUNT, seconds_since(started));
    }

    bench::DataFolder folder_{"tarvel-inventory-bench"};
    std::shared_ptr<LocalDatabase> database_;
    std::shared_ptr<AuthService> auth_;
    std::shared_ptr<InventoryState> inventory_;
    std::shared_ptr<SalesState> sales_;
    bench::CommandRig rig_;
};

World& world() {
    static World instance;
    return instance;
}

// ---- bare SQL ----

std::int64_t first_integer(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_ROW) fail("no row");
    const std::int64_t value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

void signed_in_user() {
    bench::read_signed_in_user(world().database(), ADMIN_ID);
}

struct LevelQuery {
    std::string text;
    bool only_low = false;
    std::int64_t offset = 0;
};

constexpr const char* FILTER =
    "p.track_stock = 1 AND p.active = 1 AND (?1 = '' OR p.search_text LIKE '%' || ?1 || '%' ESCAPE '\\') ";
constexpr const char* STOCK_OF_P =
    "(SELECT COALESCE(SUM(m.quantity_milli), 0) FROM stock_movements m WHERE m.product_id = p.id)";
constexpr const char* GROUPED_STOCK =
    "FROM products p LEFT JOIN (SELECT product_id, SUM(quantity_milli) AS total FROM stock_movements "
    "GROUP BY product_id) s ON s.product_id = p.id WHERE ";

std::string pattern_of(const std::string& text) {
    return escape_like_pattern(normalize_search_text(text));
}

// The page and the count as plain statements: one grouping of every movement, every product sorted.
void plain_levels(const LevelQuery& query) {
    signed_in_user();
    const std::string pattern = pattern_of(query.text);
    {
        auto connection = world().database().lock();
        sqlite3_stmt* page = prepare(
            connection.handle(), std::string("SELECT p.id, p.name, p.sku, p.unit, p.min_stock_milli, "
                                             "COALESCE(s.total, 0) ") +
                                     GROUPED_STOCK + FILTER +
                                     "AND (?2 = 0 OR COALESCE(s.total, 0) <= p.min_stock_milli) ORDER BY "
                                     "COALESCE(s.total, 0) <= p.min_stock_milli DESC, p.search_text, p.id "
                                     "LIMIT ?3 OFFSET ?4");
        bind_text(page, 1, pattern);
        sqlite3_bind_int64(page, 2, query.only_low);
        sqlite3_bind_int64(page, 3, PAGE_SIZE);
        sqlite3_bind_int64(page, 4, query.offset);
        drain(page);
    }
    auto connection = world().database().lock();
    sqlite3_stmt* count =
        prepare(connection.handle(), std::string("SELECT COUNT(*) ") + GROUPED_STOCK + FILTER +
                                         "AND (?2 = 0 OR COALESCE(s.total, 0) <= p.min_stock_milli)");
    bind_text(count, 1, pattern);
    sqlite3_bind_int64(count, 2, query.only_low);
    drain(count);
}

std::int64_t count_levels(sqlite3* db, const std::string& pattern, bool only_low) {
    sqlite3_stmt* count = prepare(db, std::string("SELECT COUNT(*) FROM products p WHERE ") + FILTER +
                                          "AND (?2 = 0 OR " + STOCK_OF_P + " <= p.min_stock_milli)");
    bind_text(count, 1, pattern);
    sqlite3_bind_int64(count, 2, only_low);
    return first_integer(count);
}

std::int64_t level_part(sqlite3* db, const std::string& pattern, bool low, std::int64_t limit,
                        std::int64_t offset) {
    sqlite3_stmt* part = prepare(db, std::string("SELECT p.id, p.name, p.sku, p.unit, p.min_stock_milli, ") +
                                         STOCK_OF_P + " AS stock FROM products p WHERE " + FILTER +
                                         "AND (stock <= p.min_stock_milli) = ?2 ORDER BY p.search_text, p.id "
                                         "LIMIT ?3 OFFSET ?4");
    bind_text(part, 1, pattern);
    sqlite3_bind_int64(part, 2, low);
    sqlite3_bind_int64(part, 3, limit);
    sqlite3_bind_int64(part, 4, offset);
    return drain(part);
}

// Today's statements: the low part of the page, the others when there is room, then the count, each stock
// summed from the movements, under the shared connection's lock.
void sum_levels(const LevelQuery& query) {
    signed_in_user();
    const std::string pattern = pattern_of(query.text);
    {
        auto connection = world().database().lock();
        sqlite3* db = connection.handle();
        const std::int64_t listed = level_part(db, pattern, true, PAGE_SIZE, query.offset);
        if (!query.only_low && listed < PAGE_SIZE) {
            const std::int64_t low_count =
                listed == 0 && query.offset > 0 ? count_levels(db, pattern, true) : query.offset + listed;
            level_part(db, pattern, false, PAGE_SIZE - listed, query.offset - low_count);
        }
    }
    auto connection = world().database().lock();
    count_levels(connection.handle(), pattern, query.only_low);
}

void plain_low_count() {
    signed_in_user();
    auto connection = world().database().lock();
    sqlite3_stmt* count =
        prepare(connection.handle(), std::string("SELECT COUNT(*) ") + GROUPED_STOCK + FILTER +
                                         "AND COALESCE(s.total, 0) <= p.min_stock_milli");
    bind_text(count, 1, "");
    drain(count);
}

void sum_low_count() {
    signed_in_user();
    auto connection = world().database().lock();
    count_levels(connection.handle(), "", true);
}

void plain_history(const std::string& product) {
    signed_in_user();
    auto connection = world().database().lock();
    sqlite3_stmt* history =
        prepare(connection.handle(),
                "SELECT id, product_id, kind, quantity_milli, reason, user_id, created_at FROM "
                "stock_movements WHERE product_id = ?1 ORDER BY created_at DESC, rowid DESC "
                "LIMIT ?2");
    bind_text(history, 1, product);
    sqlite3_bind_int64(history, 2, 100);
    drain(history);
}

// What an adjustment does: the product, then its stock and the movement, then the audit entry.
class PlainAdjustment {
  public:
    void run(std::int64_t movement) {
        signed_in_user();
        {
            auto connection = world().database().lock();
            sqlite3_stmt* product =
                prepare(connection.handle(),
                        "SELECT p.id, p.sku, p.name, p.unit, p.category_id, p.price, p.cost, "
                        "p.tax_category_id, p.track_stock, p.min_stock_milli, p.active FROM "
                        "products p WHERE p.id = ?1");
            bind_text(product, 1, QUIET_PRODUCT);
            drain(product);
            sqlite3_stmt* barcodes =
                prepare(connection.handle(),
                        "SELECT product_id, barcode FROM product_barcodes WHERE deleted_at IS "
                        "NULL AND product_id IN (?) ORDER BY created_at, id");
            bind_text(barcodes, 1, QUIET_PRODUCT);
            drain(barcodes);
        }
        {
            auto connection = world().database().lock();
            sqlite3_stmt* stock =
                prepare(connection.handle(),
                        "SELECT COALESCE(SUM(quantity_milli), 0) FROM stock_movements WHERE "
                        "product_id = ?1");
            bind_text(stock, 1, QUIET_PRODUCT);
            benchmark::DoNotOptimize(first_integer(stock));
            sqlite3_stmt* insert =
                prepare(connection.handle(),
                        "INSERT INTO stock_movements (id, business_id, product_id, kind, "
                        "quantity_milli, reason, user_id, created_at, updated_at) VALUES (?1, "
                        "(SELECT business_id FROM terminal LIMIT 1), ?2, 'adjustment', ?3, ?4, ?5, "
                        "?6, ?6)");
            bind_text(insert, 1, ids_.new_id());
            bind_text(insert, 2, QUIET_PRODUCT);
            sqlite3_bind_int64(insert, 3, movement);
            bind_text(insert, 4, "Conteo");
            sqlite3_bind_int64(insert, 5, ADMIN_ID);
            sqlite3_bind_int64(insert, 6, clock_.now_ms());
            drain(insert);
        }
        auto connection = world().database().lock();
        sqlite3_stmt* audit =
            prepare(connection.handle(),
                    "INSERT INTO audit_log (id, terminal_id, business_id, user_id, action, entity, "
                    "entity_id, detail, created_at, updated_at) VALUES (?1, 'bench', (SELECT "
                    "business_id FROM terminal LIMIT 1), ?2, 'inventory.adjusted', 'product', ?3, "
                    "?4, ?5, ?5)");
        bind_text(audit, 1, ids_.new_id());
        sqlite3_bind_int64(audit, 2, ADMIN_ID);
        bind_text(audit, 3, QUIET_PRODUCT);
        bind_text(audit, 4, "Producto · +1 · Conteo");
        sqlite3_bind_int64(audit, 5, clock_.now_ms());
        drain(audit);
    }

  private:
    UuidV7IdGenerator ids_;
    SystemClock clock_;
};

// ---- the cases ----

Json levels_args(const LevelQuery& query) {
    return {{"query", {{"text", query.text}, {"onlyLow", query.only_low}, {"offset", query.offset}}}};
}

template <class Body>
void register_case(const std::string& name, int iterations, Body body) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [name, body](benchmark::State& state) {
                                     world();
                                     timed(state, name, body);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(iterations);
}

// The command and its bare baseline in turns, under one case.
template <class Command, class Bare>
void register_in_turns(const std::string& name, const std::string& baseline, int iterations, Command command,
                       Bare bare) {
    benchmark::RegisterBenchmark(("command+" + baseline + "/" + name).c_str(),
                                 [=](benchmark::State& state) {
                                     world();
                                     bench::timed_in_turns(state, "command/" + name, command,
                                                           baseline + "/" + name, bare);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(iterations);
}

void call_levels(const LevelQuery& query) {
    benchmark::DoNotOptimize(world().call("inventory_levels", levels_args(query)));
}

void call_low_count() {
    benchmark::DoNotOptimize(world().call("inventory_low_count", Json::object()));
}

// The command and today's statements in turns, then the plain statements on their own (they take
// seconds, so a few runs).
void register_levels(const std::string& name, const LevelQuery& query, int iterations) {
    register_in_turns(
        name, "sum", iterations, [query] { call_levels(query); }, [query] { sum_levels(query); });
    register_case("sql/" + name, 5, [query] { plain_levels(query); });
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
    benchmark::DoNotOptimize(world().call("sale_complete", sale_args(round++)));
}

// Runs a low count over and over on a thread of its own while switched on, as a page polling it would.
class LowCountLoop {
  public:
    explicit LowCountLoop(void (*count)()) : count_(count), thread_([this] { run(); }) {}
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
            count_();
            {
                std::lock_guard lock(mutex_);
                counting_ = false;
            }
            changed_.notify_all();
        }
    }

    void (*count_)();
    std::mutex mutex_;
    std::condition_variable changed_;
    bool on_ = false;
    bool counting_ = false;
    bool stopping_ = false;
    std::uint64_t started_ = 0;
    std::thread thread_;
};

// sale_complete with the loop on ("<loop>/sale_beside_low_count") and with nothing else running
// ("alone/sale_beside_low_count"), taking turns at going first; switching the loop is not timed.
void register_sales_beside(const std::string& loop_name, LowCountLoop& loop, int iterations) {
    benchmark::RegisterBenchmark((loop_name + "+alone/sale_beside_low_count").c_str(),
                                 [loop_name, &loop](benchmark::State& state) {
                                     world();
                                     auto& beside = bench::samples()[loop_name + "/sale_beside_low_count"];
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

// The low count and the first page with its total at the present number of movements, the command and
// today's statements, under names ending in `label`.
void time_growth(const std::string& label) {
    auto& samples = bench::samples();
    for (int run = 0; run < 50; ++run) {
        bench::time_run(call_low_count, samples["command/low_count" + label]);
        const auto page = [] { call_levels({}); };
        bench::time_run(page, samples["command/levels_page" + label]);
    }
    for (int run = 0; run < 5; ++run) {
        bench::time_run(sum_low_count, samples["sum/low_count" + label]);
        const auto page = [] { sum_levels({}); };
        bench::time_run(page, samples["sum/levels_page" + label]);
    }
}

}  // namespace
}  // namespace tarvel

int main(int argc, char** argv) {
    using namespace tarvel;
    register_levels("levels_page", {}, 200);
    register_levels("levels_text", {.text = "leche alpina"}, 50);
    register_levels("levels_only_low", {.only_low = true}, 20);
    register_levels("levels_past_low", {.offset = DEEP_OFFSET}, 10);

    register_in_turns("low_count", "sum", 20, call_low_count, sum_low_count);
    register_case("sql/low_count", 5, plain_low_count);

    for (const auto& [name, product] : {std::pair{std::string("history"), QUIET_PRODUCT},
                                        std::pair{std::string("history_busy"), BUSY_PRODUCT}}) {
        register_in_turns(
            name, "sql", 200,
            [product] {
                benchmark::DoNotOptimize(world().call("inventory_movements", {{"productId", product}}));
            },
            [product] { plain_history(product); });
    }

    // Deltas of one unit in and out, so the stock stays where it was.
    static int adjustments = 0;
    static PlainAdjustment plain_adjustment;
    register_in_turns(
        "adjust", "sql", 200,
        [] {
            const Json args = {{"args",
                                {{"productId", QUIET_PRODUCT},
                                 {"mode", "delta"},
                                 {"quantityMilli", ++adjustments % 2 == 0 ? 1000 : -1000},
                                 {"reason", "Conteo"}}}};
            benchmark::DoNotOptimize(world().call("inventory_adjust", args));
        },
        [] { plain_adjustment.run(++adjustments % 2 == 0 ? 1000 : -1000); });

    // A sale beside a page that polls the low count: the command's, then today's under the lock.
    static LowCountLoop command_loop(call_low_count);
    static LowCountLoop sum_loop(sum_low_count);
    register_sales_beside("command", command_loop, 300);
    register_sales_beside("sum", sum_loop, 30);

    benchmark::Initialize(&argc, argv);
    // Fill before any timing, timing the low count and the page at each size on the way.
    world();
    for (const Growth& growth : GROWTH) {
        if (world().movements() >= growth.movements) continue;
        world().add_movements_up_to(growth.movements);
        time_growth(growth.label);
    }
    world().rebuild_stock_table();
    benchmark::RunSpecifiedBenchmarks();
    print_percentiles({"sum", "sql", "alone"});
    benchmark::Shutdown();
    return 0;
}
