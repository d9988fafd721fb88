// The catalogue import at 50,000 rows: new products, then the same file again as updates, both through
// the dispatcher, beside the sqlite3 shell's .import of the same file into a plain table in the same
// run; the same rows written by a bare SQLite loop into the same schema, with and without the search
// index's triggers, for what the writes alone cost; and the wait of sales completed while an import
// runs, beside sales with nothing else running.
// TARVEL_BENCH_ROWS changes the number of rows. Each case starts from a new database, so leave
// TARVEL_BENCH_KEEP unset.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/dispatcher.hpp"
#include "application/audit_log.hpp"
#include "application/auth_service.hpp"
#include "application/catalog_csv_parser.hpp"
#include "application/catalog_state.hpp"
#include "application/catalog_tax_categories.hpp"
#include "application/sales_state.hpp"
#include "bench_support.hpp"
#include "domain/unicode_text.hpp"
#include "infrastructure/platform/system_clock.hpp"
#include "infrastructure/platform/uuid_v7_id_generator.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/sqlite_audit_repository.hpp"
#include "infrastructure/sqlite/sqlite_batched_writer.hpp"
#include "infrastructure/sqlite/sqlite_business_repository.hpp"
#include "infrastructure/sqlite/sqlite_cash_repository.hpp"
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"
#include "infrastructure/sqlite/sqlite_customer_repository.hpp"
#include "infrastructure/sqlite/sqlite_sale_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_settings_repository.hpp"
#include "presentation/catalog_commands.hpp"
#include "presentation/sale_commands.hpp"

