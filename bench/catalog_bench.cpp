// The catalogue's reads at 100,000 products: the commands through the dispatcher beside the bare SQL
// they run, so the overhead of the layers shows as a ratio. The hand-off of one call to a worker and
// back is measured as a page makes calls (one at a time, 2 ms apart) and back to back, on every CPU and
// on one or two.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "application/audit_log.hpp"
#include "application/auth_service.hpp"
#include "application/catalog_state.hpp"
#include "bench_support.hpp"
#include "domain/unicode_text.hpp"
#include "infrastructure/platform/system_clock.hpp"
#include "infrastructure/platform/uuid_v7_id_generator.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/product_search_index.hpp"
#include "infrastructure/sqlite/product_search_order.hpp"
#include "infrastructure/sqlite/sqlite_audit_repository.hpp"
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"
#include "presentation/catalog_commands.hpp"

namespace tarvel {
namespace {

using bench::fail;
using bench::interleaved;
using bench::must;
using bench::timed;

// TARVEL_BENCH_PRODUCTS sets another catalogue size (1000000 for the large shop).
const int PRODUCT_COUNT = [] {
    const char* wanted = std::getenv("TARVEL_BENCH_PRODUCTS");
    return wanted && *wanted ? std::atoi(wanted) : 100'000;
}();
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

// The searches measured: a word in a tenth of the names (all of them together in the search order), a
// brand in a sixteenth of them (spread through the order), a word in none, a barcode prefix of 100 codes.
const std::map<std::string, std::string> NEEDLES = {
    {"frequent_word", "leche"},
    {"spread_word", "alpina"},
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
        rig_ = new_rig();
        fill();
    }

    // One call through the dispatcher and a worker, waited for as the page would.
    std::string call(const std::string& name, Json args) { return rig_->call(name, std::move(args)); }

    // The page's way to the commands with workers of their own, which run where the calling thread may
    // run when they start.
    std::unique_ptr<bench::CommandRig> new_rig() {
        auto rig = std::make_unique<bench::CommandRig>();
        rig->states().manage(auth_);
        rig->states().manage(catalog_);
        CommandList commands = catalog_commands();
        // A command that does nothing: the cost of the dispatcher and the worker hop alone.
        commands.push_back({"bench_nothing", [](const CommandCall&) -> Read<CommandBody> {
                                return []() -> Result<Json> { return nothing(); };
                            }});
        rig->start(std::move(commands));
        return rig;
    }

    // What the command that does nothing answers.
    static Result<Json> nothing() { return nullptr; }

    LocalDatabase& database() { return *database_; }
    CatalogState& catalog() { return *catalog_; }
    AuthService& auth() { return *auth_; }

  private:
    void fill() {
        const std::int64_t kept = product_count();
        // Filled by an earlier run into the folder TARVEL_BENCH_KEEP names.
        if (kept == PRODUCT_COUNT) return;
        if (kept != 0)
            fail("the kept folder holds " + std::to_string(kept) + " products, not " +
                 std::to_string(PRODUCT_COUNT) + ": empty it, or set TARVEL_BENCH_PRODUCTS to its size");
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
        // No ANALYZE: a shop's file has none, so the planner must find the plans without statistics.
    }

    std::int64_t product_count() {
        auto connection = database_->lock();
        auto count = must(connection.prepare("SELECT COUNT(*) FROM products"), "count");
        must(count.step(), "count");
        return must(count.column_int64(0), "count");
    }

    bench::DataFolder folder_{"tarvel-bench"};
    std::shared_ptr<LocalDatabase> database_;
    std::shared_ptr<AuthService> auth_;
    std::shared_ptr<CatalogState> catalog_;
    std::unique_ptr<bench::CommandRig> rig_;
};

World& world() {
    static World instance;
    return instance;
}

// ---- the bare statements, with the texts the repository runs ----

constexpr const char* PRODUCT_COLUMNS =
    "p.id, p.sku, p.name, p.unit, p.category_id, p.price, p.cost, p.tax_category_id, p.track_stock, "
    "p.min_stock_milli, p.active";
// A text of three characters or more is answered from the search index: the products whose search text
// holds it, and apart from them those only a barcode prefix finds. ?1 include inactive, ?2 the index's
// query, ?3 the folded, escaped text, ?4 the same followed by "%".
constexpr const char* INDEX_MATCHES =
    "SELECT rowid FROM product_search WHERE product_search MATCH ?2 UNION ALL SELECT p.rowid "
    "FROM products p WHERE (?1 = 1 OR p.active = 1) "
    "AND p.id IN (SELECT b.product_id FROM product_barcodes b WHERE b.deleted_at IS NULL "
    "AND b.barcode LIKE ?4 ESCAPE '\\') "
    "AND NOT p.search_text LIKE '%' || ?3 || '%' ESCAPE '\\'";

sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
    return statement;
}

