#pragma once

#include <memory>

#include "application/ports/read_transaction.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

// Holds the shared connection and one transaction for the whole group: the repositories' reads inside it
// take the lock again from the same thread and read within that transaction.
class SqliteReadTransaction : public ReadTransaction {
  public:
    explicit SqliteReadTransaction(std::shared_ptr<LocalDatabase> database) : database_(std::move(database)) {}

    Result<void> run(const std::function<void()>& reads) override;

  private:
    std::shared_ptr<LocalDatabase> database_;
};

}  // namespace tarvel