namespace tarvel {
namespace {

using bench::fail;
using bench::must;
using bench::signed_in_admin;

// The signed-in administrator that every command in this file runs as.
constexpr std::int64_t ADMIN_ID = 1;
// Used both as the audit log's source and as the sales state's terminal; the drawer opened in
// stock_the_till names the same text literally, so the two must change together.
constexpr const char* TERMINAL = "bench-terminal";
// Products "sale-0" to "sale-9" are made by stock_the_till, and sell picks among them by round
// number modulo this count.
constexpr int SALE_PRODUCTS = 10;
// How many sales are timed with nothing else running, before the import starts.
constexpr int IDLE_SALES = 200;

// Read afresh on each call, so it answers the same only while the variable is unchanged; unset or
// empty gives 50,000, and text atoi cannot read gives 0.
int row_count() {
    const char* rows = std::getenv("TARVEL_BENCH_ROWS");
    return rows && *rows ? std::atoi(rows) : 50'000;
}

// Row i takes CATEGORIES[i % 10], so a run names at most ten categories.
const char* const CATEGORIES[] = {"Granos", "Lácteos", "Bebidas",  "Aseo",   "Panadería",
                                  "Carnes", "Frutas",  "Verduras", "Snacks", "Licores"};
// Row i takes TAXES[i % 5], so every fifth row, starting at row 0, leaves the tax column blank;
// write_bare gives such a row the first tax category listed.
const char* const TAXES[] = {"", "IVA 19 %", "IVA 5 %", "Impoconsumo 8 %", "Sin impuesto"};

// A hand-made file of every column, as a shop would keep it in a spreadsheet.
std::string catalogue_file(int rows) {
    // Begins with a UTF-8 byte order mark, then a header of eleven semicolon-separated columns,
    // the same count the sqlite3 shell's plain table declares.
    std::string text =
        "\xEF\xBB\xBFnombre;codigo_interno;codigos_barras;unidad;precio;costo;categoria;impuesto;controla_"
        "stock;"
        "stock_minimo;activo\n";
    // Each formatted row stays far below 512 bytes; snprintf would cut a longer one short.
    char record[512];
    // Row 8, for example, gives "Producto 8 marca
    // 8;P-000008;7700000000008|7710000000008;und;9.008;508;Snacks;Impoconsumo 8 %;si;3;si", while
    // row 0 is sold by weight, with unit kg, tax blank, stock control "no" and minimum "2,5".
    for (int i = 0; i < rows; ++i) {
        const bool by_weight = i % 7 == 0;
        std::snprintf(record, sizeof record,
                      "Producto %d marca %d;P-%06d;770%010d|771%010d;%s;%d.%03d;%d;%s;%s;%s;%s;si\n", i,
                      i % 97, i, i, i, by_weight ? "kg" : "und", 1 + i % 90, i % 1000, 500 + i % 700,
                      CATEGORIES[i % 10], TAXES[i % 5], i % 3 == 0 ? "no" : "si", by_weight ? "2,5" : "3");
        text += record;
    }
    return text;
}

// A fresh database with the states the page would reach, a few products to sell and an open drawer.
class World {
  public:
    // Each World opens a new database in its own folder, so every timed case starts empty; the
    // states are handed to the rig before it starts, and the till is stocked last because it needs
    // the catalogue state.
    World() {
        database_ = must(open_local_database(folder_.path()), "open");
        auto clock = std::make_shared<SystemClock>();
        auto ids = std::make_shared<UuidV7IdGenerator>();
        // Kept for write_bare, which draws product, category and barcode ids from the same
        // generator the commands use.
        ids_ = ids;
        auth_ = signed_in_admin(database_, ADMIN_ID);

        auto catalog = std::make_shared<SqliteCatalogRepository>(database_, ids);
        auto audit = std::make_shared<AuditLog>(TERMINAL, std::make_shared<SqliteAuditRepository>(database_),
                                                clock, ids);
        catalog_ = std::make_shared<CatalogState>(
            CatalogState{catalog, audit, clock, ids, std::make_shared<SqliteBatchedWriter>(database_)});
        // Shares the catalogue repository and audit log with catalog_, so sales and imports write
        // through the same database.
        sales_ = std::make_shared<SalesState>(
            SalesState{.terminal_id = TERMINAL,
                       .sales = std::make_shared<SqliteSaleRepository>(database_, ids),
                       .cash = std::make_shared<SqliteCashRepository>(database_, ids),
                       .catalog = catalog,
                       .businesses = std::make_shared<SqliteBusinessRepository>(database_),
                       .customers = std::make_shared<SqliteCustomerRepository>(database_, ids),
                       .settings = std::make_shared<SqliteTerminalSettingsRepository>(database_),
                       .audit = audit,
                       .clock = clock});
        // Made before the first sale, so every timed sale runs with the sale indexes in place.
        must(SqliteSaleRepository::ensure_indexes(*database_), "sale indexes");
        rig_.states().manage(auth_);
        rig_.states().manage(catalog_);
        rig_.states().manage(sales_);
        CommandList commands = catalog_commands();
        // Sale commands join the catalogue's on one rig, so a sale and an import queue through the
        // same dispatcher.
        for (auto& entry : sale_commands()) commands.push_back(std::move(entry));
        rig_.start(std::move(commands));
        stock_the_till(*ids);
    }

    std::string call(const std::string& name, Json args) { return rig_.call(name, std::move(args)); }

    // Imports the file and stops the run unless every row was counted as expected.
    void import(const std::string& text, const char* counted, int rows) {
        // counted is "created" for a first import and "updated" for the second; any other count or
        // a single error stops the run, showing at most 300 characters of the answer.
        const Json answer = Json::parse(call("catalog_import_csv", {{"text", text}}));
        if (answer[counted] != rows || !answer["errors"].empty())
            fail("import answered " + answer.dump().substr(0, 300));
    }

    // Round 13, for example, sells one line of "sale-3" paid in cash, so the sales cycle through
    // the ten stocked products.
    void sell(int round) {
        const int product = round % SALE_PRODUCTS;
        call("sale_complete",
             {{"request",
               {{"lines",
                 Json::array({{{"productId", "sale-" + std::to_string(product)}, {"quantityMilli", 1000}}})},
                {"payments", Json::array({{{"method", "cash"}, {"amount", 2000}}})}}}});
    }

