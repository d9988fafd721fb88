#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "domain/result.hpp"

namespace tarvel {

// The text of a client error as the Internal detail: libpq ends its messages with line breaks.
inline std::string cloud_error_text(const std::exception& error) {
    std::string text = error.what();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Runs work on the cloud database; whatever the client library throws ends here as Internal.
template <class Work>
auto cloud_call(Work&& work) -> Result<std::invoke_result_t<Work>> {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
            std::forward<Work>(work)();
            return {};
        } else {
            return std::forward<Work>(work)();
        }
    } catch (const std::exception& error) {
        return std::unexpected(AppError::internal(cloud_error_text(error)));
    }
}

}  // namespace tarvel
