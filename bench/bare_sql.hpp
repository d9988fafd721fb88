#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel::bench {

// Plain SQLite calls, for the bare baselines that the commands are measured against.

inline sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
    return statement;
}

inline void bind_text(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Reads every column of every row, as the repositories do, so both sides do the same work; resets the
// statement and clears its parameters for its next run, and answers the number of rows. `first_column`
// collects the first column's texts.
inline std::int64_t read_all(sqlite3_stmt* statement, std::vector<std::string>* first_column = nullptr) {
    std::int64_t rows = 0;
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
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
    if (code != SQLITE_DONE) fail(sqlite3_errmsg(sqlite3_db_handle(statement)));
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return rows;
}

// The same for a statement used once: finalizes it.
inline std::int64_t drain(sqlite3_stmt* statement, std::vector<std::string>* first_column = nullptr) {
    const std::int64_t rows = read_all(statement, first_column);
    sqlite3_finalize(statement);
    return rows;
}

// Statements prepared once on one connection, by their text, and finalized with this; used only where
// that connection is.
class PreparedOnce {
  public:
    explicit PreparedOnce(sqlite3* connection) : connection_(connection) {}
    ~PreparedOnce() {
        for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    }
    PreparedOnce(const PreparedOnce&) = delete;
    PreparedOnce& operator=(const PreparedOnce&) = delete;

    sqlite3_stmt* operator()(const std::string& sql) {
        auto& statement = statements_[sql];
        if (statement == nullptr) statement = prepare(connection_, sql);
        return statement;
    }

  private:
    sqlite3* connection_;
    std::map<std::string, sqlite3_stmt*> statements_;
};

// What the permission check reads first, in its own hold of the connection: the signed-in user.
inline void read_signed_in_user(LocalDatabase& database, std::int64_t user_id) {
    auto connection = database.lock();
    sqlite3_stmt* statement = prepare(connection.handle(),
                                      "SELECT id, business_id, username, display_name, role, password_hash, "
                                      "active, google_sub FROM users WHERE id = ?1");
    sqlite3_bind_int64(statement, 1, user_id);
    drain(statement);
}

}  // namespace tarvel::bench
