#pragma once

#include "domain/result.hpp"

struct sqlite3;

namespace tarvel {

// A transaction from "BEGIN DEFERRED" to "COMMIT"; rolled back when it goes out of scope uncommitted,
// so an early return through TRY leaves no partial change. Made only through a locked connection, and
// must not outlive that lock.
class Transaction {
public:
    static Result<Transaction> begin(sqlite3* connection);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    // On failure the transaction is rolled back at once.
    Result<void> commit();

private:
    explicit Transaction(sqlite3* connection) : connection_(connection) {}
    void roll_back();

    sqlite3* connection_ = nullptr;  // null once committed, rolled back or moved from
};

}  // namespace tarvel
