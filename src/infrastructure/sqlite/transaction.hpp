#pragma once

#include "domain/result.hpp"

struct sqlite3;

namespace tarvel {

// A transaction from "BEGIN DEFERRED" to "COMMIT"; rolled back when it goes out of scope uncommitted,
// so an early return through TRY leaves no partial change. Begun while another transaction is open on
// the connection, it is a savepoint inside it instead: its commit keeps its changes for the outer
// transaction to commit, and its roll-back undoes only its own. Made only through a locked connection,
// and must not outlive that lock.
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
    enum class Kind { Outermost, Nested };

    Transaction(sqlite3* connection, Kind kind) : connection_(connection), kind_(kind) {}
    void roll_back();

    sqlite3* connection_ = nullptr;  // null once committed, rolled back or moved from
    Kind kind_ = Kind::Outermost;
};

}  // namespace tarvel
