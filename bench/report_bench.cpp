// The reports at 1,000,000 sales of 5 lines each (1,000 sales a day over 1,000 days, one cash session a
// day, one sale in a hundred voided): report_sales for the last day, 31 and 366 days, report_sales_csv for
// 31 days and report_cash_sessions through the dispatcher, each in turns with the bare SQL of its reads
// (the repository's own statements, prepared once; the reports' on one read-only connection kept open).
// Then the p50/p99 of sale_complete alone, while a 366-day report_sales runs in a loop beside it, and, for
// comparison, while the bare statements of that report loop on the writer's connection (what reading
// reports under the writer's lock would cost the till). TARVEL_BENCH_KEEP names an empty folder where the
// database stays between runs.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_services.hpp"
#include "app/dispatcher.hpp"
#include "application/cash_session_history.hpp"
#include "application/sales_report.hpp"
#include "bare_sql.hpp"
#include "bench_support.hpp"
#include "infrastructure/sqlite/cash_summary_statements.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/sales_report_statements.hpp"
#include "infrastructure/sqlite/side_connection.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "presentation/report_commands.hpp"
#include "presentation/sale_commands.hpp"

namespace tarvel {
namespace {

using bench::fail;
using bench::must;
using bench::print_percentiles;
using bench::timed;

constexpr int PRODUCT_COUNT = 10'000;
constexpr int SALE_COUNT = 1'000'000;
constexpr int DAYS = 1'000;
constexpr int CASHIERS = 5;
constexpr std::int64_t ADMIN_ID = 100;
constexpr EpochMillis DAY = 86'400'000;
constexpr EpochMillis START = 1'672'531'200'000;  // 2023-01-01 00:00 UTC
constexpr EpochMillis END = START + DAYS * DAY;   // the last day of sales ends here

// Sale i is made at START + i × 86.4 s by cashier 1 + i % 5 in the session of its day; its line j is
// product ((5i + j) × 7919) % 10,000 at that product's price. The sales' totals are their lines' sums, so the
// lines go in first, with the foreign keys checked at the commit.
constexpr const char* FILL_SQL = R"sql(
PRAGMA defer_foreign_keys = ON;
INSERT INTO terminal (terminal_id, created_at, updated_at) VALUES ('bench-terminal', 1, 1);
INSERT INTO tax_categories (id, name, rate_bp, created_at, updated_at) VALUES ('tax-0', 'Sin impuesto', 0, 1, 1);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999)
INSERT INTO products (id, sku, name, search_text, unit, price, cost, tax_category_id, track_stock,
                      min_stock_milli, active, created_at, updated_at)
SELECT printf('p%05d', i), 'SKU-' || i, 'Producto ' || i, 'producto ' || i, 'und', 1000 + i % 500, 600, 'tax-0',
       1, 0, 1, 1, 1 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
INSERT INTO cash_sessions (id, terminal_id, opened_by, opened_at, opening_float, closed_by, closed_at,
                           expected_cash, counted_cash, difference, created_at, updated_at)
SELECT printf('cs%04d', i), 'bench-terminal', 1 + i % 5, 1672531200000 + i * 86400000, 50000,
       CASE WHEN i < 999 THEN 1 + i % 5 END, CASE WHEN i < 999 THEN 1672531200000 + i * 86400000 + 86399999 END,
       CASE WHEN i < 999 THEN 50000 END, CASE WHEN i < 999 THEN 50000 + i % 3 * 1000 - 1000 END,
       CASE WHEN i < 999 THEN i % 3 * 1000 - 1000 END, 1, 1 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999999)
INSERT INTO sale_lines (id, sale_id, line_no, product_id, name, unit, quantity_milli, unit_price, unit_cost, gross,
                        discount, total, tax_rate_bp, tax_base, tax_amount, created_at, updated_at)
