#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "domain/result.hpp"
#include "infrastructure/sqlite/statement.hpp"
#include "infrastructure/sqlite/transaction.hpp"

struct sqlite3;

namespace tarvel {

// The one connection to "pos.db", shared by every SQLite repository. SQLite is opened without a lock
// of its own; the mutex here is what serialises all use of the connection across the workers and the
// background threads.
class LocalDatabase {
public:
    // Exclusive use of the connection for one repository operation (one statement or one whole
    // transaction). Statements and transactions made through it must end before it does.
    class Connection {
    public:
        Result<Statement> prepare(std::string_view sql) { return Statement::prepare(handle_, sql); }
        Result<Transaction> begin() { return Transaction::begin(handle_); }
        // Runs a script of one or more statements without parameters; for fixed SQL only.
        Result<void> execute(std::string_view sql);
        // Rows changed by the last INSERT, UPDATE or DELETE.
        std::int64_t changes() const;
        std::int64_t last_insert_rowid() const;
        // The raw connection, for the few SQLite facilities the wrapper does not cover (online backup).
        sqlite3* handle() const { return handle_; }

    private:
        friend class LocalDatabase;
        Connection(std::mutex& mutex, sqlite3* handle) : lock_(mutex), handle_(handle) {}

        std::unique_lock<std::mutex> lock_;
        sqlite3* handle_;
    };

    explicit LocalDatabase(sqlite3* connection) : connection_(connection) {}
    LocalDatabase(const LocalDatabase&) = delete;
    LocalDatabase& operator=(const LocalDatabase&) = delete;
    ~LocalDatabase();

    // Blocks until no other operation holds the connection.
    Connection lock() { return Connection(mutex_, connection_); }

private:
    std::mutex mutex_;
    sqlite3* connection_;
};

// The database file's name inside the data folder.
inline constexpr std::string_view LOCAL_DATABASE_FILE_NAME = "pos.db";

// Opens (creating it when missing) "pos.db" in the data folder, switches it to WAL and foreign keys, and
// brings its schema up to date. Any failure is Internal with the engine's message.
Result<std::shared_ptr<LocalDatabase>> open_local_database(const std::filesystem::path& data_folder);

}  // namespace tarvel
