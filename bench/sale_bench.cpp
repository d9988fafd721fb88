// Sale completion and the sale lists at 100,000 products and 1,000,000 sales, with what the program
// builds beside the schema at start (the sale indexes, the products' search index, the stock-level table
// and its triggers): sale_complete of a 10-line sale through the dispatcher beside the same work bare on
// the same connection (the products read, the rows written in one transaction, the audit entry in its own
// commit), on the disk and on a tmpfs (/dev/shm) where syncs cost nothing, each also run on the
// benchmark's own thread to show the command's work apart from the hand-off to a worker; and sale_history
// / sale_list_current beside their bare statement. Prints p50 and p99 of each and the ratios, to the whole
// bare work ("sql"), to its writes with the audit commit ("txn") and to the recording transaction alone
// ("txn_alone"). TARVEL_BENCH_SCHEMA_INDEXES_ONLY=1 measures without the index the sale repository adds to
// the schema; TARVEL_BENCH_KEEP names an empty folder where the disk's database stays.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "application/audit_log.hpp"
#include "application/auth_service.hpp"
#include "application/sales_state.hpp"
#include "bench_support.hpp"
#include "infrastructure/platform/system_clock.hpp"
#include "infrastructure/platform/uuid_v7_id_generator.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/sqlite_audit_repository.hpp"
#include "infrastructure/sqlite/sqlite_business_repository.hpp"
#include "infrastructure/sqlite/sqlite_cash_repository.hpp"
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"
#include "infrastructure/sqlite/sqlite_customer_repository.hpp"
#include "infrastructure/sqlite/sqlite_inventory_repository.hpp"
#include "infrastructure/sqlite/sqlite_read_transaction.hpp"
#include "infrastructure/sqlite/sqlite_sale_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_settings_repository.hpp"
#include "presentation/command_call.hpp"
#include "presentation/sale_commands.hpp"