// Reads every column of every row, as the repository does, so both sides do the same work; leaves the
// statement reset for its next run.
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
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return rows;
}

void bind_index_matches(sqlite3_stmt* statement, const std::string& text) {
    const std::string folded = normalize_search_text(text);
    const auto match = product_search_match(folded, false);
    if (!match) fail("a needle too short for the search index: " + text);
    sqlite3_bind_int64(statement, 1, 0);
    sqlite3_bind_text(statement, 2, match->c_str(), static_cast<int>(match->size()), SQLITE_TRANSIENT);
    const std::string pattern = escape_like_pattern(folded);
    sqlite3_bind_text(statement, 3, pattern.c_str(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
    const std::string prefix = pattern + "%";
    sqlite3_bind_text(statement, 4, prefix.c_str(), static_cast<int>(prefix.size()), SQLITE_TRANSIENT);
}

std::string barcodes_sql(std::size_t count) {
    std::string sql =
        "SELECT product_id, barcode FROM product_barcodes WHERE deleted_at IS NULL AND product_id IN (";
    for (std::size_t i = 0; i < count; ++i) sql += i == 0 ? "?" : ",?";
    return sql + ") ORDER BY created_at, id";
}

// The statements the catalogue runs, each prepared once on the shared connection, and the search order
// read once: the floor the commands are measured against. What the program does besides (checking that
// the search index is there, and that the order it keeps is still the products') is its overhead. Used
// and finalized under the connection's lock.
class BareCatalog {
  public:
    explicit BareCatalog(LocalDatabase::Connection& connection)
        : db_(connection.handle()),
          user_(prepare(db_,
                        "SELECT id, business_id, username, display_name, role, password_hash, active, "
                        "google_sub FROM users WHERE id = ?1")),
          begin_(prepare(db_, "BEGIN DEFERRED")),
          commit_(prepare(db_, "COMMIT")),
          index_matches_(prepare(db_, INDEX_MATCHES)),
          by_rowid_(
              prepare(db_, std::string("SELECT ") + PRODUCT_COLUMNS + " FROM products p WHERE p.rowid = ?1")),
          by_barcode_(prepare(db_, std::string("SELECT ") + PRODUCT_COLUMNS +
                                       " FROM products p JOIN product_barcodes b ON b.product_id = p.id "
                                       "WHERE b.barcode = ?1 AND b.deleted_at IS NULL")) {
        if (!must(search_order_.refresh(connection, "bench"), "search order"))
            fail("the search order cannot be kept by rowid");
    }
    ~BareCatalog() {
        for (auto* statement : {user_, begin_, commit_, index_matches_, by_rowid_, by_barcode_})
            sqlite3_finalize(statement);
        for (auto& [count, statement] : barcodes_) sqlite3_finalize(statement);
    }
    BareCatalog(const BareCatalog&) = delete;
    BareCatalog& operator=(const BareCatalog&) = delete;

    // The permission check reads the signed-in user, in its own hold of the connection.
    void signed_in_user() {
        sqlite3_bind_int64(user_, 1, ADMIN_ID);
        drain(user_);
    }

    // The first page of a text search, read as one snapshot, and its total: every product found, put in
    // the kept search order, then the page's rows and barcodes. Answers the page's ids.
    std::vector<std::string> products(const std::string& text) {
        drain(begin_);
        bind_index_matches(index_matches_, text);
        std::vector<std::int64_t> rowids;
        while (sqlite3_step(index_matches_) == SQLITE_ROW)
            rowids.push_back(sqlite3_column_int64(index_matches_, 0));
        sqlite3_reset(index_matches_);
        sqlite3_clear_bindings(index_matches_);
        const auto page = page_in_search_order(search_order_, rowids, PAGE_SIZE, 0);
        if (!page) fail("a product found outside the search order");
        std::vector<std::string> ids;
        for (const std::int64_t rowid : *page) {
            sqlite3_bind_int64(by_rowid_, 1, rowid);
            drain(by_rowid_, &ids);
        }
        barcodes_of(ids);
        drain(commit_);
        benchmark::DoNotOptimize(rowids.size());
        return ids;
    }

    void by_barcode(const std::string& code) {
        sqlite3_bind_text(by_barcode_, 1, code.c_str(), -1, SQLITE_TRANSIENT);
        std::vector<std::string> ids;
        drain(by_barcode_, &ids);
        barcodes_of(ids);
    }

  private:
    void barcodes_of(const std::vector<std::string>& ids) {
        if (ids.empty()) return;
        auto& statement = barcodes_[ids.size()];
        if (statement == nullptr) statement = prepare(db_, barcodes_sql(ids.size()));
        for (std::size_t i = 0; i < ids.size(); ++i) {
            sqlite3_bind_text(statement, static_cast<int>(i + 1), ids[i].c_str(), -1, SQLITE_TRANSIENT);
        }
        drain(statement);
    }

    sqlite3* db_;
    sqlite3_stmt* user_;
    sqlite3_stmt* begin_;
    sqlite3_stmt* commit_;
    sqlite3_stmt* index_matches_;
    sqlite3_stmt* by_rowid_;
    sqlite3_stmt* by_barcode_;
    ProductSearchOrder search_order_;
    std::map<std::size_t, sqlite3_stmt*> barcodes_;
};

// Made on first use, finalized under the lock before the database closes.
std::unique_ptr<BareCatalog>& bare_slot() {
    static std::unique_ptr<BareCatalog> instance;
    return instance;
}

BareCatalog& bare() {
    if (!bare_slot()) {
        auto connection = world().database().lock();
        bare_slot() = std::make_unique<BareCatalog>(connection);
    }
    return *bare_slot();
}

void release_bare() {
    auto connection = world().database().lock();
    bare_slot().reset();
}

// ---- the benchmarks: each command beside its bare statements, taking turns ----

void products(benchmark::State& state, const std::string& label, const std::string& text) {
    const Json args = {{"query", {{"text", text}, {"limit", PAGE_SIZE}}}};
    bare();  // made before any lock is held
    // Both sides must find the same page, or the ratio compares different work.
    std::vector<std::string> program_ids;
    for (const Product& product :
         must(world().catalog().repository->search_products(ProductQuery{.text = text, .limit = PAGE_SIZE}),
              "search"))
        program_ids.push_back(product.id);
    {
        auto connection = world().database().lock();
        if (bare().products(text) != program_ids) fail("the bare search found another page: " + text);
    }
    interleaved(
        state, "products_" + label, [&] { benchmark::DoNotOptimize(world().call("catalog_products", args)); },
        [&] {
            {
                auto connection = world().database().lock();
                bare().signed_in_user();
            }
            auto connection = world().database().lock();
            bare().products(text);
        });
}

void by_barcode(benchmark::State& state) {
    const Json args = {{"barcode", LOOKUP_CODE}};
    bare();
    interleaved(
        state, "by_barcode",
        [&] { benchmark::DoNotOptimize(world().call("catalog_product_by_barcode", args)); },
        [&] {
            auto connection = world().database().lock();
            bare().by_barcode(LOOKUP_CODE);
        });
}

void repository_by_barcode(benchmark::State& state) {
    auto& repository = *world().catalog().repository;
    timed(state, "repository_by_barcode",
          [&] { benchmark::DoNotOptimize(repository.find_product_by_barcode(LOOKUP_CODE)); });
}

void permission_only(benchmark::State& state) {
    auto& auth = world().auth();
    timed(state, "permission_only",
          [&] { benchmark::DoNotOptimize(auth.require_permission(Permission::Sell)); });
}

void dispatch_floor(benchmark::State& state) {
    timed(state, "dispatch_floor",
          [&] { benchmark::DoNotOptimize(world().call("bench_nothing", Json::object())); });
}

// ---- one call's hand-off at the page's pace and back to back, on every CPU and pinned to one or two ----

// The CPUs a case may run on: the first `cpus` of those the process may use, or all of them (0).
struct Placement {
    const char* label;
    int cpus;
};
constexpr Placement PLACEMENTS[] = {{"all_cpus", 0}, {"one_cpu", 1}, {"two_cpus", 2}};

// A page makes one call after a key press, long after the last one ended; a loop makes them back to back.
struct Pace {
    const char* label;
    std::chrono::microseconds pause;
};
constexpr Pace PACES[] = {{"isolated", std::chrono::microseconds(2000)},
                          {"back_to_back", std::chrono::microseconds(0)}};

int usable_cpus() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) fail("sched_getaffinity");
    return CPU_COUNT(&allowed);
}

