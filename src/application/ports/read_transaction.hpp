#pragma once

#include <functional>
#include <optional>
#include <type_traits>

#include "domain/result.hpp"

namespace tarvel {

// Runs a group of reads of the store as one read transaction: they all see one state of it, and the
// store is taken once for the group instead of once for each read. The reads are the repositories' own
// calls made inside `reads`, and write nothing.
class ReadTransaction {
  public:
    virtual ~ReadTransaction() = default;

    // The error of the transaction itself; `reads` reports its own through what it fills in.
    virtual Result<void> run(const std::function<void()>& reads) = 0;
};

// Runs `reads` (-> Result<T>) in one read transaction of `transaction`, or read by read without one.
template <class Reads>
std::invoke_result_t<Reads&> read_in_one(ReadTransaction* transaction, Reads reads) {
    if (transaction == nullptr) return reads();
    std::optional<std::invoke_result_t<Reads&>> result;
    const auto ran = transaction->run([&] { result.emplace(reads()); });
    if (result && !*result) return std::move(*result);  // the reads' own failure comes first
    if (!ran) return std::unexpected(ran.error());
    return std::move(*result);
}

}  // namespace tarvel
