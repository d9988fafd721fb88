#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "domain/result.hpp"
#include "infrastructure/postgres/cloud_connection_pool.hpp"
#include "infrastructure/postgres/cloud_failure.hpp"

namespace tarvel {

// Runs work on the cloud database; whatever the client library throws ends here as Internal, with its
// cause in Spanish. Work on a `lent` connection that its limit cut off failed for the cloud's silence.
template <class Work>
auto cloud_call(Work&& work, const CloudConnection* lent = nullptr) -> Result<std::invoke_result_t<Work>> {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
            std::forward<Work>(work)();
            return {};
        } else {
            return std::forward<Work>(work)();
        }
    } catch (const std::exception& error) {
        return std::unexpected(AppError::internal(cloud_failure_cause(error, lent != nullptr && lent->cut_off())));
    }
}

}  // namespace tarvel
