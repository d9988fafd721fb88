// A local copy of a database with 1,000,000 sales, and the sales completed while it runs. The store's copy
// (a snapshot read on a connection of its own) beside the bare "VACUUM INTO" on the shared connection
// under the database lock; sale_complete through the dispatcher during each of them beside sales with no
// copy running. Prints each copy's duration and how long the database lock was held for it, and the
// p50, p99 and longest wait of the sales. Beside them, a restore of a copy of that database into another
// data folder, from the chosen file to the staged file renamed into place, taking turns with a bare
// rebuild of the same rows under the program's schema, made durable with one sync as the restore makes
// its file. TARVEL_BENCH_KEEP names an empty folder where the
// data stays.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/app_services.hpp"
#include "app/dispatcher.hpp"
#include "bench_support.hpp"
#include "infrastructure/platform/durable_files.hpp"
#include "infrastructure/sql/quoted_identifier.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/local_migrations.hpp"
#include "infrastructure/sqlite/local_schema_check.hpp"
#include "infrastructure/sqlite/product_search_index.hpp"
#include "infrastructure/sqlite/sqlite_inventory_repository.hpp"
#include "infrastructure/sqlite/sqlite_local_backup_store.hpp"
#include "infrastructure/sqlite/sqlite_sale_repository.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "presentation/sale_commands.hpp"

namespace tarvel {
namespace {

using bench::fail;
using bench::must;
using bench::percentile;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t ADMIN_ID = 1;
constexpr int SALE_COUNT = 1'000'000;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The program's own services on a data folder filled once with the sales of the terminal "bench-terminal".
class World {
  public:
    World() {
        fill_once();
        const Configuration local_only([](const std::string&) { return std::nullopt; });
        services_ =
            must(build_app_services(folder_.path(), local_only, CloudSettings{}, ServiceLanes{}), "services");
        SqliteUserRepository users(services_.database);
        must(users.save_user(User{.id = ADMIN_ID,
                                  .username = "admin",
                                  .display_name = "Admin",
                                  .role = Role::Admin,
                                  .password_hash = "$argon2id$x"}),
             "admin");
        services_.auth->lock_current_user().id() = ADMIN_ID;
        rig_.states().manage(services_.auth);
        rig_.states().manage(services_.sales);
        rig_.start(sale_commands());
    }

    void complete_sale(int round) {
        const int product = round * 7919 % 100'000;
        char id[16];
        std::snprintf(id, sizeof id, "p%06d", product);
        Json sale = {{"request",
                      {{"lines", Json::array({{{"productId", id}, {"quantityMilli", 1000}}})},
                       {"payments", Json::array({{{"method", "cash"}, {"amount", 2000}}})}}}};
        benchmark::DoNotOptimize(rig_.call("sale_complete", std::move(sale)));
    }

    LocalBackupStore& store() { return *services_.local_backups; }
    LocalDatabase& database() { return *services_.database; }
    const std::filesystem::path& folder() const { return folder_.path(); }

  private:
    void fill_once() {
        auto database = must(open_local_database(folder_.path()), "open");
        auto connection = database->lock();
        auto count = must(connection.prepare("SELECT COUNT(*) FROM sales"), "count");
        must(count.step(), "count");
        if (must(count.column_int64(0), "count") >= SALE_COUNT) return;
        const auto started = Clock::now();
        auto transaction = must(connection.begin(), "begin");
        must(connection.execute("INSERT INTO terminal (terminal_id, created_at, updated_at) "
                                "VALUES ('bench-terminal', 1, 1)"),
             "terminal");
        must(connection.execute(bench::MILLION_SALES_SQL), "fill");
        must(transaction.commit(), "commit");
        std::printf("filled %d sales in %.1f s\n", SALE_COUNT, milliseconds_since(started) / 1000);
    }

