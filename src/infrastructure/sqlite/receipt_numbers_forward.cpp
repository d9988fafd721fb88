/*
 * Keeps receipt numbers from running backwards across a restore. count_up_to_own_receipts works on
 * the file being filled from a copy: it raises or adds a counter for each terminal and series
 * whose sales hold a number above their counter. carry_receipt_numbers_forward then lifts the
 * restored file's counters to the live database's. It also adds a live counter the restored file
 * lacks, when that counter's terminal is in the restored file's terminal table. Both work on
 * receipt_counters, keyed by terminal and series.
 */
#include "infrastructure/sqlite/receipt_numbers_forward.hpp"

#include <sqlite3.h>

#include <optional>
#include <vector>

#include "infrastructure/platform/uuid_v7_id_generator.hpp"
#include "infrastructure/sqlite/row_reader.hpp"
#include "infrastructure/sqlite/side_connection.hpp"
#include "infrastructure/sqlite/statement.hpp"
#include "infrastructure/sqlite/transaction.hpp"

namespace tarvel {
namespace {

struct ReceiptCounter {
    std::string id;
    std::optional<std::string> business_id;
    std::string terminal_id;
    std::string series;
    std::int64_t last_number = 0;
    std::int64_t created_at = 0;
};

// Reads each live counter whole, so a counter added to the restored file keeps its own id,
// business and creation time.
Result<std::vector<ReceiptCounter>> live_counters(LocalDatabase::Connection& live) {
    auto statement = TRY(live.prepare(
        "SELECT id, business_id, terminal_id, series, last_number, created_at FROM receipt_counters"));
    return read_rows(statement, [](RowReader& row) -> Result<ReceiptCounter> {
        ReceiptCounter counter;
        counter.id = TRY(row.text());
        counter.business_id = TRY(row.optional_text());
        counter.terminal_id = TRY(row.text());
        counter.series = TRY(row.text());
        counter.last_number = TRY(row.int64());
        counter.created_at = TRY(row.int64());
        return counter;
    });
}

}  // namespace

Result<void> count_up_to_own_receipts(sqlite3* connection) {
    struct Behind {
        std::string terminal_id;
        std::string series;
        std::int64_t highest = 0;
    };
    // Read from the receipt index alone; only a lagging counter costs more.
    auto behind = TRY(Statement::prepare(
        connection,
        "SELECT terminal_id, series, max(number) FROM sales GROUP BY terminal_id, series "
        "HAVING max(number) > coalesce((SELECT last_number FROM receipt_counters AS counter "
        "WHERE counter.terminal_id = sales.terminal_id AND counter.series = sales.series), 0)"));
    // Each row is a terminal and series whose highest sale number is above its counter, or above 0
    // when it has no counter. Example: sales numbered up to 57 against a counter at 50 give
    // highest 57.
    const auto counters = TRY(read_rows(behind, [](RowReader& row) -> Result<Behind> {
        return Behind{TRY(row.text()), TRY(row.text()), TRY(row.int64())};
    }));
    // A new counter takes the terminal table's business id, its creation time from the series'
    // lowest-numbered sale and its update time from the highest-numbered one. An existing counter
    // keeps its id and creation time, takes the highest number, and its update time only moves
    // forward.
    auto raise = TRY(Statement::prepare(
        connection,
        "INSERT INTO receipt_counters (id, business_id, terminal_id, series, last_number, created_at, "
        "updated_at) "
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, ?4, "
        "(SELECT created_at FROM sales WHERE terminal_id = ?2 AND series = ?3 ORDER BY number LIMIT 1), "
        "(SELECT created_at FROM sales WHERE terminal_id = ?2 AND series = ?3 ORDER BY number DESC LIMIT 1)) "
        "ON CONFLICT (terminal_id, series) DO UPDATE SET last_number = excluded.last_number, "
        "updated_at = max(updated_at, excluded.updated_at)"));
    // Every insert binds a fresh id, even when the conflict turns it into an update and the id
    // goes unused.
    UuidV7IdGenerator ids;
    for (const auto& counter : counters) {
        TRY_VOID(raise.bind_text(1, ids.new_id()));
        TRY_VOID(raise.bind_text(2, counter.terminal_id));
        TRY_VOID(raise.bind_text(3, counter.series));
        TRY_VOID(raise.bind_int64(4, counter.highest));
        TRY_VOID(raise.run());
        TRY_VOID(raise.reset());
    }
    return {};
}

Result<void> carry_receipt_numbers_forward(LocalDatabase::Connection& live,
                                           const std::filesystem::path& restored, EpochMillis now) {
    const auto counters = TRY(live_counters(live));
    // With no live counters nothing can lag, so the restored file is not opened.
    if (counters.empty()) return {};
    const SideConnection target = TRY(open_side_connection(restored, SQLITE_OPEN_READWRITE));
    // The restored file is synced once, after this, before it is renamed into place.
    TRY_VOID(TRY(Statement::prepare(target.get(), "PRAGMA synchronous = OFF")).run());
    // All raises and additions commit together, or none do.
    auto transaction = TRY(Transaction::begin(target.get()));
    auto raise = TRY(Statement::prepare(target.get(),
                                        "UPDATE receipt_counters SET last_number = ?3, updated_at = ?4 "
                                        "WHERE terminal_id = ?1 AND series = ?2 AND last_number < ?3"));
    auto add = TRY(Statement::prepare(
        target.get(),
        "INSERT INTO receipt_counters (id, business_id, terminal_id, series, last_number, created_at, "
        "updated_at) "
        "SELECT ?5, ?6, ?1, ?2, ?3, ?7, ?4 "
        "WHERE EXISTS (SELECT 1 FROM terminal WHERE terminal_id = ?1) "
        "AND NOT EXISTS (SELECT 1 FROM receipt_counters WHERE terminal_id = ?1 AND series = ?2) "
        "ON CONFLICT DO NOTHING"));
    for (const auto& counter : counters) {
        // Both statements share parameters 1 to 4: terminal, series, the live last number and now.
        for (Statement* statement : {&raise, &add}) {
            TRY_VOID(statement->bind_text(1, counter.terminal_id));
            TRY_VOID(statement->bind_text(2, counter.series));
            TRY_VOID(statement->bind_int64(3, counter.last_number));
            TRY_VOID(statement->bind_int64(4, now));
        }
        TRY_VOID(add.bind_text(5, counter.id));
        TRY_VOID(add.bind_optional_text(6, counter.business_id));
        TRY_VOID(add.bind_int64(7, counter.created_at));
        // raise lifts a lower restored counter to the live number and stamps it now, leaving a
        // higher or equal one alone. Example: live 120 over restored 100 gives 120, while restored
        // 130 stays 130. add then inserts the live counter only where the restored file has none.
        TRY_VOID(raise.run());
        TRY_VOID(raise.reset());
        TRY_VOID(add.run());
        TRY_VOID(add.reset());
    }
    return transaction.commit();
}

}  // namespace tarvel