// Allows the calling thread, and every thread it starts meanwhile, only the placement's CPUs; gives the
// calling thread back all it had at the end.
class Pinned {
  public:
    explicit Pinned(const Placement& placement) {
        if (sched_getaffinity(0, sizeof before_, &before_) != 0) fail("sched_getaffinity");
        if (placement.cpus == 0) return;
        cpu_set_t chosen;
        CPU_ZERO(&chosen);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&chosen) < placement.cpus; ++cpu) {
            if (CPU_ISSET(cpu, &before_)) CPU_SET(cpu, &chosen);
        }
        if (sched_setaffinity(0, sizeof chosen, &chosen) != 0) fail("sched_setaffinity");
    }
    ~Pinned() { sched_setaffinity(0, sizeof before_, &before_); }
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;

  private:
    cpu_set_t before_;
};

// The command that does nothing beside its body run on the calling thread: the difference is the
// hand-off's fixed cost alone.
void handoff(benchmark::State& state, Placement placement, Pace pace) {
    const Pinned pinned(placement);
    const auto rig = world().new_rig();  // its workers start on the placement's CPUs
    const std::string name = std::string("handoff_") + pace.label + "_" + placement.label;
    bench::paced_in_turns(
        state, pace.pause, "command/" + name,
        [&] { benchmark::DoNotOptimize(rig->call("bench_nothing", Json::object())); }, "inline/" + name,
        [&] { benchmark::DoNotOptimize(World::nothing()->dump()); });
}

