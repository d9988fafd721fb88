#include "infrastructure/sqlite/kept_readers.hpp"

#include <sqlite3.h>

#include "application/ports/local_backup_store.hpp"

namespace tarvel {

namespace {

// A connection still inside a read (a statement not finalized, a transaction not ended) holds the snapshot
// it began with: kept, it would show later reads an old state and keep the log from being written back.
bool between_reads(sqlite3* connection) {
    return sqlite3_get_autocommit(connection) != 0 && sqlite3_next_stmt(connection, nullptr) == nullptr;
}

}  // namespace

KeptReaders::Reader::~Reader() {
    if (connection_) owner_->give_back(std::move(connection_), generation_);
}

Result<KeptReaders::Reader> KeptReaders::take() {
    std::lock_guard lock(mutex_);
    if (closed_) return std::unexpected(database_being_restored());
    if (!free_.empty()) {
        SideConnection connection = std::move(free_.back());
        free_.pop_back();
        return Reader(*this, std::move(connection), generation_);
    }
    // Opened under the lock, so that a close cannot pass between the check above and the opening.
    return Reader(*this, TRY(open_side_connection(file_, SQLITE_OPEN_READONLY)), generation_);
}

void KeptReaders::give_back(SideConnection connection, std::uint64_t generation) {
    {
        std::lock_guard lock(mutex_);
        if (!closed_ && generation == generation_ && free_.size() < kept_ && between_reads(connection.get())) {
            free_.push_back(std::move(connection));
            return;
        }
    }
    connection.reset();
}

void KeptReaders::close() {
    std::vector<SideConnection> closing;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ++generation_;
        closing.swap(free_);
    }
}

void KeptReaders::reopen() {
    std::lock_guard lock(mutex_);
    closed_ = false;
}

}  // namespace tarvel
