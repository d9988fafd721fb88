// Inventory at 100,000 products and 1,000,000 stock movements: the stock page, the low count, a product's
// movement history and a stock adjustment through the dispatcher, each beside bare SQL run in the same
// process on the same connection:
//   sql/   the plain statements: every stock summed by one grouping of all the movements, the page sorted
//          by it (for the history and the adjustment, the statements the commands run);
//   best/  the statements the inventory repository runs (the low products and the others read apart
//          from the search-order index, each stock summed only for the products walked past).
// Prints p50 and p99 of each case and the ratios. TARVEL_BENCH_SCHEMA_INDEXES_ONLY=1 measures without
// the indexes the inventory repository adds to the schema, TARVEL_BENCH_WITHOUT_INDEX=<name> without one
// of them; TARVEL_BENCH_KEEP names an empty folder where the database stays.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "application/audit_log.hpp"
#include "application/auth_service.hpp"
#include "application/inventory_state.hpp"
#include "bare_sql.hpp"
#include "bench_support.hpp"
#include "domain/unicode_text.hpp"
#include "infrastructure/platform/system_clock.hpp"
#include "infrastructure/platform/uuid_v7_id_generator.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/sqlite_audit_repository.hpp"
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"
#include "infrastructure/sqlite/sqlite_inventory_repository.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "presentation/inventory_commands.hpp"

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

// Every product bought once, then sales spread over them, a busy product's sales last. With minimums of 0
// to 9 units about one product in seven is at or below its minimum.
std::string movements_sql() {
    const std::string id_of =
        std::string("printf('") + PRODUCT_ID_FORMAT + "', (%1 * 2654435761) % 4294967296, %1)";
    const auto product_of = [&](const std::string& index) {
        std::string sql = id_of;
        for (std::size_t at; (at = sql.find("%1")) != std::string::npos;) sql.replace(at, 2, index);
        return sql;
    };
    const int sales = MOVEMENT_COUNT - PRODUCT_COUNT - BUSY_MOVEMENTS;
    return "WITH RECURSIVE n(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM n WHERE j < " +
           std::to_string(MOVEMENT_COUNT - 1) +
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
        const bool filled = [&] {
            auto connection = database_->lock();
            auto count = must(connection.prepare("SELECT COUNT(*) FROM stock_movements"), "count");
            must(count.step(), "count");
            return must(count.column_int64(0), "count") >= MOVEMENT_COUNT;
        }();
        if (!filled) fill();
        if (schema_indexes_only()) {
            auto connection = database_->lock();
            must(connection.execute("DROP INDEX IF EXISTS idx_stock_movements_product_time;"
                                    "DROP INDEX IF EXISTS idx_products_stock_levels;"),
                 "drop indexes");
        } else {
            const auto started = std::chrono::steady_clock::now();
            must(SqliteInventoryRepository::ensure_indexes(*database_), "indexes");
            std::printf("stock indexes ensured in %.1f s\n",
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            if (const char* without = std::getenv("TARVEL_BENCH_WITHOUT_INDEX"); without && *without) {
                auto connection = database_->lock();
                must(connection.execute("DROP INDEX IF EXISTS \"" + std::string(without) + "\""),
                     "drop index");
            }
        }
        // No ANALYZE: a shop's file has none, so the planner must find the plans without statistics.

        auto clock = std::make_shared<SystemClock>();
        auto ids = std::make_shared<UuidV7IdGenerator>();
        auto users = std::make_shared<SqliteUserRepository>(database_);
        must(users->save_user(
                 User{.id = ADMIN_ID, .username = "admin", .display_name = "Admin", .role = Role::Admin}),
             "admin");
        auth_ = std::make_shared<AuthService>(users, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr);
        auth_->lock_current_user().id() = ADMIN_ID;
        auto audit = std::make_shared<AuditLog>("bench", std::make_shared<SqliteAuditRepository>(database_),
                                                clock, ids);
        inventory_ = std::make_shared<InventoryState>(
            InventoryState{std::make_shared<SqliteInventoryRepository>(database_, ids),
                           std::make_shared<SqliteCatalogRepository>(database_, ids), audit, clock, ids});
        rig_.states().manage(auth_);
        rig_.states().manage(inventory_);
        rig_.start(inventory_commands());
    }

    std::string call(const std::string& name, Json args) { return rig_.call(name, std::move(args)); }

    LocalDatabase& database() { return *database_; }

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
                                    "updated_at) VALUES (?1, ?2, ?3, ?4, 'und', 2500, 1800, 'tax-0', ?5, "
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
            must(product.run(), "insert product");
        }
        must(connection.execute(movements_sql()), "movements");
        must(transaction.commit(), "commit");
        std::printf("filled %d products and %d movements in %.1f s\n", PRODUCT_COUNT, MOVEMENT_COUNT,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }

    bench::DataFolder folder_{"tarvel-inventory-bench"};
    std::shared_ptr<LocalDatabase> database_;
    std::shared_ptr<AuthService> auth_;
    std::shared_ptr<InventoryState> inventory_;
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

// The repository's statements: the low part of the page, the others when there is room, then the count.
void best_levels(const LevelQuery& query) {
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

void best_low_count() {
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

// The command and the repository's statements in turns, then the plain statements on their own (they
// take seconds, so a few runs).
void register_levels(const std::string& name, const LevelQuery& query, int iterations) {
    register_in_turns(
        name, "best", iterations,
        [query] { benchmark::DoNotOptimize(world().call("inventory_levels", levels_args(query))); },
        [query] { best_levels(query); });
    register_case("sql/" + name, 5, [query] { plain_levels(query); });
}

}  // namespace
}  // namespace tarvel

int main(int argc, char** argv) {
    using namespace tarvel;
    register_levels("levels_page", {}, 200);
    register_levels("levels_text", {.text = "leche alpina"}, 50);
    register_levels("levels_only_low", {.only_low = true}, 20);
    register_levels("levels_past_low", {.offset = DEEP_OFFSET}, 10);

    register_in_turns(
        "low_count", "best", 20,
        [] { benchmark::DoNotOptimize(world().call("inventory_low_count", Json::object())); },
        best_low_count);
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

    benchmark::Initialize(&argc, argv);
    world();  // fill before any timing
    benchmark::RunSpecifiedBenchmarks();
    print_percentiles({"best", "sql"});
    benchmark::Shutdown();
    return 0;
}