    // The same rows written straight through SQLite into the same schema (its indexes and the search
    // index's triggers), a savepoint per row in transactions of 500 rows, the search text of an update
    // written only when it changes: what any import must do at least. The first call makes the products and
    // fills `ids`; a second call updates them.
    void write_bare(const ParsedCatalogCsv& parsed, std::vector<std::string>& ids) {
        // 50,000 rows make 100 batches; the connection's lock is taken per batch, so other callers
        // can reach the database between batches.
        constexpr std::size_t BATCH = 500;
        // The caller passes the same vector to both calls: empty means create and fill it, filled
        // means update those ids in row order.
        const bool create = ids.empty();
        std::unordered_map<std::string, std::string> tax_ids;
        const auto taxes = must(catalog_->repository->list_tax_categories(), "taxes");
        // Keyed by the folded name, so a row's tax text, folded the same way, finds its category.
        for (const auto& tax : taxes) tax_ids[normalize_search_text(tax.name)] = tax.id;
        // Fresh on each call, so the first row of each category name inserts that category in this
        // call.
        std::unordered_map<std::string, std::string> category_ids;
        for (std::size_t first = 0; first < parsed.rows.size(); first += BATCH) {
            auto connection = database_->lock();
            auto batch = must(connection.begin(), "begin");
            // Prepared inside the loop, so each batch uses statements made under its own lock.
            auto category =
                must(connection.prepare("INSERT INTO categories (id, name, created_at, updated_at) "
                                        "VALUES (?1, ?2, 1, 1)"),
                     "prepare category");
            auto product =
                must(connection.prepare(
                         "INSERT INTO products (id, sku, name, search_text, unit, category_id, price, cost, "
                         "tax_category_id, track_stock, min_stock_milli, active, created_at, updated_at) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 1, 1) "
                         "ON CONFLICT(id) DO UPDATE SET sku = excluded.sku, name = excluded.name, "
                         "unit = excluded.unit, "
                         "category_id = excluded.category_id, price = excluded.price, cost = excluded.cost, "
                         "tax_category_id = excluded.tax_category_id, track_stock = excluded.track_stock, "
                         "min_stock_milli = excluded.min_stock_milli, active = excluded.active, "
                         "updated_at = 2"),
                     "prepare product");
            auto search = must(connection.prepare("UPDATE products SET search_text = ?2 "
                                                  "WHERE id = ?1 AND search_text IS NOT ?2"),
                               "prepare search text");
            auto barcode = must(connection.prepare("INSERT INTO product_barcodes (id, product_id, barcode, "
                                                   "created_at, updated_at) VALUES (?1, ?2, ?3, 1, 1)"),
                                "prepare barcode");
            for (std::size_t i = first; i < std::min(parsed.rows.size(), first + BATCH); ++i) {
                const CsvProductRow& row = parsed.rows[i];
                // A begin inside the open batch, labelled as a savepoint, so each row is written
                // and released on its own.
                auto saved = must(connection.begin(), "savepoint");
                std::optional<std::string> category_id;
                if (row.category_name) {
                    // The first row with a name inserts the category under a new id; later rows
                    // with that name reuse the id found.
                    auto [found, added] = category_ids.try_emplace(*row.category_name, ids_->new_id());
                    if (added) {
                        must(category.reset(), "reset");
                        must(category.bind_text(1, found->second), "bind");
                        must(category.bind_text(2, found->first), "bind");
                        must(category.run(), "insert category");
                    }
                    category_id = found->second;
                }
                if (create) ids.push_back(ids_->new_id());
                must(product.reset(), "reset");
                must(product.bind_text(1, ids[i]), "bind");
                must(product.bind_optional_text(2, row.sku), "bind");
                must(product.bind_text(3, row.name), "bind");
                // The search text folds the name and the SKU together, with nothing after the
                // space when there is no SKU.
                const std::string search_text = normalize_search_text(row.name + " " + row.sku.value_or(""));
                must(product.bind_text(4, search_text), "bind");
                must(product.bind_text(5, unit_text(row.unit)), "bind");
                must(product.bind_optional_text(6, category_id), "bind");
                must(product.bind_int64(7, row.price), "bind");
                must(product.bind_int64(8, row.cost), "bind");
                // A blank tax falls back to the first listed category; a name outside the listed
                // categories makes at() throw.
                must(product.bind_text(9,
                                       tax_ids.at(row.tax_name ? normalize_search_text(*row.tax_name)
                                                               : normalize_search_text(taxes.front().name))),
                     "bind");
                must(product.bind_bool(10, row.track_stock), "bind");
                // A product that does not track stock is written with a minimum of 0, whatever the
                // file says.
                must(product.bind_int64(11, row.track_stock ? row.min_stock_milli : 0), "bind");
                must(product.bind_bool(12, row.active), "bind");
                must(product.run(), "write product");
                // The upsert leaves search_text out, so an update writes it here, and IS NOT skips
                // rows whose folded text has not changed, as in a second run of the same file.
                if (!create) {
                    must(search.reset(), "reset");
                    must(search.bind_text(1, ids[i]), "bind");
                    must(search.bind_text(2, search_text), "bind");
                    must(search.run(), "write search text");
                }
                // Barcodes are written only when creating, two per row from this file; an update
                // leaves them as they are.
                for (const auto& code : create ? row.barcodes : std::vector<std::string>{}) {
                    must(barcode.reset(), "reset");
                    must(barcode.bind_text(1, ids_->new_id()), "bind");
                    must(barcode.bind_text(2, ids[i]), "bind");
                    must(barcode.bind_text(3, code), "bind");
                    must(barcode.run(), "insert barcode");
                }
                must(saved.commit(), "release");
            }
            must(batch.commit(), "commit");
        }
    }

