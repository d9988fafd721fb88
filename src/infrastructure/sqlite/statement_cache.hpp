#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3_stmt;

namespace tarvel {

// Prepared statements of one connection kept between uses, keyed by their SQL text, so a statement
// run again skips parsing and planning. Only idle statements are held: one taken out belongs to its
// taker until given back. The least recently used is finalized once more than `capacity` are held,
// which bounds the texts built on the fly (lists of placeholders of every length).
//
// Not thread-safe: it lives beside the connection and is used under the connection's lock.
class StatementCache {
  public:
    static constexpr std::size_t DEFAULT_CAPACITY = 128;

    explicit StatementCache(std::size_t capacity = DEFAULT_CAPACITY) : capacity_(capacity) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() { clear(); }

    // The idle statement of this text, now the caller's; null when none is held.
    sqlite3_stmt* take(std::string_view sql);
    // Resets the statement, clears its parameters and keeps it for the next `take` of the same text.
    void give_back(std::string_view sql, sqlite3_stmt* statement);
    // Finalizes every held statement; needed before the connection closes.
    void clear();

    // Texts known, whether their statement is held or out with a taker.
    std::size_t size() const { return entries_.size(); }

  private:
    // A text stays known while its statement is out, so taking and giving back allocate nothing.
    struct Entry {
        std::string sql;
        sqlite3_stmt* idle;  // null while taken
    };
    using Entries = std::list<Entry>;  // most recently given back first

    std::size_t capacity_;
    Entries entries_;
    std::unordered_map<std::string_view, Entries::iterator> by_sql_;  // keys point into entries_
};

}  // namespace tarvel
