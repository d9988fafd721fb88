#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "domain/result.hpp"
#include "infrastructure/sqlite/kept_readers.hpp"
#include "infrastructure/sqlite/statement.hpp"
#include "infrastructure/sqlite/statement_cache.hpp"
#include "infrastructure/sqlite/transaction.hpp"
#include "infrastructure/sqlite/turn_lock.hpp"

struct sqlite3;

namespace tarvel {

// The one connection to "pos.db", shared by every SQLite repository. SQLite is opened without a lock
// of its own; the lock here is what serialises all use of the connection across the workers and the
// background threads, in the order they asked for it. A thread already holding it may lock again: its
// operations then run inside the hold (and their transactions inside its transaction).
class LocalDatabase {
public:
    // Exclusive use of the connection for one repository operation (one statement or one whole
    // transaction). Statements and transactions made through it must end before it does.
    class Connection {
    public:
        // Statements are kept prepared between uses, per text, for as long as the connection is open.
        Result<Statement> prepare(std::string_view sql);
        Result<Transaction> begin();
        // Runs a script of one or more statements without parameters; for fixed SQL only.
        Result<void> execute(std::string_view sql);
        // Rows changed by the last INSERT, UPDATE or DELETE.
        std::int64_t changes() const;
        std::int64_t last_insert_rowid() const;
        // The raw connection, for the few SQLite facilities the wrapper does not cover (online backup);
        // null while the connection is closed.
        sqlite3* handle() const { return owner_.connection_; }

        // Closes the connection and the free read-only ones: SQLite writes the write-ahead log back into
        // the file and removes it, unless a read is still under way. A disk without room to write it back
        // fails the close as DiskFull, the connection still open. Until `reopen`, every operation of
        // every caller fails, reads included, with the sentence of a restore under way: a restore closes it
        // to put its file in place, and the program restarts on that file.
        Result<void> close();
        // Opens the same file again, as at start-up but without migrating it.
        Result<void> reopen();

    private:
        friend class LocalDatabase;
        explicit Connection(LocalDatabase& owner) : lock_(owner.turns_), owner_(owner) {}
        Result<sqlite3*> open_handle() const;

        std::unique_lock<TurnLock> lock_;
        LocalDatabase& owner_;
    };

    // A read-only connection, for a read that must neither wait for the lock nor hold it up.
    using Reader = KeptReaders::Reader;

    LocalDatabase(sqlite3* connection, std::filesystem::path file)
        : file_(std::move(file)), connection_(connection), readers_(file_, KEPT_READERS) {}
    LocalDatabase(const LocalDatabase&) = delete;
    LocalDatabase& operator=(const LocalDatabase&) = delete;
    ~LocalDatabase();

    // Blocks until the callers that asked before have had their turn and no other thread holds it.
    Connection lock() { return Connection(*this); }

    // How many threads wait for the connection, and how many holds of it have ended so far: what a long
    // job done in batches watches to give way to others between its batches.
    std::uint64_t waiting() const { return turns_.waiting(); }
    std::uint64_t holds_ended() const { return turns_.turns_ended(); }

    // A read-only connection of its own for one read (the reports'), kept open for the next one after it.
    Result<Reader> reader() { return readers_.take(); }

    // The database file.
    const std::filesystem::path& file() const { return file_; }

    // Waits for the operation under way, then closes the connection for good; the program is ending.
    void close();

private:
    // Two reports at once each keep theirs; a third one at that moment opens and closes its own.
    static constexpr std::size_t KEPT_READERS = 2;

    const std::filesystem::path file_;
    TurnLock turns_;
    sqlite3* connection_;
    StatementCache statements_;  // of connection_; emptied before it closes
    KeptReaders readers_;        // closed with connection_
};

// The database file's name inside the data folder.
inline constexpr std::string_view LOCAL_DATABASE_FILE_NAME = "pos.db";

// Opens (creating it when missing) "pos.db" in the data folder, switches it to WAL and foreign keys, and
// brings its schema up to date. Any failure is Internal with the engine's message.
Result<std::shared_ptr<LocalDatabase>> open_local_database(const std::filesystem::path& data_folder);

}  // namespace tarvel