namespace tarvel {
namespace {

using bench::fail;
using bench::interleaved;
using bench::must;
using bench::percentile;
using bench::print_percentiles;
using bench::timed;

constexpr int PRODUCT_COUNT = 100'000;
constexpr int SALE_COUNT = 1'000'000;
constexpr int SALES_PER_SESSION = 1'000;
constexpr int LINES_PER_SALE = 10;
constexpr std::int64_t ADMIN_ID = 1;
constexpr const char* TERMINAL = "bench-terminal";

bool schema_indexes_only() {
    const char* only = std::getenv("TARVEL_BENCH_SCHEMA_INDEXES_ONLY");
    return only && std::string(only) == "1";
}

class World {
  public:
    // A database filled here, or, with `source`, a copy of that one's file (a second file system gets the
    // same data without filling it again).
    World(std::unique_ptr<bench::DataFolder> folder, LocalDatabase* source) : folder_(std::move(folder)) {
        if (source) copy_database(*source);
        database_ = must(open_local_database(folder_->path()), "open");
        const bool filled = [&] {
            auto connection = database_->lock();
            auto count = must(connection.prepare("SELECT COUNT(*) FROM sales"), "count");
            must(count.step(), "count");
            return must(count.column_int64(0), "count") >= SALE_COUNT;
        }();
        if (!filled) fill();
        if (schema_indexes_only()) {
            auto connection = database_->lock();
            must(connection.execute("DROP INDEX IF EXISTS idx_sales_created"), "drop index");
        } else {
            const auto started = std::chrono::steady_clock::now();
            must(SqliteSaleRepository::ensure_indexes(*database_), "indexes");
            std::printf("sale indexes ensured in %.1f s\n",
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        }
        // The stock-level table and its triggers, which every movement of a sale writes through. No ANALYZE:
        // a shop's file has none, so the planner must find the plans without statistics.
        must(SqliteInventoryRepository::ensure_indexes(*database_), "stock table");

        auto clock = std::make_shared<SystemClock>();
        auto ids = std::make_shared<UuidV7IdGenerator>();
        auth_ = bench::signed_in_admin(database_, ADMIN_ID);
        sales_ = std::make_shared<SalesState>(
            SalesState{.terminal_id = TERMINAL,
                       .sales = std::make_shared<SqliteSaleRepository>(database_, ids),
                       .cash = std::make_shared<SqliteCashRepository>(database_, ids),
                       .catalog = std::make_shared<SqliteCatalogRepository>(database_, ids),
                       .businesses = std::make_shared<SqliteBusinessRepository>(database_),
                       .customers = std::make_shared<SqliteCustomerRepository>(database_, ids),
                       .settings = std::make_shared<SqliteTerminalSettingsRepository>(database_),
                       .audit = std::make_shared<AuditLog>(
                           TERMINAL, std::make_shared<SqliteAuditRepository>(database_), clock, ids),
                       .clock = clock,
                       .reads = std::make_shared<SqliteReadTransaction>(database_)});
        rig_.states().manage(auth_);
        rig_.states().manage(sales_);
        rig_.start(sale_commands());
    }

    std::string call(const std::string& name, Json args) { return rig_.call(name, std::move(args)); }

    // The same command run on the calling thread: its own work, without the hand-off to a worker.
    std::string call_here(const std::string& name, const Json& args) {
        const CommandList commands = sale_commands();
        const auto entry = std::ranges::find(commands, name, &CommandEntry::name);
        if (entry == commands.end()) fail("no command " + name);
        const CommandCall call(name, args, rig_.states());
        auto body = entry->handler(call);
        if (!body) fail(name + ": " + body.error());
        auto answer = (*body)();
        if (!answer) fail(name + ": " + answer.error().debug_string());
        return answer->dump();
    }

    LocalDatabase& database() { return *database_; }

  private:
    void fill() {
        const auto started = std::chrono::steady_clock::now();
        auto connection = database_->lock();
        auto transaction = must(connection.begin(), "begin");
        must(connection.execute(bench::MILLION_SALES_SQL), "fill");
        must(transaction.commit(), "commit");
        std::printf("filled %d products and %d sales in %.1f s\n", PRODUCT_COUNT, SALE_COUNT,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }

    // The source's log is written back first, so its file alone holds every row.
    void copy_database(LocalDatabase& source) {
        auto connection = source.lock();
        must(connection.execute("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
        std::filesystem::copy_file(source.file(), folder_->path() / LOCAL_DATABASE_FILE_NAME,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    std::unique_ptr<bench::DataFolder> folder_;
    std::shared_ptr<LocalDatabase> database_;
    std::shared_ptr<AuthService> auth_;
    std::shared_ptr<SalesState> sales_;
    bench::CommandRig rig_;
};

// The database on the disk, where each commit waits for its sync.
World& world() {
    static World instance(std::make_unique<bench::DataFolder>("tarvel-sale-bench"), nullptr);
    return instance;
}

// The same data on a tmpfs, where a sync costs nothing and only the work of the processor counts.
World& tmpfs_world() {
    static World instance(std::make_unique<bench::DataFolder>("tarvel-sale-bench", "/dev/shm"),
                          &world().database());
    return instance;
}

// Ten different products of the catalogue, one unit each, paid in cash with change.
Json ten_line_sale(int round) {
    Json lines = Json::array();
    Money total = 0;
    for (int n = 0; n < LINES_PER_SALE; ++n) {
        const int i = (round * LINES_PER_SALE + n) * 7919 % PRODUCT_COUNT;
        char id[16];
        std::snprintf(id, sizeof id, "p%06d", i);
        lines.push_back({{"productId", id}, {"quantityMilli", 1000}});
        total += 1000 + i % 500;
    }
    return {{"request",
             {{"lines", lines}, {"payments", Json::array({{{"method", "cash"}, {"amount", total + 500}}})}}}};
}

// The product id of line `n` of sale `round`.
std::string product_of(int round, int n) {
    char id[16];
    std::snprintf(id, sizeof id, "p%06d", (round * LINES_PER_SALE + n) * 7919 % PRODUCT_COUNT);
    return id;
}

// The same work as one sale_complete, with statements prepared once: the lines' products read, the same
// rows written in one transaction, and the audit entry in a commit of its own, as the audit log writes it.
class BareSale {
  public:
    explicit BareSale(sqlite3* db) : db_(db) {
        product_ = prepare(
            "SELECT p.id, p.sku, p.name, p.unit, p.category_id, p.price, p.cost, p.tax_category_id, "
            "p.track_stock, p.min_stock_milli, p.active FROM products p WHERE p.id = ?1");
        audit_ = prepare(
            "INSERT INTO audit_log (id, terminal_id, business_id, user_id, action, entity, entity_id, detail, "
            "created_at, updated_at) VALUES (?1, ?2, (SELECT business_id FROM terminal LIMIT 1), 1, "
            "'sale.completed', 'sale', ?3, 'B-1 · $100', ?4, ?4)");
        counter_ = prepare(
            "INSERT INTO receipt_counters (id, business_id, terminal_id, series, last_number, created_at, "
            "updated_at) "
            "VALUES (?1, NULL, ?2, 'B', 1, ?3, ?3) ON CONFLICT(terminal_id, series) DO UPDATE SET "
            "last_number = "
            "last_number + 1, updated_at = excluded.updated_at");
        number_ = prepare("SELECT last_number FROM receipt_counters WHERE terminal_id = ?1 AND series = 'B'");
        session_ = prepare("SELECT id FROM cash_sessions WHERE terminal_id = ?1 AND closed_at IS NULL");
        sale_ = prepare(
            "INSERT INTO sales (id, business_id, terminal_id, cash_session_id, series, number, receipt_no, "
            "user_id, "
            "gross, discount_total, tax_total, total, paid, change_given, created_at, updated_at, "
            "customer_id) VALUES "
            "(?1, NULL, ?2, ?3, 'B', ?4, ?5, 1, 10000, 0, 0, 10000, 10500, 500, ?6, ?6, NULL)");
        line_ = prepare(
            "INSERT INTO sale_lines (id, business_id, sale_id, line_no, product_id, sku, name, unit, "
            "quantity_milli, "
            "unit_price, unit_cost, gross, discount, total, tax_rate_bp, tax_base, tax_amount, created_at, "
            "updated_at) "
            "VALUES (?1, NULL, ?2, ?3, ?4, 'SKU', 'Producto', 'und', 1000, 1000, 500, 1000, 0, 1000, 0, "
            "1000, 0, ?5, "
            "?5)");
        movement_ = prepare(
            "INSERT INTO stock_movements (id, business_id, product_id, kind, quantity_milli, reason, "
            "ref_type, ref_id, "
            "user_id, created_at, updated_at) SELECT ?1, NULL, p.id, 'sale', -1000, NULL, 'sale', ?2, 1, ?3, "
            "?3 FROM "
            "products p WHERE p.id = ?4 AND p.track_stock = 1");
        payment_ = prepare(
            "INSERT INTO sale_payments (id, business_id, sale_id, method, amount, tendered, change_given, "
            "reference, "
            "created_at, updated_at) VALUES (?1, NULL, ?2, 'cash', 10000, 10500, 500, NULL, ?3, ?3)");
    }
    ~BareSale() {
        for (auto* statement : {product_, audit_, counter_, number_, session_, sale_, line_, movement_, payment_})
            sqlite3_finalize(statement);
    }

    void read_products(int round) {
        for (int n = 0; n < LINES_PER_SALE; ++n) {
            bind_text(product_, 1, product_of(round, n));
            if (sqlite3_step(product_) != SQLITE_ROW) fail("no product");
            for (int c = 0; c < sqlite3_column_count(product_); ++c) {
                if (sqlite3_column_type(product_, c) == SQLITE_TEXT) {
                    benchmark::DoNotOptimize(sqlite3_column_text(product_, c));
                } else {
                    benchmark::DoNotOptimize(sqlite3_column_int64(product_, c));
                }
            }
            sqlite3_reset(product_);
        }
    }

    // The audit entry of the sale, in a commit of its own.
    void record_audit(const std::string& sale_id, int round) {
        bind_text(audit_, 1, ids_.new_id());
        bind_text(audit_, 2, TERMINAL);
        bind_text(audit_, 3, sale_id);
        sqlite3_bind_int64(audit_, 4, 1'900'000'000'000 + round);
        step(audit_);
    }

    // The recording transaction; answers the sale's id.
    std::string write_sale(int round) {
        const std::int64_t now = 1'900'000'000'000 + round;
        exec("BEGIN DEFERRED");
        bind_text(session_, 1, TERMINAL);
        std::string session = step_text(session_);
        bind_text(counter_, 1, ids_.new_id());
        bind_text(counter_, 2, TERMINAL);
        sqlite3_bind_int64(counter_, 3, now);
        step(counter_);
        bind_text(number_, 1, TERMINAL);
        sqlite3_step(number_);
        const std::int64_t number = sqlite3_column_int64(number_, 0);
        sqlite3_reset(number_);
        const std::string sale_id = ids_.new_id();
        bind_text(sale_, 1, sale_id);
        bind_text(sale_, 2, TERMINAL);
        bind_text(sale_, 3, session);
        sqlite3_bind_int64(sale_, 4, number);
        bind_text(sale_, 5, "B-" + std::to_string(number));
        sqlite3_bind_int64(sale_, 6, now);
        step(sale_);
        for (int n = 0; n < LINES_PER_SALE; ++n) {
            const std::string product = product_of(round, n);
            bind_text(line_, 1, ids_.new_id());
            bind_text(line_, 2, sale_id);
            sqlite3_bind_int64(line_, 3, n + 1);
            bind_text(line_, 4, product);
            sqlite3_bind_int64(line_, 5, now);
            step(line_);
            bind_text(movement_, 1, ids_.new_id());
            bind_text(movement_, 2, sale_id);
            sqlite3_bind_int64(movement_, 3, now);
            bind_text(movement_, 4, product);
            step(movement_);
        }
        bind_text(payment_, 1, ids_.new_id());
        bind_text(payment_, 2, sale_id);
        sqlite3_bind_int64(payment_, 3, now);
        step(payment_);
        exec("COMMIT");
        return sale_id;
    }

  private:
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db_));
        return statement;
    }
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db_));
    }
    static void bind_text(sqlite3_stmt* statement, int index, const std::string& text) {
        sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void step(sqlite3_stmt* statement) {
        if (sqlite3_step(statement) != SQLITE_DONE) fail(sqlite3_errmsg(db_));
        sqlite3_reset(statement);
    }
    std::string step_text(sqlite3_stmt* statement) {
        if (sqlite3_step(statement) != SQLITE_ROW) fail("no open session");
        std::string text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_reset(statement);
        return text;
    }

    sqlite3* db_;
    UuidV7IdGenerator ids_;
    sqlite3_stmt* product_ = nullptr;
    sqlite3_stmt* audit_ = nullptr;
    sqlite3_stmt* counter_ = nullptr;
    sqlite3_stmt* number_ = nullptr;
    sqlite3_stmt* session_ = nullptr;
    sqlite3_stmt* sale_ = nullptr;
    sqlite3_stmt* line_ = nullptr;
    sqlite3_stmt* movement_ = nullptr;
    sqlite3_stmt* payment_ = nullptr;
};

// The command and the bare work take turns; the bare side holds the connection's lock for each sale
// only, as the repository does. Besides that whole floor ("sql/"), the transaction with the audit commit
// ("txn/") and the transaction alone ("txn_alone/") are kept apart: the product reads are the floor's only
// reads.
void sale_complete(benchmark::State& state, World& (*place)(), const std::string& name, bool handed_off) {
    std::unique_ptr<BareSale> bare;
    {
        auto connection = place().database().lock();
        bare = std::make_unique<BareSale>(connection.handle());
    }
    auto& writes = bench::samples()["txn/" + name];
    auto& transaction_alone = bench::samples()["txn_alone/" + name];
    int command_round = 0;
    int bare_round = 0;
    interleaved(
        state, name,
        [&] {
            const Json sale = ten_line_sale(command_round++);
            benchmark::DoNotOptimize(handed_off ? place().call("sale_complete", sale)
                                                : place().call_here("sale_complete", sale));
        },
        [&] {
            auto connection = place().database().lock();
            bare->read_products(bare_round);
            std::string sale_id;
            const auto recording = [&] { sale_id = bare->write_sale(bare_round); };
            const auto started = std::chrono::steady_clock::now();
            bench::time_run(recording, transaction_alone);
            bare->record_audit(sale_id, bare_round);
            writes.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                    .count());
            ++bare_round;
        });
    auto connection = place().database().lock();
    bare.reset();
}

void command_list(benchmark::State& state, const std::string& command) {
    timed(state, "command/" + command,
          [&] { benchmark::DoNotOptimize(world().call(command, Json::object())); });
}

// The list statement alone, every column of its 100 rows read.
void sql_list(benchmark::State& state, const std::string& command, bool open_session) {
    world();
    timed(state, "sql/" + command, [&] {
        auto connection = world().database().lock();
        sqlite3* db = connection.handle();
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT s.id, s.receipt_no, s.created_at, s.user_id, s.total,\n"
                           "(SELECT COUNT(*) FROM sale_lines l WHERE l.sale_id = s.id),\n"
                           "EXISTS (SELECT 1 FROM sale_voids v WHERE v.sale_id = s.id)\n"
                           "FROM sales s WHERE (?1 IS NULL OR s.cash_session_id = ?1)\n"
                           "ORDER BY s.created_at DESC, s.number DESC LIMIT ?2",
                           -1, &statement, nullptr);
        if (open_session) sqlite3_bind_text(statement, 1, "cs0999", -1, SQLITE_STATIC);
        sqlite3_bind_int64(statement, 2, 100);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < 7; ++c) benchmark::DoNotOptimize(sqlite3_column_int64(statement, c));
        }
        sqlite3_finalize(statement);
    });
}

}  // namespace
}  // namespace tarvel

