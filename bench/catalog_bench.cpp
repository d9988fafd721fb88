// The catalogue's reads at 100,000 products: the commands through the dispatcher beside the bare SQL
// they run, so the overhead of the layers shows as a ratio.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "app/dispatcher.hpp"
#include "application/audit_log.hpp"
#include "application/auth_service.hpp"
#include "application/catalog_state.hpp"
#include "domain/unicode_text.hpp"
#include "infrastructure/platform/system_clock.hpp"
#include "infrastructure/platform/uuid_v7_id_generator.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/sqlite_audit_repository.hpp"
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"
#include "presentation/catalog_commands.hpp"

namespace tarvel {
namespace {

using bench::fail;
using bench::must;
using bench::call_command;

constexpr int PRODUCT_COUNT = 100'000;
constexpr std::int64_t PAGE_SIZE = 50;
constexpr std::int64_t ADMIN_ID = 1;

const char* const GOODS[] = {"Leche", "Arroz",    "Café", "Azúcar", "Aceite",
                             "Jabón", "Galletas", "Pan",  "Queso",  "Yogur"};
const char* const BRANDS[] = {"Alpina",   "Colanta", "Diana",    "Roa",     "Nutresa", "Zenú",
                              "Ramo",     "Águila",  "Postobón", "Fruco",   "Doria",   "Quala",
                              "Manitoba", "Familia", "Éxito",    "Olímpica"};
const char* const SIZES[] = {"250 g", "500 g", "1 kg", "1 L", "2 L", "6 und", "12 und"};

std::string barcode_of(int i) {
    char code[16];
    std::snprintf(code, sizeof code, "770%010d", i);
    return code;
}

// The searches measured: a word in a tenth of the names, a word in none, a barcode prefix of 100 codes.
const std::map<std::string, std::string> NEEDLES = {
    {"frequent_word", "leche"},
    {"no_match", "zzqxw"},
    {"barcode_prefix", "77000000123"},
};
const std::string LOOKUP_CODE = barcode_of(54'321);

// The database, the states and the dispatcher that the page would reach, built once.
class World {
  public:
    World() {
        database_ = must(open_local_database(folder_.path()), "open");

        auto clock = std::make_shared<SystemClock>();
        auto ids = std::make_shared<UuidV7IdGenerator>();
        auth_ = bench::signed_in_admin(database_, ADMIN_ID);

        auto repository = std::make_shared<SqliteCatalogRepository>(database_, ids);
        auto audit = std::make_shared<AuditLog>("bench", std::make_shared<SqliteAuditRepository>(database_),
                                                clock, ids);
        catalog_ = std::make_shared<CatalogState>(CatalogState{repository, audit, clock, ids});
        states_.manage(auth_);
        states_.manage(catalog_);
        commands_ = catalog_commands();
        // A command that does nothing: the cost of the dispatcher and the worker hop alone.
        commands_.push_back({"bench_nothing", [](const CommandCall&) -> Read<CommandBody> {
                                 return []() -> Result<Json> { return nullptr; };
                             }});
        dispatcher_ = std::make_unique<Dispatcher>(commands_, states_, workers_);
        fill();
    }
    ~World() {
        dispatcher_.reset();
    }

    // One call through the dispatcher and a worker, waited for as the page would.
    std::string call(const std::string& name, Json args) {
        return call_command(*dispatcher_, name, std::move(args));
    }

    LocalDatabase& database() { return *database_; }
    CatalogState& catalog() { return *catalog_; }
    AuthService& auth() { return *auth_; }

  private:
    void fill() {
        const auto taxes = must(catalog_->repository->list_tax_categories(), "taxes");
        if (!taxes.empty()) fail("a new database has no tax categories");
        must(catalog_->repository->save_tax_category({"tax-19", "IVA 19 %", 1900}, 1), "tax");
        auto connection = database_->lock();
        auto transaction = must(connection.begin(), "begin");
        auto product =
            must(connection.prepare("INSERT INTO products (id, sku, name, search_text, unit, price, cost, "
                                    "tax_category_id, track_stock, "
                                    "min_stock_milli, active, created_at, updated_at) "
                                    "VALUES (?1, ?2, ?3, ?4, 'und', 2500, 1800, 'tax-19', 1, 0, 1, 1, 1)"),
                 "prepare product");
        auto barcode = must(connection.prepare("INSERT INTO product_barcodes (id, product_id, barcode, "
                                               "created_at, updated_at) VALUES (?1, ?2, ?3, 1, 1)"),
                            "prepare barcode");
        UuidV7IdGenerator ids;
        for (int i = 0; i < PRODUCT_COUNT; ++i) {
            const std::string id = ids.new_id();
            const std::string sku = "SKU-" + std::to_string(i);
            const std::string name = std::string(GOODS[i % 10]) + " " + BRANDS[(i / 10) % 16] + " " +
                                     SIZES[i % 7] + " " + std::to_string(i);
            must(product.reset(), "reset");
            must(product.bind_text(1, id), "bind");
            must(product.bind_text(2, sku), "bind");
            must(product.bind_text(3, name), "bind");
            must(product.bind_text(4, normalize_search_text(name + " " + sku)), "bind");
            must(product.run(), "insert product");
            must(barcode.reset(), "reset");
            must(barcode.bind_text(1, ids.new_id()), "bind");
            must(barcode.bind_text(2, id), "bind");
            must(barcode.bind_text(3, barcode_of(i)), "bind");
            must(barcode.run(), "insert barcode");
        }
        must(transaction.commit(), "commit");
        // TARVEL_BENCH_SCHEMA_INDEXES_ONLY=1 measures without the indexes the repository adds.
        if (const char* only = std::getenv("TARVEL_BENCH_SCHEMA_INDEXES_ONLY");
            only && std::string(only) == "1") {
            must(connection.execute(
                     "DROP INDEX idx_products_search_page; DROP INDEX idx_product_barcodes_code_nocase"),
                 "drop indexes");
        }
        must(connection.execute("ANALYZE"), "analyze");
    }

    bench::DataFolder folder_{"tarvel-bench"};
    std::shared_ptr<LocalDatabase> database_;
    std::shared_ptr<AuthService> auth_;
    std::shared_ptr<CatalogState> catalog_;
    StateRegistry states_;
    CommandList commands_;
    WorkerPool workers_{4};
    std::unique_ptr<Dispatcher> dispatcher_;
};

World& world() {
    static World instance;
    return instance;
}

// ---- the bare statements, with the texts the repository runs ----

constexpr const char* PRODUCT_COLUMNS =
    "p.id, p.sku, p.name, p.unit, p.category_id, p.price, p.cost, p.tax_category_id, p.track_stock, "
    "p.min_stock_milli, p.active";
constexpr const char* FILTER =
    "(?1 = 1 OR p.active = 1) "
    "AND (?2 IS NULL OR p.category_id = ?2) "
    "AND (?3 = '' OR p.search_text LIKE '%' || ?3 || '%' ESCAPE '\\' "
    "OR p.id IN (SELECT b.product_id FROM product_barcodes b WHERE b.deleted_at IS NULL "
    "AND b.barcode LIKE ?4 ESCAPE '\\')) ";

sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
    return statement;
}

// Reads every column of every row, as the repository does, so both sides do the same work.
int drain(sqlite3_stmt* statement, std::vector<std::string>* first_column = nullptr) {
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            if (sqlite3_column_type(statement, c) == SQLITE_TEXT) {
                benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
            } else {
                benchmark::DoNotOptimize(sqlite3_column_int64(statement, c));
            }
        }
        if (first_column)
            first_column->emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    return rows;
}

void bind_filter(sqlite3_stmt* statement, const std::string& text) {
    sqlite3_bind_int64(statement, 1, 0);
    sqlite3_bind_null(statement, 2);
    const std::string pattern = escape_like_pattern(normalize_search_text(text));
    sqlite3_bind_text(statement, 3, pattern.c_str(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
    const std::string prefix = pattern + "%";
    sqlite3_bind_text(statement, 4, prefix.c_str(), static_cast<int>(prefix.size()), SQLITE_TRANSIENT);
}

void barcodes_of(sqlite3* db, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    std::string sql =
        "SELECT product_id, barcode FROM product_barcodes WHERE deleted_at IS NULL AND product_id IN (";
    for (std::size_t i = 0; i < ids.size(); ++i) sql += i == 0 ? "?" : ",?";
    sql += ") ORDER BY created_at, id";
    sqlite3_stmt* statement = prepare(db, sql);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        sqlite3_bind_text(statement, static_cast<int>(i + 1), ids[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    drain(statement);
}

// The permission check reads the signed-in user first, in its own hold of the connection.
void signed_in_user() {
    auto connection = world().database().lock();
    sqlite3_stmt* statement =
        prepare(connection.handle(),
                "SELECT id, business_id, username, display_name, role, password_hash, active, "
                "google_sub FROM users WHERE id = ?1");
    sqlite3_bind_int64(statement, 1, ADMIN_ID);
    drain(statement);
}

void bare_products(const std::string& text) {
    signed_in_user();
    auto connection = world().database().lock();
    sqlite3* db = connection.handle();
    sqlite3_stmt* page = prepare(db, std::string("SELECT ") + PRODUCT_COLUMNS + " FROM products p WHERE " +
                                         FILTER + "ORDER BY p.search_text, p.id LIMIT ?5 OFFSET ?6");
    bind_filter(page, text);
    sqlite3_bind_int64(page, 5, PAGE_SIZE);
    sqlite3_bind_int64(page, 6, 0);
    std::vector<std::string> ids;
    drain(page, &ids);
    barcodes_of(db, ids);
    sqlite3_stmt* count = prepare(db, std::string("SELECT COUNT(*) FROM products p WHERE ") + FILTER);
    bind_filter(count, text);
    drain(count);
}

void bare_by_barcode(const std::string& code) {
    signed_in_user();
    auto connection = world().database().lock();
    sqlite3* db = connection.handle();
    sqlite3_stmt* statement =
        prepare(db, std::string("SELECT ") + PRODUCT_COLUMNS +
                        " FROM products p JOIN product_barcodes b ON b.product_id = p.id "
                        "WHERE b.barcode = ?1 AND b.deleted_at IS NULL");
    sqlite3_bind_text(statement, 1, code.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> ids;
    drain(statement, &ids);
    barcodes_of(db, ids);
}

// ---- the benchmarks ----

void command_products(benchmark::State& state, const std::string& text) {
    const Json args = {{"query", {{"text", text}, {"limit", PAGE_SIZE}}}};
    for (auto _ : state) benchmark::DoNotOptimize(world().call("catalog_products", args));
}

void sql_products(benchmark::State& state, const std::string& text) {
    world();
    for (auto _ : state) bare_products(text);
}

void command_by_barcode(benchmark::State& state) {
    const Json args = {{"barcode", LOOKUP_CODE}};
    for (auto _ : state) benchmark::DoNotOptimize(world().call("catalog_product_by_barcode", args));
}

void sql_by_barcode(benchmark::State& state) {
    world();
    for (auto _ : state) bare_by_barcode(LOOKUP_CODE);
}

void repository_by_barcode(benchmark::State& state) {
    auto& repository = *world().catalog().repository;
    for (auto _ : state) benchmark::DoNotOptimize(repository.find_product_by_barcode(LOOKUP_CODE));
}

void permission_only(benchmark::State& state) {
    auto& auth = world().auth();
    for (auto _ : state) benchmark::DoNotOptimize(auth.require_permission(Permission::Sell));
}

void dispatch_floor(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(world().call("bench_nothing", Json::object()));
}

// Keeps each case's wall and process CPU time per iteration (the median when repeated) so the ratios can
// be printed after the table. Process CPU time counts the worker thread too, and is the steadier figure
// on a busy machine.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            auto& times = times_[run.run_name.function_name];
            if (times.from_median && !median) continue;
            times = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(), median};
        }
    }

    void print_ratios() const {
        std::printf("\n%-24s %12s %12s %7s %12s %12s %7s\n", "case", "command ms", "bare SQL ms", "ratio",
                    "command cpu", "bare cpu", "ratio");
        for (const auto& [name, command] : times_) {
            if (!name.starts_with("command/")) continue;
            const auto bare = times_.find("sql/" + name.substr(8));
            if (bare == times_.end()) continue;
            std::printf("%-24s %12.3f %12.3f %7.2f %12.3f %12.3f %7.2f\n", name.substr(8).c_str(),
                        command.real, bare->second.real, command.real / bare->second.real, command.cpu,
                        bare->second.cpu, command.cpu / bare->second.cpu);
        }
    }

  private:
    struct Times {
        double real = 0;
        double cpu = 0;
        bool from_median = false;
    };
    std::map<std::string, Times> times_;
};

}  // namespace
}  // namespace tarvel

namespace {

void configure(benchmark::internal::Benchmark* benchmark) {
    benchmark->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarvel;
    for (const auto& [label, text] : NEEDLES) {
        configure(
            benchmark::RegisterBenchmark(("command/products_" + label).c_str(), command_products, text));
        configure(benchmark::RegisterBenchmark(("sql/products_" + label).c_str(), sql_products, text));
    }
    configure(benchmark::RegisterBenchmark("command/by_barcode", command_by_barcode));
    configure(benchmark::RegisterBenchmark("sql/by_barcode", sql_by_barcode));
    configure(benchmark::RegisterBenchmark("dispatch_floor", dispatch_floor));
    configure(benchmark::RegisterBenchmark("repository_by_barcode", repository_by_barcode));
    configure(benchmark::RegisterBenchmark("permission_only", permission_only));

    benchmark::Initialize(&argc, argv);
    world();  // fill before any timing
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