SELECT printf('l%08d', i), printf('s%07d', i / 5), i % 5 + 1, printf('p%05d', p), 'Producto ' || p, 'und', 1000,
       1000 + p % 500, 600, 1000 + p % 500, 0, 1000 + p % 500, 0, 1000 + p % 500, 0,
       1672531200000 + i / 5 * 86400, 1672531200000 + i / 5 * 86400
FROM (SELECT i, i * 7919 % 10000 AS p FROM n);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999)
INSERT INTO sales (id, terminal_id, cash_session_id, series, number, receipt_no, user_id, gross, discount_total,
                   tax_total, total, paid, change_given, created_at, updated_at)
SELECT printf('s%07d', i), 'bench-terminal', printf('cs%04d', i / 1000), 'A', i + 1, printf('A-%06d', i + 1),
       1 + i % 5, total, 0, 0, total, total, 0, 1672531200000 + i * 86400, 1672531200000 + i * 86400
FROM (SELECT i, (SELECT SUM(l.total) FROM sale_lines l WHERE l.sale_id = printf('s%07d', n.i)) AS total FROM n);
INSERT INTO sale_payments (id, sale_id, method, amount, tendered, change_given, created_at, updated_at)
SELECT 'y' || substr(id, 2), id, CASE number % 10 WHEN 6 THEN 'card' WHEN 7 THEN 'card' WHEN 8 THEN 'transfer'
       ELSE 'cash' END, total, total, 0, created_at, created_at FROM sales;
INSERT INTO sale_voids (id, sale_id, reason, user_id, cash_refund, created_at, updated_at)
SELECT 'v' || substr(id, 2), id, 'error', 100, 0, created_at + 60000, created_at + 60000 FROM sales
WHERE number % 100 = 50;
INSERT INTO receipt_counters (id, terminal_id, series, last_number, created_at, updated_at)
VALUES ('counter-a', 'bench-terminal', 'A', 1000000, 1, 1);
)sql";

// The repository's statements of report_sales in the order the report reads them (the three totals in
// one read transaction), each run through every column of every row, with the statements prepared once
// on the connection `statements` is for.
void run_bare_report(bench::PreparedOnce& statements, EpochMillis from, EpochMillis to) {
    const auto run = [&](const std::string& sql, std::optional<std::int64_t> limit = std::nullopt) {
        sqlite3_stmt* statement = statements(sql);
        sqlite3_bind_int64(statement, 1, from);
        sqlite3_bind_int64(statement, 2, to);
        if (limit) sqlite3_bind_int64(statement, 3, *limit);
        bench::read_all(statement);
    };
    run(SALES_BY_USER_SQL);
    bench::read_all(statements("BEGIN"));
    run(SALES_TOTALS_SQL);
    run(SALES_COST_SQL);
    run(VOIDED_SALES_SQL);
    bench::read_all(statements("COMMIT"));
    run(SALES_BY_DAY_SQL);
    run(SALES_BY_PRODUCT_SQL, REPORT_TOP_PRODUCTS);
    run(SALES_BY_METHOD_SQL);
}

// The bare reads of the cash-session history as the repository makes them: the 60 newest sessions, then
// each one's summary statements, prepared once on the connection `statements` is for.
void run_bare_cash_sessions(bench::PreparedOnce& statements) {
    sqlite3_stmt* sessions = statements(
        "SELECT id, opened_by, opened_at, opening_float, closed_by, closed_at, expected_cash, counted_cash, "
        "notes FROM cash_sessions WHERE terminal_id = ?1 ORDER BY opened_at DESC, rowid DESC LIMIT ?2");
    bench::bind_text(sessions, 1, "bench-terminal");
    sqlite3_bind_int64(sessions, 2, CASH_SESSION_HISTORY_LIMIT);
    std::vector<std::string> ids;
    bench::read_all(sessions, &ids);
    for (const std::string& id : ids) {
        for (const std::string* sql :
             {&OPENING_FLOAT_SQL, &SALES_FIGURES_SQL, &MOVEMENT_FIGURES_SQL, &COLLECTED_FIGURES_SQL}) {
            sqlite3_stmt* summary = statements(*sql);
            bench::bind_text(summary, 1, id);
            bench::read_all(summary);
        }
    }
}