    // For the share of the search index in the writes' cost: products written after this leave it as
    // it is.
    void drop_search_index_triggers() {
        // Drops seven triggers in this World's database only; every case builds a new World, so no
        // other case loses them.
        must(database_->lock().execute("DROP TRIGGER product_search_after_insert; "
                                       "DROP TRIGGER product_search_after_update; "
                                       "DROP TRIGGER product_search_after_delete; "
                                       "DROP TRIGGER product_search_after_activity; "
                                       "DROP TRIGGER product_search_after_barcode_insert; "
                                       "DROP TRIGGER product_search_after_barcode_delete; "
                                       "DROP TRIGGER product_search_after_barcode_update;"),
             "drop triggers");
    }

  private:
    // Makes the default tax categories first, which write_bare later reads; each product uses
    // "sale-N" as id, SKU, name and search text, so sell can name it by id.
    void stock_the_till(IdGenerator& ids) {
        const auto taxes =
            must(ensure_default_tax_categories(*catalog_->repository, *catalog_->clock, ids), "taxes");
        auto connection = database_->lock();
        auto product =
            must(connection.prepare(
                     "INSERT INTO products (id, sku, name, search_text, unit, price, cost, tax_category_id, "
                     "track_stock, min_stock_milli, active, created_at, updated_at) "
                     "VALUES (?1, ?1, ?1, ?1, 'und', 1500, 900, ?2, 1, 0, 1, 1, 1)"),
                 "prepare product");
        for (int i = 0; i < SALE_PRODUCTS; ++i) {
            must(product.reset(), "reset");
            must(product.bind_text(1, "sale-" + std::to_string(i)), "bind");
            must(product.bind_text(2, taxes.front().id), "bind");
            must(product.run(), "insert product");
        }
        must(connection.execute(
                 "INSERT INTO cash_sessions (id, terminal_id, opened_by, opened_at, opening_float, "
                 "created_at, updated_at) VALUES ('drawer', 'bench-terminal', 1, 1, 0, 1, 1)"),
             "open drawer");
    }

