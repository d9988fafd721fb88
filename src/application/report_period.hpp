#pragma once

#include <cstdint>

#include "application/ports/clock.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The longest period a report covers is 367 days of 86,400,000 ms, while the refusal names 366 days.
inline constexpr std::int64_t MAX_REPORT_RANGE_MS = 31'708'800'000;
inline constexpr std::int64_t MAX_REPORT_DAYS = 366;

// Refuses, in this order, a period that does not end after it starts ("La fecha final debe ser posterior
// a la inicial.") and one longer than the limit ("El reporte admite hasta 366 días."). Any other pair of
// instants is accepted, past, future or negative.
Result<void> check_report_period(EpochMillis from, EpochMillis to);

}  // namespace tarvel