// The program's own services on a data folder filled once.
class World {
  public:
    World() {
        fill_once();
        const Configuration local_only([](const std::string&) { return std::nullopt; });
        services_ =
            must(build_app_services(folder_.path(), local_only, CloudSettings{}, ServiceLanes{}), "services");
        SqliteUserRepository users(services_.database);
        must(users.save_user(
                 User{.id = ADMIN_ID, .username = "admin", .display_name = "Admin", .role = Role::Admin}),
             "admin");
        for (int n = 1; n <= CASHIERS; ++n) {
            must(users.save_user(User{.id = n,
                                      .username = "cajero" + std::to_string(n),
                                      .display_name = "Cajero " + std::to_string(n),
                                      .role = Role::Cashier}),
                 "cashier");
        }
        services_.auth->lock_current_user().id() = ADMIN_ID;
        rig_.states().manage(services_.auth);
        rig_.states().manage(services_.sales);
        rig_.states().manage(services_.reports);
        CommandList commands = sale_commands();
        const CommandList reports = report_commands();
        commands.insert(commands.end(), reports.begin(), reports.end());
        rig_.start(std::move(commands));
    }

    std::string call(const std::string& name, Json args) { return rig_.call(name, std::move(args)); }

    LocalDatabase& database() { return *services_.database; }