int main(int argc, char** argv) {
    using namespace tarvel;
    const auto configure = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1000);
    };
    // Through the dispatcher and a worker as the page calls it, and on the benchmark's own thread, which
    // shows the command's work apart from the hand-off.
    for (const bool handed_off : {true, false}) {
        const std::string how = handed_off ? "" : "_on_caller";
        configure(benchmark::RegisterBenchmark(("sale_complete/disk" + how).c_str(), sale_complete, world,
                                               "sale_complete_disk" + how, handed_off));
        configure(benchmark::RegisterBenchmark(("sale_complete/tmpfs" + how).c_str(), sale_complete,
                                               tmpfs_world, "sale_complete_tmpfs" + how, handed_off));
    }
    for (const std::string command : {"sale_history", "sale_list_current"}) {
        benchmark::RegisterBenchmark(("command/" + command).c_str(), command_list, command)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(200);
        benchmark::RegisterBenchmark(("sql/" + command).c_str(), sql_list, command,
                                     command == "sale_list_current")
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(200);
    }
    benchmark::Initialize(&argc, argv);
    tmpfs_world();  // fill (and copy) before any timing
    benchmark::RunSpecifiedBenchmarks();
    print_percentiles({"sql", "txn", "txn_alone"});
    benchmark::Shutdown();
    return 0;
}
