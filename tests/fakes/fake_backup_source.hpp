/*
 * Serves a backup run its local data from memory: tables filled by put_row and put_table, a cursor
 * per table, the last run record and the terminal's business, all guarded by one mutex. rows_since
 * pages a table by the key (stamp kind, integer stamp, text stamp, rowid), so a caller can resume
 * from a page's last position, or start from the since stamp when it has none. Every port method
 * first asks check whether fail set an error for its operation, so a test can fail one table or
 * all of them. Test-side getters return copies of the cursors, the run, the count of recorded runs
 * and the tables read.
 */
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "application/ports/backup_source.hpp"

namespace tarvel {

// The local side of the cloud copy in memory: tables of rows with an updated_at column, paged in the
// order (updated_at, rowid) as SQLite orders them (integers before texts), plus cursors and the record.
// Any operation can be made to fail, for all tables or one.
class FakeBackupSource : public BackupSource {
  public:
    struct Table {
        std::vector<std::string> columns;
        // Rowids come from last_rowid_, one counter for all tables, so they are unique across the
        // whole fake and rise in the order rows were put.
        std::vector<std::pair<std::int64_t, BackupRow>> rows;  // rowid and values
    };

    Result<std::optional<EntityId>> terminal_business_id() override {
        std::lock_guard lock(mutex_);
        // Operations that name no table look up the empty scope, so only a failure set for any
        // table reaches them.
        TRY_VOID(check("terminal_business_id", ""));
        return business_;
    }
    Result<std::vector<std::string>> table_columns(std::string_view table) override {
        std::lock_guard lock(mutex_);
        TRY_VOID(check("table_columns", table));
        const auto found = tables_.find(std::string(table));
        // An unknown table answers with no columns rather than with an error.
        if (found == tables_.end()) return std::vector<std::string>{};
        return found->second.columns;
    }
    Result<BackupPage> rows_since(std::string_view table, const std::vector<std::string>& columns,
                                  EpochMillis since, std::size_t limit,
                                  const std::optional<BackupPagePosition>& after) override {
        std::lock_guard lock(mutex_);
        TRY_VOID(check("rows_since", table));
        reads_.push_back(std::string(table));
        // Unlike table_columns, an unknown table here makes at throw std::out_of_range.
        const Table& stored = tables_.at(std::string(table));
        // Each row's values follow the table's column order, so this position picks the stamp out
        // of every row.
        const auto stamp_index = index_of(stored.columns, "updated_at");
        // The first element ranks integer stamps (1) before text stamps (2), so sorting these
        // tuples lexicographically reproduces that order, then the stamp, then rowid.
        std::vector<std::tuple<int, std::int64_t, std::string, std::int64_t, const BackupRow*>> order;
        for (const auto& [rowid, row] : stored.rows) {
            const BackupValue& stamp = row[stamp_index];
            if (const auto* integer = std::get_if<std::int64_t>(&stamp)) {
                // An integer stamp stores an empty text, and a text stamp stores 0, so only the
                // stamp's own kind decides among rows of that kind.
                order.emplace_back(1, *integer, "", rowid, &row);
            } else if (const auto* text = std::get_if<std::string>(&stamp)) {
                order.emplace_back(2, 0, *text, rowid, &row);
            }  // a null stamp is never at or after anything
        }
        // Example: stamp 5 at rowid 3, stamp 5 at rowid 1 and stamp "a" at rowid 2 sort as
        // (1,5,"",1), (1,5,"",3), (2,0,"a",2).
        std::ranges::sort(order);
        BackupPage page;
        for (const auto& [kind, integer, text, rowid, row] : order) {
            // A limit of 0 gives an empty page with no last position.
            if (page.rows.size() == limit) break;
            const auto key = std::tuple(kind, integer, text, rowid);
            if (after) {
                // With a position, since is ignored and only rows strictly after that key count,
                // so a resumed page never repeats the previous page's last row.
                if (key <= position_key(*after)) continue;
            } else if (kind == 1 && integer < since) {
                continue;
            }
            BackupRow values;
            // Values are copied in the order the caller's columns ask for, not in the table's
            // order.
            for (const std::string& column : columns)
                values.push_back((*row)[index_of(stored.columns, column)]);
            page.rows.push_back(std::move(values));
            // last holds the final row taken, in its stamp's own kind, so it can be passed back as
            // after for the next page.
            page.last = kind == 1 ? BackupPagePosition{integer, rowid} : BackupPagePosition{text, rowid};
        }
        return page;
    }
    Result<EpochMillis> get_cursor(std::string_view table) override {
        std::lock_guard lock(mutex_);
        TRY_VOID(check("get_cursor", table));
        const auto found = cursors_.find(std::string(table));
        // A table with no stored cursor starts at 0.
        return found == cursors_.end() ? 0 : found->second;
    }
    Result<void> set_cursor(std::string_view table, EpochMillis cursor) override {
        std::lock_guard lock(mutex_);
        TRY_VOID(check("set_cursor", table));
        cursors_[std::string(table)] = cursor;
        return {};
    }
    Result<BackupRun> last_backup_run() override {
        std::lock_guard lock(mutex_);
        TRY_VOID(check("last_backup_run", ""));
        return run_;
    }
    Result<void> record_backup_run(const BackupRun& run) override {
        std::lock_guard lock(mutex_);
        TRY_VOID(check("record_backup_run", ""));
        run_ = run;
        // Only successful calls are counted, so records tells a test how many runs were really
        // recorded.
        ++records_;
        return {};
    }

