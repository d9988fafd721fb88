#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace tarvel {

class StatementCache;

// One prepared statement, finalized when it goes out of scope. Parameters are numbered from 1 as in
// the SQL text (?1, ?2, ...); columns from 0. Made only through a locked connection, and must not
// outlive that lock.
//
// Every column read checks the stored type: a column that holds something else than the read asks
// for is an Internal error naming the column, never a silent zero or empty text, so a file changed
// outside the program cannot pass for valid data. Text must also be well-formed UTF-8.
class Statement {
public:
    // How SQLite stores one value; a column's declared type does not bind it.
    enum class StorageClass { Null, Integer, Real, Text, Blob };

    static Result<Statement> prepare(sqlite3* connection, std::string_view sql);
    // The same, but taken from `cache` when it holds the text, and given back to it (reset, parameters
    // cleared) instead of finalized when it goes out of scope. The cache must outlive the statement.
    static Result<Statement> prepare_cached(sqlite3* connection, StatementCache& cache, std::string_view sql);

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Result<void> bind_int64(int index, std::int64_t value);
    Result<void> bind_bool(int index, bool value);  // stored as 0 or 1
    Result<void> bind_text(int index, std::string_view value);
    Result<void> bind_null(int index);
    Result<void> bind_double(int index, double value);
    Result<void> bind_blob(int index, std::string_view bytes);
    Result<void> bind_optional_int64(int index, const std::optional<std::int64_t>& value);
    Result<void> bind_optional_text(int index, const std::optional<std::string>& value);

    // Advances to the next row: true when a row is there to read, false when the statement is done.
    Result<bool> step();
    // Runs the statement to its end, ignoring any rows (for INSERT, UPDATE, DELETE).
    Result<void> run();
    // Makes the statement ready to run again, with its parameters cleared.
    Result<void> reset();

    bool column_is_null(int index) const;
    // For rows whose types are not known in advance; the index must lie within the row.
    StorageClass column_storage_class(int index) const;
    Result<double> column_double(int index) const;
    Result<std::string> column_blob(int index) const;
    Result<std::int64_t> column_int64(int index) const;
    Result<std::optional<std::int64_t>> column_optional_int64(int index) const;
    // An integer column read as a flag: any non-zero value is true.
    Result<bool> column_bool(int index) const;
    Result<std::string> column_text(int index) const;
    Result<std::optional<std::string>> column_optional_text(int index) const;

private:
    Statement(sqlite3* connection, sqlite3_stmt* statement) : connection_(connection), statement_(statement) {}
    Statement(sqlite3* connection, sqlite3_stmt* statement, StatementCache* cache, std::string sql)
        : connection_(connection), statement_(statement), cache_(cache), sql_(std::move(sql)) {}

    // Gives the statement back to its cache, or finalizes it when it has none.
    void release();

    Result<void> check_bind(int code) const;
    Result<void> check_column(int index, int wanted_type, std::string_view wanted_name) const;

    sqlite3* connection_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    StatementCache* cache_ = nullptr;
    std::string sql_;  // the cache's key; empty when uncached
};

}  // namespace tarvel
