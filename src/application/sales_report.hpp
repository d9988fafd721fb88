#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "application/reports_state.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The best sellers the sales report lists.
inline constexpr std::int64_t REPORT_TOP_PRODUCTS = 20;

struct CashierSales {
    UserSales sales;
    std::string name;  // user_display_name of the cashier
};

// The sales report of a period, each part in the order of its query.
struct SalesReport {
    SalesTotals totals;
    std::vector<DaySales> by_day;
    std::vector<ProductSales> by_product;
    std::vector<CashierSales> by_cashier;
    std::vector<MethodSales> by_method;
};

// Checks the period, then reads the five parts one after the other: they are separate reads, so a sale
// recorded meanwhile may show in some parts and not in others. The first failure answers; nothing partial.
Result<SalesReport> load_sales_report(const ReportsState& state, EpochMillis from, EpochMillis to);

}  // namespace tarvel
