#include "infrastructure/sqlite/statement_cache.hpp"

#include <sqlite3.h>

#include <utility>

namespace tarvel {

sqlite3_stmt* StatementCache::take(std::string_view sql) {
    const auto found = by_sql_.find(sql);
    if (found == by_sql_.end()) return nullptr;
    return std::exchange(found->second->idle, nullptr);
}

void StatementCache::give_back(std::string_view sql, sqlite3_stmt* statement) {
    // sqlite3_reset repeats the last step's error, which the statement's user has already seen. The
    // reset also ends the statement's read of the database, so a held statement keeps no snapshot open.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    const auto found = by_sql_.find(sql);
    if (capacity_ == 0 || (found != by_sql_.end() && found->second->idle != nullptr)) {
        // A second copy of a text that was in use twice at once: one idle copy is enough.
        sqlite3_finalize(statement);
        return;
    }
    if (found != by_sql_.end()) {
        found->second->idle = statement;
        entries_.splice(entries_.begin(), entries_, found->second);
        return;
    }
    entries_.push_front(Entry{std::string(sql), statement});
    by_sql_.emplace(entries_.front().sql, entries_.begin());
    if (entries_.size() > capacity_) {
        by_sql_.erase(entries_.back().sql);
        if (entries_.back().idle != nullptr) sqlite3_finalize(entries_.back().idle);
        entries_.pop_back();
    }
}

void StatementCache::clear() {
    by_sql_.clear();
    for (const auto& entry : entries_) {
        if (entry.idle != nullptr) sqlite3_finalize(entry.idle);
    }
    entries_.clear();
}

}  // namespace tarvel
