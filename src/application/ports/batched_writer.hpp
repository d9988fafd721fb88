#pragma once

#include <cstddef>
#include <functional>

#include "domain/result.hpp"

namespace tarvel {

// Runs a long series of small writes with few commits: consecutive steps share one transaction that
// holds the store for one batch only, so another caller waits at most one batch. The transactions a step
// makes through the repositories nest inside the batch, so a write that fails still undoes only itself.
class BatchedWriter {
  public:
    virtual ~BatchedWriter() = default;

    // Runs step(0) to step(count - 1) in order. A step reports its own failures and the next one follows.
    // An error here means a batch could not be committed: that batch's writes are undone and no later
    // step ran.
    virtual Result<void> run_in_batches(std::size_t count, const std::function<void(std::size_t)>& step) = 0;
};

}  // namespace tarvel
