#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "application/ports/batched_writer.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

struct SqliteBatchLimits {
    std::size_t steps = 500;                                                   // at most, per batch
    std::chrono::steady_clock::duration hold = std::chrono::milliseconds(50);  // at most, per batch
    // Giving way ends after this long without anyone else holding the database, or after the longest.
    std::chrono::steady_clock::duration quiet = std::chrono::milliseconds(5);
    std::chrono::steady_clock::duration longest_give_way = std::chrono::milliseconds(250);
};

// Batches that end after a number of steps or a time, whichever comes first. One commit per batch keeps
// a long series fast; the time bound is the longest another caller waits for the database. When
// someone did wait, the next batch starts only once the database has been left alone for a moment, so
// that a sale's later statements, each holding the database on its own, do not queue behind a batch
// each.
class SqliteBatchedWriter : public BatchedWriter {
  public:
    explicit SqliteBatchedWriter(std::shared_ptr<LocalDatabase> database, SqliteBatchLimits limits = {})
        : database_(std::move(database)), limits_(limits) {}

    Result<void> run_in_batches(std::size_t count, const std::function<void(std::size_t)>& step) override;

  private:
    void give_way() const;

    std::shared_ptr<LocalDatabase> database_;
    SqliteBatchLimits limits_;
};

}  // namespace tarvel
