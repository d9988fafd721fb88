#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/awaited_answer.hpp"
#include "app/dispatcher.hpp"
#include "app/worker_pool.hpp"
#include "application/auth_service.hpp"
#include "domain/result.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"

namespace tarvel::bench {

// A benchmark that cannot set itself up measures nothing: it says why and stops.
[[noreturn]] inline void fail(const std::string& what) {
    std::cerr << "bench: " << what << "\n";
    std::exit(1);
}

template <class T>
T must(Result<T> result, const char* what) {
    if (!result) fail(std::string(what) + ": " + result.error().debug_string());
    return std::move(*result);
}

inline void must(Result<void> result, const char* what) {
    if (!result) fail(std::string(what) + ": " + result.error().debug_string());
}

// The value below which the share `p` (0 to 1) of the samples lies; 1 is the largest.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Per-iteration wall times of every case, for the percentiles.
inline std::map<std::string, std::vector<double>>& samples() {
    static std::map<std::string, std::vector<double>> all;
    return all;
}

// Runs `body` once and keeps its wall time.
template <class Body>
void time_run(Body& body, std::vector<double>& times) {
    const auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

template <class Body>
void timed(benchmark::State& state, const std::string& name, Body body) {
    auto& times = samples()[name];
    for (auto _ : state) time_run(body, times);
}

// Runs two bodies once each per iteration, taking turns at going first, so that a machine busy with
// other work slows both alike; their times are kept apart under their names. With a pause, each run
// follows an untimed sleep of that length: calls as a page makes them, one at a time after a key press.
template <class First, class Second>
void paced_in_turns(benchmark::State& state, std::chrono::microseconds pause, const std::string& first_name,
                    First first, const std::string& second_name, Second second) {
    auto& first_times = samples()[first_name];
    auto& second_times = samples()[second_name];
    const auto run = [pause](auto& body, std::vector<double>& times) {
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
        time_run(body, times);
    };
    bool first_goes_first = true;
    for (auto _ : state) {
        if (first_goes_first) {
            run(first, first_times);
            run(second, second_times);
        } else {
            run(second, second_times);
            run(first, first_times);
        }
        first_goes_first = !first_goes_first;
    }
}

template <class First, class Second>
void timed_in_turns(benchmark::State& state, const std::string& first_name, First first,
                    const std::string& second_name, Second second) {
    paced_in_turns(state, std::chrono::microseconds(0), first_name, std::move(first), second_name,
                   std::move(second));
}

// Times a project case and its bare baseline in the same iterations, taking turns at going first: the
// samples land in "command/<name>" and "sql/<name>".
template <class Command, class Bare>
void interleaved(benchmark::State& state, const std::string& name, Command command, Bare bare) {
    timed_in_turns(state, "command/" + name, std::move(command), "sql/" + name, std::move(bare));
}

// p50, p95, p99 and longest time of every case, then the ratio of each "command/x" to each of its bare
// baselines "<baseline>/x".
inline void print_percentiles(std::initializer_list<std::string_view> baselines = {"sql"}) {
    std::printf("\n%-44s %8s %10s %10s %10s %10s\n", "case", "runs", "p50 ms", "p95 ms", "p99 ms", "max ms");
    for (const auto& [name, times] : samples()) {
        std::printf("%-44s %8zu %10.3f %10.3f %10.3f %10.3f\n", name.c_str(), times.size(),
                    percentile(times, 0.5), percentile(times, 0.95), percentile(times, 0.99),
                    percentile(times, 1.0));
    }
    for (const std::string_view baseline : baselines) {
        std::printf("\n%-44s %10s %10s %10s %14s\n", ("command / " + std::string(baseline)).c_str(),
                    "p50 ratio", "p95 ratio", "p99 ratio", "p50 extra ms");
        for (const auto& [name, times] : samples()) {
            if (!name.starts_with("command/")) continue;
            const auto bare = samples().find(std::string(baseline) + "/" + name.substr(8));
            if (bare == samples().end()) continue;
            const auto ratio = [&](double p) { return percentile(times, p) / percentile(bare->second, p); };
            std::printf("%-44s %10.2f %10.2f %10.2f %14.4f\n", name.substr(8).c_str(), ratio(0.5),
                        ratio(0.95), ratio(0.99), percentile(times, 0.5) - percentile(bare->second, 0.5));
        }
    }
}

// Where a benchmark keeps its database: the folder named by TARVEL_BENCH_KEEP, where the data stays for a
// look with sqlite3 and for the next run, else a new temporary folder removed at the end.
class DataFolder {
  public:
    explicit DataFolder(const std::string& name) {
        if (const char* keep = std::getenv("TARVEL_BENCH_KEEP"); keep && *keep) {
            path_ = keep;
            keep_ = true;
            return;
        }
        make_temporary(name, "/tmp");
    }
    // A new temporary folder under `under` (another file system: a tmpfs), removed at the end whatever
    // TARVEL_BENCH_KEEP says.
    DataFolder(const std::string& name, const std::filesystem::path& under) { make_temporary(name, under); }
    // For one of several databases of a benchmark: the subfolder `kept_as` of the folder named by
    // TARVEL_BENCH_KEEP (made when missing), else a new temporary folder.
    struct KeptAs {
        std::string subfolder;
    };
    DataFolder(const std::string& name, const KeptAs& kept_as) {
        if (const char* keep = std::getenv("TARVEL_BENCH_KEEP"); keep && *keep) {
            path_ = std::filesystem::path(keep) / kept_as.subfolder;
            std::filesystem::create_directories(path_);
            keep_ = true;
            return;
        }
        make_temporary(name + "-" + kept_as.subfolder, "/tmp");
    }
    ~DataFolder() {
        std::error_code ignored;
        if (!keep_) std::filesystem::remove_all(path_, ignored);
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    void make_temporary(const std::string& name, const std::filesystem::path& under) {
        std::string pattern = (under / (name + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp under " + under.string());
        path_ = pattern;
    }

    std::filesystem::path path_;
    bool keep_ = false;
};

// One call through the dispatcher and a worker, waited for as browser mode waits for the page; a refusal
// stops the run.
inline std::string call_command(Dispatcher& dispatcher, const std::string& name, Json args) {
    auto awaited = std::make_shared<AwaitedAnswer>();
    Invocation invocation(
        name, std::move(args), [awaited](std::string text) { awaited->give(std::move(text)); },
        [awaited](Json rejection) { awaited->give("rejected: " + rejection.dump()); });
    if (!dispatcher.dispatch_command(invocation)) fail("no command " + name);
    std::string answer = awaited->take();
    if (answer.starts_with("rejected")) fail(name + " " + answer);
    return answer;
}

// The page's way to the commands: the states, the command table, the workers and the dispatcher. Held
// after whatever the states use, so that the workers stop before it goes.
class CommandRig {
  public:
    StateRegistry& states() { return states_; }
    // Once the states are managed.
    void start(CommandList commands) {
        commands_ = std::move(commands);
        dispatcher_ = std::make_unique<Dispatcher>(commands_, states_, workers_);
    }
    // One call through the dispatcher and a worker, waited for as the page would.
    std::string call(const std::string& name, Json args) {
        return call_command(*dispatcher_, name, std::move(args));
    }

  private:
    StateRegistry states_;
    CommandList commands_;
    WorkerPool workers_{4};
    std::unique_ptr<Dispatcher> dispatcher_;
};

// 100,000 products and 1,000,000 sales of the terminal "bench-terminal", as bulk statements for one
// transaction: closed cash sessions of 1,000 sales each and an open last one; every sale with one line,
// one cash payment and its stock movement.
inline constexpr const char* MILLION_SALES_SQL = R"sql(
INSERT INTO tax_categories (id, name, rate_bp, created_at, updated_at) VALUES ('tax-0', 'Sin impuesto', 0, 1, 1);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)
INSERT INTO products (id, sku, name, search_text, unit, price, cost, tax_category_id, track_stock,
                      min_stock_milli, active, created_at, updated_at)
SELECT printf('p%06d', i), 'SKU-' || i, 'Producto ' || i, 'producto ' || i, 'und', 1000 + i % 500, 500, 'tax-0',
       1, 0, 1, 1, 1 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
INSERT INTO cash_sessions (id, terminal_id, opened_by, opened_at, opening_float, closed_by, closed_at,
                           expected_cash, counted_cash, difference, created_at, updated_at)
SELECT printf('cs%04d', i), 'bench-terminal', 1, 1600000000000 + i * 1000000, 0,
       CASE WHEN i < 999 THEN 1 END, CASE WHEN i < 999 THEN 1600000000000 + i * 1000000 + 999999 END,
       CASE WHEN i < 999 THEN 0 END, CASE WHEN i < 999 THEN 0 END, CASE WHEN i < 999 THEN 0 END, 1, 1 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999)
INSERT INTO sales (id, terminal_id, cash_session_id, series, number, receipt_no, user_id, gross, discount_total,
                   tax_total, total, paid, change_given, created_at, updated_at)
SELECT printf('s%09d', i), 'bench-terminal', printf('cs%04d', i / 1000), 'A', i + 1, printf('A-%06d', i + 1), 1,
       1000, 0, 0, 1000, 1000, 0, 1600000000000 + i * 1000, 1600000000000 + i * 1000 FROM n;
INSERT INTO sale_lines (id, sale_id, line_no, product_id, name, unit, quantity_milli, unit_price, unit_cost, gross,
                        discount, total, tax_rate_bp, tax_base, tax_amount, created_at, updated_at)
SELECT 'l' || substr(id, 2), id, 1, printf('p%06d', number % 100000), 'Producto', 'und', 1000, 1000, 500, 1000, 0,
       1000, 0, 1000, 0, created_at, created_at FROM sales;
INSERT INTO sale_payments (id, sale_id, method, amount, tendered, change_given, created_at, updated_at)
SELECT 'y' || substr(id, 2), id, 'cash', 1000, 1000, 0, created_at, created_at FROM sales;
INSERT INTO stock_movements (id, product_id, kind, quantity_milli, ref_type, ref_id, user_id, created_at, updated_at)
SELECT 'm' || substr(id, 2), printf('p%06d', number % 100000), 'sale', -1000, 'sale', id, 1, created_at, created_at
FROM sales;
INSERT INTO receipt_counters (id, terminal_id, series, last_number, created_at, updated_at)
VALUES ('counter-a', 'bench-terminal', 'A', 1000000, 1, 1);
)sql";

// The auth state over the database, with an administrator of this id stored and signed in.
inline std::shared_ptr<AuthService> signed_in_admin(const std::shared_ptr<LocalDatabase>& database,
                                                    std::int64_t id) {
    auto users = std::make_shared<SqliteUserRepository>(database);
    must(users->save_user(User{.id = id, .username = "admin", .display_name = "Admin", .role = Role::Admin}),
         "admin");
    auto auth = std::make_shared<AuthService>(users, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr);
    auth->lock_current_user().id() = id;
    return auth;
}

}  // namespace tarvel::bench