// The barcode look-up beside its bare statements, both on the placement's CPUs.
void paced_by_barcode(benchmark::State& state, Placement placement, Pace pace) {
    const Pinned pinned(placement);
    const auto rig = world().new_rig();
    const Json args = {{"barcode", LOOKUP_CODE}};
    bare();
    const std::string name = std::string("by_barcode_") + pace.label + "_" + placement.label;
    bench::paced_in_turns(
        state, pace.pause, "command/" + name,
        [&] { benchmark::DoNotOptimize(rig->call("catalog_product_by_barcode", args)); }, "sql/" + name,
        [&] {
            auto connection = world().database().lock();
            bare().by_barcode(LOOKUP_CODE);
        });
}

}  // namespace
}  // namespace tarvel

int main(int argc, char** argv) {
    using namespace tarvel;
    const auto configure = [](benchmark::internal::Benchmark* b) {
        return b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1000);
    };
    for (const auto& [label, text] : NEEDLES) {
        // Fewer turns: a frequent word gathers a tenth of the catalogue on both sides.
        configure(benchmark::RegisterBenchmark(("products_" + label).c_str(), products, label, text))
            ->Iterations(200);
    }
    configure(benchmark::RegisterBenchmark("by_barcode", by_barcode));
    configure(benchmark::RegisterBenchmark("dispatch_floor", dispatch_floor));
    configure(benchmark::RegisterBenchmark("repository_by_barcode", repository_by_barcode));
    configure(benchmark::RegisterBenchmark("permission_only", permission_only));
    for (const auto& placement : PLACEMENTS) {
        if (placement.cpus > usable_cpus()) continue;
        for (const auto& pace : PACES) {
            const std::string name = std::string(pace.label) + "_" + placement.label;
            configure(benchmark::RegisterBenchmark(("handoff_" + name).c_str(), handoff, placement, pace));
            configure(benchmark::RegisterBenchmark(("by_barcode_" + name).c_str(), paced_by_barcode,
                                                   placement, pace));
        }
    }

    benchmark::Initialize(&argc, argv);
    world();  // fill before any timing
    benchmark::RunSpecifiedBenchmarks();
    release_bare();
    bench::print_percentiles({"sql", "inline"});
    benchmark::Shutdown();
    return 0;
}