    void set_business(std::optional<EntityId> business) {
        std::lock_guard lock(mutex_);
        business_ = std::move(business);
    }
    // Adds a row under the next rowid; the table is made with these columns when new.
    void put_row(const std::string& table, const std::vector<std::string>& columns, BackupRow row) {
        std::lock_guard lock(mutex_);
        Table& stored = tables_[table];
        // Only the first call for a table sets its columns; the columns given later are ignored.
        if (stored.columns.empty()) stored.columns = columns;
        stored.rows.emplace_back(++last_rowid_, std::move(row));
    }
    void put_table(const std::string& table, std::vector<std::string> columns) {
        std::lock_guard lock(mutex_);
        // Replaces the columns and keeps any rows already put.
        tables_[table].columns = std::move(columns);
    }
    void set_stored_cursor(const std::string& table, EpochMillis cursor) {
        std::lock_guard lock(mutex_);
        cursors_[table] = cursor;
    }
    void set_run(BackupRun run) {
        std::lock_guard lock(mutex_);
        run_ = std::move(run);
    }
    // The operation fails with the error for that table (any table when empty).
    void fail(std::string operation, std::string table, AppError error) {
        std::lock_guard lock(mutex_);
        // A second fail for the same operation and table replaces the earlier error.
        failures_.insert_or_assign({std::move(operation), std::move(table)}, std::move(error));
    }

    std::map<std::string, EpochMillis> cursors() const {
        std::lock_guard lock(mutex_);
        return cursors_;
    }
    BackupRun run() const {
        std::lock_guard lock(mutex_);
        return run_;
    }
    int records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }
    // The tables of every page read, in order.
    std::vector<std::string> reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

  private:
    static std::size_t index_of(const std::vector<std::string>& columns, std::string_view name) {
        // A name not found gives columns.size().
        return static_cast<std::size_t>(std::ranges::find(columns, name) - columns.begin());
    }
    static std::tuple<int, std::int64_t, std::string, std::int64_t> position_key(
        const BackupPagePosition& at) {
        // Rebuilds the sort key with the same ranks and blanks as rows_since, so a position
        // compares directly against row keys.
        if (const auto* integer = std::get_if<std::int64_t>(&at.updated_at))
            return {1, *integer, "", at.rowid};
        return {2, 0, std::get<std::string>(at.updated_at), at.rowid};
    }
    Result<void> check(const std::string& operation, std::string_view table) const {
        // The failure set for this table is checked before the one set for any table.
        for (const std::string& scope : {std::string(table), std::string()}) {
            const auto found = failures_.find({operation, scope});
            if (found != failures_.end()) return std::unexpected(found->second);
        }
        return {};
    }

    mutable std::mutex mutex_;
    std::optional<EntityId> business_;
    std::map<std::string, Table> tables_;
    std::map<std::string, EpochMillis> cursors_;
    BackupRun run_;
    int records_ = 0;
    std::int64_t last_rowid_ = 0;
    std::vector<std::string> reads_;
    std::map<std::pair<std::string, std::string>, AppError> failures_;
};

}  // namespace tarvel