    bench::DataFolder folder_{"tarvel-backup-bench"};
    AppServices services_;
    bench::CommandRig rig_;
};

World& world() {
    static World instance;
    return instance;
}

struct Samples {
    std::vector<double> copies;     // the copy's duration, ms
    std::vector<double> lock_held;  // how long the copy held the database lock, ms
    std::vector<double> sales;      // each sale's wall time, ms
};

std::map<std::string, Samples>& samples() {
    static std::map<std::string, Samples> all;
    return all;
}

// Completes sales one after the other until `running` turns false.
void sell_while(const std::atomic<bool>& running, std::vector<double>& times) {
    for (int round = static_cast<int>(times.size()); running.load(); ++round) {
        const auto start = Clock::now();
        world().complete_sale(round);
        times.push_back(milliseconds_since(start));
    }
}

// Runs `copy` (which answers how long it held the lock) beside a seller, once per iteration.
template <class Copy>
void copy_with_sales(benchmark::State& state, const std::string& name, Copy copy) {
    Samples& out = samples()[name];
    std::int64_t now = 1'900'000'000'000;
    for (auto _ : state) {
        std::filesystem::remove_all(world().folder() / "backups");
        std::atomic<bool> running = true;
        std::thread seller(sell_while, std::cref(running), std::ref(out.sales));
        const auto start = Clock::now();
        out.lock_held.push_back(copy(now += 1000));
        out.copies.push_back(milliseconds_since(start));
        running = false;
        seller.join();
    }
}

void store_copy(benchmark::State& state) {
    world();
    copy_with_sales(state, "store create_backup", [](std::int64_t now) {
        must(world().store().create_backup(now), "copy");
        return 0.0;  // it takes no lock: the copy reads on a connection of its own
    });
}

void locked_vacuum(benchmark::State& state) {
    world();
    copy_with_sales(state, "bare VACUUM INTO, locked", [](std::int64_t) {
        const auto target = world().folder() / "backups" / "bare.db";
        std::filesystem::create_directories(target.parent_path());
        auto connection = world().database().lock();
        const auto locked = Clock::now();
        const std::string sql = "VACUUM INTO '" + target.string() + "'";
        if (sqlite3_exec(connection.handle(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail("vacuum");
        return milliseconds_since(locked);
    });
}

void sales_alone(benchmark::State& state) {
    world();
    Samples& out = samples()["sales, no copy"];
    for (auto _ : state) {
        std::atomic<bool> running = true;
        std::thread seller(sell_while, std::cref(running), std::ref(out.sales));
        std::this_thread::sleep_for(std::chrono::seconds(5));
        running = false;
        seller.join();
    }
}

void execute(sqlite3* connection, const std::string& sql) {
    if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(sql + ": " + sqlite3_errmsg(connection));
}

// What the restore ends up with, made the plain way: the file copied, a fresh file made with the
// program's migrations, the copy's rows inserted in one transaction, then the program's indexes, stock
// table and search index built. No check of any kind, no safety copy.
void bare_rebuild(const std::filesystem::path& source, const std::filesystem::path& folder) {
    std::filesystem::copy_file(source, folder / "copied.db");
    sqlite3* raw = nullptr;
    if (sqlite3_open((folder / "pos.db").c_str(), &raw) != SQLITE_OK) fail("open bare");
    LocalDatabase database(raw, folder / "pos.db");
    {
        auto connection = database.lock();
        sqlite3* plain = connection.handle();
        execute(plain, "PRAGMA journal_mode = DELETE; PRAGMA synchronous = OFF; PRAGMA foreign_keys = OFF");
        must(migrate_local_database(plain), "migrate bare");
        execute(plain, "ATTACH DATABASE '" + (folder / "copied.db").string() + "' AS chosen; BEGIN");
        for (const SchemaTable& table : must(local_schema(), "schema")) {
            std::string columns;
            for (const auto& column : table.columns)
                columns += (columns.empty() ? "" : ", ") + quoted_identifier(column);
            execute(plain, "INSERT INTO main." + quoted_identifier(table.name) + " (" + columns +
                               ") SELECT " + columns + " FROM chosen." + quoted_identifier(table.name));
        }
        execute(plain, "COMMIT; DETACH DATABASE chosen");
    }
    must(SqliteSaleRepository::ensure_indexes(database), "sale indexes");
    must(SqliteInventoryRepository::ensure_indexes(database), "stock table");
    {
        auto connection = database.lock();
        must(ensure_product_search_index(connection), "search index");
    }
    // As the restore makes its new file durable before it takes the live file's place.
    must(sync_file(folder / "pos.db"), "sync");
}

// A copy of the world's database, taken once, restored over a small database of a data folder of its own
// (the world's own stays open for the other cases), in turns with the bare rebuild of the same copy.
void store_restore(benchmark::State& state) {
    world();
    const std::filesystem::path source = world().folder() / "restore-source.db";
    if (!std::filesystem::exists(source)) {
        const BackupFile copy = must(world().store().create_backup(1'800'000'000'000), "copy");
        std::filesystem::rename(world().folder() / "backups" / copy.name, source);
    }
    const std::filesystem::path target = world().folder() / "restore-target";
    std::int64_t now = 1'900'000'000'000;
    const auto fresh_target = [&] {
        std::filesystem::remove_all(target);
        std::filesystem::create_directories(target);
    };
    const auto restore = [&] {
        fresh_target();
        auto database = must(open_local_database(target), "open target");
        SqliteLocalBackupStore store(target / "backups", database, CloudMode::LocalOnly);
        const auto start = Clock::now();
        must(store.restore_backup(source.string(), now += 1000), "restore");
        samples()["store restore_backup"].copies.push_back(milliseconds_since(start));
    };
    const auto bare = [&] {
        fresh_target();
        const auto start = Clock::now();
        bare_rebuild(source, target);
        samples()["bare rebuild"].copies.push_back(milliseconds_since(start));
    };
    bool restore_first = true;
    for (auto _ : state) {
        if (restore_first) {
            restore();
            bare();
        } else {
            bare();
            restore();
        }
        restore_first = !restore_first;
    }
    std::filesystem::remove_all(target);
}

void print_figures() {
    std::printf("\n%-26s %10s %14s %8s %12s %12s %14s\n", "case", "copy ms", "lock held ms", "sales",
                "sale p50 ms", "sale p99 ms", "longest sale ms");
    for (const auto& [name, figures] : samples()) {
        std::printf("%-26s %10.0f %14.1f %8zu %12.2f %12.2f %14.1f\n", name.c_str(),
                    percentile(figures.copies, 1.0), percentile(figures.lock_held, 1.0), figures.sales.size(),
                    percentile(figures.sales, 0.5), percentile(figures.sales, 0.99),
                    percentile(figures.sales, 1.0));
    }
    const auto& restores = samples()["store restore_backup"].copies;
    const auto& bare = samples()["bare rebuild"].copies;
    if (restores.empty() || bare.empty()) return;
    std::printf("\nrestore runs (ms), in turns with the bare rebuild:\n");
    for (std::size_t i = 0; i < std::min(restores.size(), bare.size()); ++i)
        std::printf("  %8.0f %8.0f  %.2f\n", restores[i], bare[i], restores[i] / bare[i]);
    std::printf("restore / bare rebuild, p50: %.2f\n", percentile(restores, 0.5) / percentile(bare, 0.5));
}

}  // namespace
}  // namespace tarvel

int main(int argc, char** argv) {
    using namespace tarvel;
    const auto configure = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    };
    configure(benchmark::RegisterBenchmark("sales, no copy", sales_alone));
    configure(benchmark::RegisterBenchmark("store create_backup", store_copy));
    configure(benchmark::RegisterBenchmark("bare VACUUM INTO, locked", locked_vacuum));
    // Each iteration restores and rebuilds once; five make the ratio's spread visible.
    benchmark::RegisterBenchmark("store restore_backup", store_restore)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_figures();
    return 0;
}