    // Declared first, so it is destroyed last, after the database kept inside it.
    bench::DataFolder folder_{"tarvel-csv-bench"};
    std::shared_ptr<LocalDatabase> database_;
    std::shared_ptr<IdGenerator> ids_;
    std::shared_ptr<AuthService> auth_;
    std::shared_ptr<CatalogState> catalog_;
    std::shared_ptr<SalesState> sales_;
    // Declared last, so it is destroyed first, before the states and database it was given.
    bench::CommandRig rig_;
};

const std::string& file_text() {
    // Built once; main calls it before any timing, so no case pays for making the text.
    static const std::string text = catalogue_file(row_count());
    return text;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// These names key the shared samples, and print_figures looks them up again to set each beside the
// shell's import.
constexpr const char* BASELINE = "sql/sqlite3 .import";
constexpr const char* IMPORT_NEW = "command/import new products";
constexpr const char* IMPORT_UPDATES = "command/import again as updates";
constexpr const char* BARE_NEW = "sql/bare loop, new products";
constexpr const char* BARE_UPDATES = "sql/bare loop, again as updates";
constexpr const char* UNINDEXED_NEW = "sql/bare loop without search index, new";
constexpr const char* UNINDEXED_UPDATES = "sql/bare loop without search index, updates";

void import_new_then_updates(benchmark::State& state) {
    const int rows = row_count();
    // Only the two imports are timed by hand; building the World falls in the paused stretch.
    for (auto _ : state) {
        state.PauseTiming();
        World world;
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        world.import(file_text(), "created", rows);
        bench::samples()[IMPORT_NEW].push_back(ms_since(start));
        start = std::chrono::steady_clock::now();
        // The second pass imports the same text into the same World, and every row must come back
        // counted as updated.
        world.import(file_text(), "updated", rows);
        bench::samples()[IMPORT_UPDATES].push_back(ms_since(start));
    }
}

void write_bare_new_then_updates(benchmark::State& state, bool search_index, const char* new_name,
                                 const char* updates_name) {
    // Parsed once, outside timing, so the bare loops measure the writes alone.
    const auto parsed = parse_catalog_csv(file_text());
    if (!parsed) fail("parse");
    for (auto _ : state) {
        state.PauseTiming();
        World world;
        // Dropped while timing is paused, so both writes that follow run without the search
        // index's triggers.
        if (!search_index) world.drop_search_index_triggers();
        std::vector<std::string> ids;
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        world.write_bare(*parsed, ids);
        bench::samples()[new_name].push_back(ms_since(start));
        start = std::chrono::steady_clock::now();
        // Given the ids filled by the first call, this call takes the update path.
        world.write_bare(*parsed, ids);
        bench::samples()[updates_name].push_back(ms_since(start));
    }
}

void bare_loop_new_then_updates(benchmark::State& state) {
    write_bare_new_then_updates(state, true, BARE_NEW, BARE_UPDATES);
}

void bare_loop_without_search_index(benchmark::State& state) {
    write_bare_new_then_updates(state, false, UNINDEXED_NEW, UNINDEXED_UPDATES);
}

void parse_only(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto parsed = parse_catalog_csv(file_text());
        // Fails unless the parser yields exactly one row per generated record.
        if (!parsed || static_cast<int>(parsed->rows.size()) != row_count()) fail("parse");
        bench::samples()["parse only"].push_back(ms_since(start));
    }
}

// The sqlite3 shell reading the same bytes into a plain table of eleven text columns, in a new file.
void sqlite3_import(benchmark::State& state) {
    // A folder of its own; the CSV is written once, and each turn deletes the database so .import
    // always fills a new file.
    bench::DataFolder folder("tarvel-csv-bench-sqlite3");
    const auto csv = folder.path() / "catalogo.csv";
    std::ofstream(csv, std::ios::binary) << file_text();
    for (auto _ : state) {
        state.PauseTiming();
        const auto db = folder.path() / "plain.db";
        std::filesystem::remove(db);
        // --skip 1 passes over the header line, so only the data rows are imported.
        const std::string import_command = ".import --skip 1 " + csv.string() + " catalogo";
        std::vector<std::string> args = {
            "sqlite3",
            db.string(),
            "CREATE TABLE catalogo (nombre TEXT, codigo_interno TEXT, codigos_barras TEXT, unidad TEXT, "
            "precio TEXT, "
            "costo TEXT, categoria TEXT, impuesto TEXT, controla_stock TEXT, stock_minimo TEXT, activo TEXT)",
            ".mode csv",
            ".separator ;",
            import_command};
        // Points into the strings of args, which stay unchanged until the spawn ends.
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        state.ResumeTiming();
        // The timing includes starting the sqlite3 process as well as its import.
        const auto start = std::chrono::steady_clock::now();
        pid_t child = 0;
        // The sqlite3 shell is found through PATH and inherits this process's environment.
        if (posix_spawnp(&child, "sqlite3", nullptr, nullptr, argv.data(), environ) != 0)
            fail("no sqlite3 program");
        int status = 0;
        waitpid(child, &status, 0);
        // Recorded before the exit status is checked, so a failed run still leaves its sample
        // before stopping.
        bench::samples()[BASELINE].push_back(ms_since(start));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("sqlite3 .import failed");
    }
}

// Sales one after another, first with nothing else running, then while a new-products import runs.
void sales_during_import(benchmark::State& state) {
    const int rows = row_count();
    for (auto _ : state) {
        state.PauseTiming();
        World world;
        state.ResumeTiming();
        auto& idle = bench::samples()["sale_complete, idle"];
        for (int round = 0; round < IDLE_SALES; ++round) {
            const auto start = std::chrono::steady_clock::now();
            world.sell(round);
            idle.push_back(ms_since(start));
        }
        // Cleared by the import thread when the import ends; the sale loop checks it before each
        // sale, so an import that ends first leaves no busy samples.
        std::atomic<bool> importing = true;
        std::thread importer([&] {
            world.import(file_text(), "created", rows);
            importing = false;
        });
        auto& busy = bench::samples()["sale_complete, during import"];
        for (int round = 0; importing; ++round) {
            const auto start = std::chrono::steady_clock::now();
            world.sell(round);
            busy.push_back(ms_since(start));
        }
        // Joined before the World goes out of scope, so the import finishes before its database
        // closes.
        importer.join();
    }
}

// The shared table, then each import beside the sqlite3 shell's (the table pairs only names that match).
void print_figures() {
    std::printf("\n%d rows\n", row_count());
    bench::print_percentiles();
    const auto& samples = bench::samples();
    const auto baseline = samples.find(BASELINE);
    // Without the shell's samples, as when a filter leaves sqlite3_import out, only the shared
    // table is printed.
    if (baseline == samples.end()) return;
    for (const char* name :
         {IMPORT_NEW, IMPORT_UPDATES, BARE_NEW, BARE_UPDATES, UNINDEXED_NEW, UNINDEXED_UPDATES}) {
        const auto found = samples.find(name);
        if (found == samples.end()) continue;
        // A ratio of medians: an import with a median of 900 ms beside a shell median of 300 ms
        // prints 3.00x.
        std::printf("%-44s %12.2fx sqlite3 .import\n", name,
                    bench::percentile(found->second, 0.5) / bench::percentile(baseline->second, 0.5));
    }
}

}  // namespace
}  // namespace tarvel

int main(int argc, char** argv) {
    using namespace tarvel;
    // One iteration per case; the figures come from the hand-kept samples, not from the library's
    // own timing.
    const auto once = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    };
    once(benchmark::RegisterBenchmark("sqlite3_import", sqlite3_import));
    once(benchmark::RegisterBenchmark("parse_only", parse_only));
    once(benchmark::RegisterBenchmark("import_new_then_updates", import_new_then_updates));
    once(benchmark::RegisterBenchmark("bare_loop_new_then_updates", bare_loop_new_then_updates));
    once(benchmark::RegisterBenchmark("bare_loop_without_search_index", bare_loop_without_search_index));
    once(benchmark::RegisterBenchmark("sales_during_import", sales_during_import));
    benchmark::Initialize(&argc, argv);
    file_text();  // built before any timing
    benchmark::RunSpecifiedBenchmarks();
    // Printed after every case has run, before the library shuts down.
    print_figures();
    benchmark::Shutdown();
    return 0;
}
