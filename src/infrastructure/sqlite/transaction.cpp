#include "infrastructure/sqlite/transaction.hpp"

#include <sqlite3.h>

#include <utility>

#include "infrastructure/sqlite/sqlite_error.hpp"

namespace tarvel {

namespace {

// Savepoints of one name stack: RELEASE and ROLLBACK TO act on the innermost, which is this one's.
constexpr const char* SAVEPOINT = "SAVEPOINT nested";
constexpr const char* RELEASE = "RELEASE nested";
constexpr const char* UNDO_SAVEPOINT = "ROLLBACK TO nested; RELEASE nested";

}  // namespace

Result<Transaction> Transaction::begin(sqlite3* connection) {
    const Kind kind = sqlite3_get_autocommit(connection) ? Kind::Outermost : Kind::Nested;
    const char* sql = kind == Kind::Outermost ? "BEGIN DEFERRED" : SAVEPOINT;
    if (sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return std::unexpected(sqlite_error(connection));
    }
    return Transaction(connection, kind);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), kind_(other.kind_) {}

Transaction::~Transaction() {
    roll_back();
}

Result<void> Transaction::commit() {
    if (connection_ == nullptr) return std::unexpected(AppError::internal("la transacción ya terminó"));
    const char* sql = kind_ == Kind::Outermost ? "COMMIT" : RELEASE;
    if (sqlite3_exec(connection_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        AppError error = sqlite_error(connection_);
        roll_back();
        return std::unexpected(std::move(error));
    }
    connection_ = nullptr;
    return {};
}

void Transaction::roll_back() {
    if (connection_ == nullptr) return;
    // SQLite may have rolled back on its own after some errors, the outer transaction with it; then
    // there is nothing left to undo.
    if (!sqlite3_get_autocommit(connection_)) {
        sqlite3_exec(connection_, kind_ == Kind::Outermost ? "ROLLBACK" : UNDO_SAVEPOINT, nullptr, nullptr,
                     nullptr);
    }
    connection_ = nullptr;
}

}  // namespace tarvel
