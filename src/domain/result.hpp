#pragma once

#include <expected>
#include <utility>

#include "domain/app_error.hpp"

namespace tarvel {

template <class T>
using Result = std::expected<T, AppError>;

// Returns the error of an expected-like value from the enclosing function, or yields its value.
// Works for any std::expected whose error converts to the enclosing function's error type.
#define TRY(expr)                                                  \
    ({                                                             \
        auto&& try_result_ = (expr);                               \
        if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
        std::move(try_result_).value();                            \
    })

// Same for expected<void, E>.
#define TRY_VOID(expr)                                             \
    do {                                                           \
        auto&& try_result_ = (expr);                               \
        if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
    } while (false)

}  // namespace tarvel
