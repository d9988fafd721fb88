#pragma once

#include <string>
#include <string_view>

#include "application/ports/report_repository.hpp"
#include "domain/result.hpp"

namespace tarvel {

// A report with a figure that cannot be written as a 64-bit integer is refused with a text naming it.
inline constexpr std::string_view SALES_REPORT_TOO_LARGE =
    "Las cifras del reporte de ventas de este período son demasiado grandes.";
inline constexpr std::string_view PRODUCTS_REPORT_TOO_LARGE =
    "Las cifras del reporte de productos de este período son demasiado grandes.";

// The read as it is, unless it was refused for a figure beyond 64 bits: then the report's own refusal.
template <class T>
Result<T> naming_the_report(Result<T> read, std::string_view refusal) {
    if (!read && read.error() == report_figure_too_large()) {
        return std::unexpected(AppError::validation(std::string(refusal)));
    }
    return read;
}

}  // namespace tarvel
