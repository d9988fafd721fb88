#pragma once

#include <vector>

#include "application/cash_session_history.hpp"
#include "application/sales_report.hpp"
#include "presentation/json.hpp"

namespace tarvel {

// The `SalesReportDto`: "totals", "byDay", "byProduct", "byCashier", "byMethod", each part's keys in the
// order the page reads them.
Json sales_report_to_dto(const SalesReport& report);

// A list of `CashSessionReportItemDto`: "session" (the `CashSessionDto`), "openedByName", "totalSales",
// "salesCount", "differenceText".
Json cash_session_history_to_dto(const std::vector<CashSessionHistoryItem>& items);

}  // namespace tarvel
