#include "infrastructure/sqlite/statement_cache.hpp"

#include <sqlite3.h>

namespace tarvel {

sqlite3_stmt* StatementCache::take(std::string_view sql) {
    const auto found = by_sql_.find(sql);
    if (found == by_sql_.end()) return nullptr;
    const auto entry = found->second;
    sqlite3_stmt* statement = entry->statement;
    by_sql_.erase(found);
    entries_.erase(entry);
    return statement;
}

void StatementCache::give_back(std::string sql, sqlite3_stmt* statement) {
    // sqlite3_reset repeats the last step's error, which the statement's user has already seen. The
    // reset also ends the statement's read of the database, so a held statement keeps no snapshot open.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (capacity_ == 0 || by_sql_.contains(sql)) {
        // A second copy of a text that was in use twice at once: one idle copy is enough.
        sqlite3_finalize(statement);
        return;
    }
    entries_.push_front(Entry{std::move(sql), statement});
    by_sql_.emplace(entries_.front().sql, entries_.begin());
    if (entries_.size() > capacity_) {
        by_sql_.erase(entries_.back().sql);
        sqlite3_finalize(entries_.back().statement);
        entries_.pop_back();
    }
}

void StatementCache::clear() {
    by_sql_.clear();
    for (const auto& entry : entries_) sqlite3_finalize(entry.statement);
    entries_.clear();
}

}  // namespace tarvel
