#include "application/report_period.hpp"

#include <string>

namespace tarvel {

Result<void> check_report_period(EpochMillis from, EpochMillis to) {
    if (to <= from)
        return std::unexpected(AppError::validation("La fecha final debe ser posterior a la inicial."));
    // Taken in 128 bits: the length of (INT64_MIN, INT64_MAX) does not fit in 64.
    if (static_cast<__int128>(to) - from > MAX_REPORT_RANGE_MS) {
        return std::unexpected(
            AppError::validation("El reporte admite hasta " + std::to_string(MAX_REPORT_DAYS) + " días."));
    }
    return {};
}

}  // namespace tarvel
