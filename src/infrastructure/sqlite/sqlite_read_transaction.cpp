/*
 * Runs a caller's group of reads inside one transaction on the locked shared connection, then
 * commits it.
 */
#include "infrastructure/sqlite/sqlite_read_transaction.hpp"

namespace tarvel {

Result<void> SqliteReadTransaction::run(const std::function<void()>& reads) {
    auto connection = database_->lock();
    auto transaction = TRY(connection.begin());
    reads();
    return transaction.commit();
}

}  // namespace tarvel