  private:
    // No ANALYZE afterwards, as a shop's file has none; the start-up adds the sale indexes.
    void fill_once() {
        auto database = must(open_local_database(folder_.path()), "open");
        auto connection = database->lock();
        auto count = must(connection.prepare("SELECT COUNT(*) FROM sales"), "count");
        must(count.step(), "count");
        if (must(count.column_int64(0), "count") >= SALE_COUNT) return;
        const auto started = std::chrono::steady_clock::now();
        auto transaction = must(connection.begin(), "begin");
        must(connection.execute(FILL_SQL), "fill");
        must(transaction.commit(), "commit");
        std::printf("filled %d sales of 5 lines in %.1f s\n", SALE_COUNT,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }

    bench::DataFolder folder_{"tarvel-report-bench"};
    AppServices services_;
    bench::CommandRig rig_;
};

World& world() {
    static World instance;
    return instance;
}

// The bare statements read on one read-only connection kept open for the whole run, each prepared once.
bench::PreparedOnce& bare_reader() {
    static const SideConnection reader =
        must(open_side_connection(world().database().file(), SQLITE_OPEN_READONLY), "reader");
    static bench::PreparedOnce statements(reader.get());
    return statements;
}

Json period_of(int days) {
    return {{"fromMs", END - days * DAY}, {"toMs", END}};
}

// The command and its bare statements on the kept reader take turns, so a machine busy with other work
// slows both alike.
void report_in_turns(benchmark::State& state, const std::string& command, int days, const std::string& name) {
    world();
    const EpochMillis from = END - days * DAY;
    bench::interleaved(
        state, name, [&] { benchmark::DoNotOptimize(world().call(command, period_of(days))); },
        [&] {
            if (command == "report_sales") {
                run_bare_report(bare_reader(), from, END);
            } else {
                sqlite3_stmt* rows = bare_reader()(SALE_ROWS_SQL);
                sqlite3_bind_int64(rows, 1, from);
                sqlite3_bind_int64(rows, 2, END);
                bench::read_all(rows);
            }
        });
}

// The command and its bare reads take turns, the bare ones on the writer's connection, where the
// repository reads them.
void cash_sessions_in_turns(benchmark::State& state) {
    world();
    bench::interleaved(
        state, "report_cash_sessions",
        [&] { benchmark::DoNotOptimize(world().call("report_cash_sessions", Json::object())); },
        [&] {
            auto connection = world().database().lock();
            static bench::PreparedOnce on_writer(connection.handle());
            run_bare_cash_sessions(on_writer);
        });
}

// Five products of the catalogue, one unit each, paid in cash with change.
Json five_line_sale(int round) {
    Json lines = Json::array();
    Money total = 0;
    for (int n = 0; n < 5; ++n) {
        const int i = (round * 5 + n) * 7919 % PRODUCT_COUNT;
        char id[16];
        std::snprintf(id, sizeof id, "p%05d", i);
        lines.push_back({{"productId", id}, {"quantityMilli", 1000}});
        total += 1000 + i % 500;
    }
    return {{"request",
             {{"lines", lines}, {"payments", Json::array({{{"method", "cash"}, {"amount", total + 500}}})}}}};
}

// sale_complete timed while `beside` runs in a loop on another thread (none when empty). After each
// round the loop lets a sale under way finish before it starts the next, so a sale waits for at most the
// round it came upon: a sale takes the writer's lock more than once, and with the lock taken again at
// once it waited a whole round each time, minutes for a handful of sales.
void sale_complete_beside(benchmark::State& state, const std::string& name, std::function<void()> beside) {
    world();
    std::atomic<bool> stop = false;
    std::atomic<int> loops = 0;
    std::atomic<int> sales_started = 0;
    std::atomic<int> sales_finished = 0;
    std::thread other;
    if (beside) {
        other = std::thread([&] {
            while (!stop) {
                beside();
                ++loops;
                const int under_way = sales_started;
                for (int finished = sales_finished; finished < under_way; finished = sales_finished)
                    sales_finished.wait(finished);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the loop is under way
    }
    static int round = 0;
    timed(state, name, [&] {
        ++sales_started;
        benchmark::DoNotOptimize(world().call("sale_complete", five_line_sale(round++)));
        ++sales_finished;
        sales_finished.notify_all();
    });
    stop = true;
    if (other.joinable()) other.join();
    if (beside) state.counters["loops_beside"] = loops.load();
}

}  // namespace
}  // namespace tarvel

int main(int argc, char** argv) {
    using namespace tarvel;
    const auto configure = [](benchmark::internal::Benchmark* b, int iterations) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations);
    };
    struct Report {
        std::string name;
        std::string command;
        int days;
        int iterations;
    };
    const Report reports[] = {
        {"report_sales_today", "report_sales", 1, 200},
        {"report_sales_31_days", "report_sales", 31, 20},
        {"report_sales_366_days", "report_sales", 366, 5},
        {"report_sales_csv_31_days", "report_sales_csv", 31, 10},
    };
    for (const Report& r : reports) {
        configure(benchmark::RegisterBenchmark(r.name.c_str(), report_in_turns, r.command, r.days, r.name),
                  r.iterations);
    }
    configure(benchmark::RegisterBenchmark("report_cash_sessions", cash_sessions_in_turns), 100);

    configure(benchmark::RegisterBenchmark("sale_complete/alone", sale_complete_beside, "sale_complete/alone",
                                           std::function<void()>()),
              1000);
    configure(benchmark::RegisterBenchmark(
                  "sale_complete/beside_report_sales_366_days", sale_complete_beside,
                  "sale_complete/beside_report_sales_366_days",
                  std::function<void()>([] { world().call("report_sales", period_of(366)); })),
              1000);
    configure(benchmark::RegisterBenchmark(
                  "sale_complete/beside_bare_366_days_on_writer_lock", sale_complete_beside,
                  "sale_complete/beside_bare_366_days_on_writer_lock", std::function<void()>([] {
                      auto connection = world().database().lock();
                      static bench::PreparedOnce on_writer(connection.handle());
                      run_bare_report(on_writer, END - 366 * DAY, END);
                  })),
              20);
    benchmark::Initialize(&argc, argv);
    world();  // fill before any timing
    benchmark::RunSpecifiedBenchmarks();
    print_percentiles();
    benchmark::Shutdown();
    return 0;
}
