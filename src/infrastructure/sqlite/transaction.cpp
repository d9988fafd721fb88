#include "infrastructure/sqlite/transaction.hpp"

#include <sqlite3.h>

#include <utility>

#include "infrastructure/sqlite/sqlite_error.hpp"

namespace tarvel {

Result<Transaction> Transaction::begin(sqlite3* connection) {
    if (sqlite3_exec(connection, "BEGIN DEFERRED", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return std::unexpected(sqlite_error(connection));
    }
    return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() { roll_back(); }

Result<void> Transaction::commit() {
    if (connection_ == nullptr) return std::unexpected(AppError::internal("la transacción ya terminó"));
    if (sqlite3_exec(connection_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        AppError error = sqlite_error(connection_);
        roll_back();
        return std::unexpected(std::move(error));
    }
    connection_ = nullptr;
    return {};
}

void Transaction::roll_back() {
    if (connection_ == nullptr) return;
    // SQLite may have rolled back on its own after some errors; then there is nothing left to undo.
    if (!sqlite3_get_autocommit(connection_)) sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
    connection_ = nullptr;
}

}  // namespace tarvel
