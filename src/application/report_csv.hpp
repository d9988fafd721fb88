#pragma once

#include <cstdint>
#include <string>

#include "application/reports_state.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The most product rows the products export holds.
inline constexpr std::int64_t REPORT_CSV_PRODUCTS_LIMIT = 100'000;

// One record per sale of the period, voided sales included as "Anulada", in recording order. Checks the
// period first; a failed read answers its error and nothing of the text.
Result<std::string> export_sales_csv(const ReportsState& state, EpochMillis from, EpochMillis to);

// One record per product sold in the non-voided sales of the period, best sellers first.
Result<std::string> export_products_csv(const ReportsState& state, EpochMillis from, EpochMillis to);

}  // namespace tarvel
