#include "infrastructure/sqlite/local_database.hpp"

#include <sqlite3.h>

#include "application/ports/local_backup_store.hpp"
#include "infrastructure/sqlite/local_migrations.hpp"
#include "infrastructure/sqlite/sqlite_error.hpp"

namespace tarvel {

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

// Owns a connection until it is handed to the LocalDatabase, so every early failure closes it.
struct ConnectionCloser {
    void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
using OwnedConnection = std::unique_ptr<sqlite3, ConnectionCloser>;

Result<OwnedConnection> open_connection(const std::filesystem::path& file) {
    // The mutex of LocalDatabase serialises every use, so SQLite's own locking (NOMUTEX) is not needed.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                      SQLITE_OPEN_EXRESCODE;
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(file.string().c_str(), &raw, flags, nullptr);
    OwnedConnection connection(raw);
    if (code != SQLITE_OK) return std::unexpected(sqlite_error(raw));
    if (sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS) != SQLITE_OK) return std::unexpected(sqlite_error(raw));
    return connection;
}

Result<void> configure_connection(sqlite3* connection) {
    // A file whose journal mode cannot change (read-only media, another process in exclusive mode)
    // still works in its current mode, so this failure is not fatal.
    sqlite3_exec(connection, "PRAGMA journal_mode = 'WAL'", nullptr, nullptr, nullptr);
    if (sqlite3_exec(connection, "PRAGMA foreign_keys = 'ON'", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return std::unexpected(sqlite_error(connection));
    }
    // Savepoint and statement journals (and temporary tables) stay in memory: spilled to a temporary file
    // they cost a write for every page a savepoint changes, which made each save nested in a longer
    // transaction (the rows of a catalogue import) several times slower.
    if (sqlite3_exec(connection, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return std::unexpected(sqlite_error(connection));
    }
    return {};
}

}  // namespace

Result<void> LocalDatabase::Connection::execute(std::string_view sql) {
    sqlite3* handle = TRY(open_handle());
    const std::string script(sql);
    if (sqlite3_exec(handle, script.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        return std::unexpected(sqlite_error(handle));
    }
    return {};
}

Result<sqlite3*> LocalDatabase::Connection::open_handle() const {
    if (owner_.connection_ == nullptr) return std::unexpected(database_being_restored());
    return owner_.connection_;
}

Result<Statement> LocalDatabase::Connection::prepare(std::string_view sql) {
    return Statement::prepare_cached(TRY(open_handle()), owner_.statements_, sql);
}

Result<Transaction> LocalDatabase::Connection::begin() { return Transaction::begin(TRY(open_handle())); }

std::int64_t LocalDatabase::Connection::changes() const { return sqlite3_changes64(owner_.connection_); }

std::int64_t LocalDatabase::Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(owner_.connection_); }

Result<void> LocalDatabase::Connection::close() {
    sqlite3* handle = TRY(open_handle());
    // A free reader left open would keep the log beside the file.
    owner_.readers_.close();
    // Plain close, not close_v2: with a statement still open it refuses instead of deferring, so the
    // log is really written back when this answers.
    owner_.statements_.clear();
    // The close writes the log back too, but says nothing when that fails: a disk without room for what
    // the log adds to the file would leave the log behind, looking like one another reader holds. Written
    // back first, a full disk is told as such, and the connection stays open. What another reader holds
    // is left to the close, as before.
    const int written_back =
        sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (written_back != SQLITE_OK && is_disk_full(handle)) {
        owner_.readers_.reopen();
        return std::unexpected(sqlite_error(handle));
    }
    if (sqlite3_close(handle) != SQLITE_OK) {
        owner_.readers_.reopen();
        return std::unexpected(sqlite_error(handle));
    }
    owner_.connection_ = nullptr;
    return {};
}

Result<void> LocalDatabase::Connection::reopen() {
    if (owner_.connection_ != nullptr) return {};
    OwnedConnection connection = TRY(open_connection(owner_.file_));
    TRY_VOID(configure_connection(connection.get()));
    owner_.connection_ = connection.release();
    owner_.readers_.reopen();
    return {};
}

LocalDatabase::~LocalDatabase() {
    statements_.clear();
    sqlite3_close_v2(connection_);
}

void LocalDatabase::close() {
    std::lock_guard lock(turns_);
    readers_.close();
    statements_.clear();
    sqlite3_close_v2(connection_);
    connection_ = nullptr;
}

Result<std::shared_ptr<LocalDatabase>> open_local_database(const std::filesystem::path& data_folder) {
    const std::filesystem::path file = data_folder / LOCAL_DATABASE_FILE_NAME;
    OwnedConnection connection = TRY(open_connection(file));
    TRY_VOID(configure_connection(connection.get()));
    TRY_VOID(migrate_local_database(connection.get()));
    return std::make_shared<LocalDatabase>(connection.release(), file);
}

}  // namespace tarvel
