#include "application/sales_report.hpp"

#include "application/documents/user_display_name.hpp"
#include "application/report_figures.hpp"
#include "application/report_period.hpp"

namespace tarvel {

Result<SalesReport> load_sales_report(const ReportsState& state, EpochMillis from, EpochMillis to) {
    TRY_VOID(check_report_period(from, to));
    SalesReport report;
    // Each cashier occurs once in these rows, so each name is looked up once.
    for (UserSales& sales :
         TRY(naming_the_report(state.reports->sales_by_user(from, to), SALES_REPORT_TOO_LARGE))) {
        std::string name = user_display_name(*state.users, sales.user_id);
        report.by_cashier.push_back({sales, std::move(name)});
    }
    report.totals = TRY(naming_the_report(state.reports->sales_totals(from, to), SALES_REPORT_TOO_LARGE));
    report.by_day = TRY(naming_the_report(state.reports->sales_by_day(from, to), SALES_REPORT_TOO_LARGE));
    report.by_product = TRY(naming_the_report(state.reports->sales_by_product(from, to, REPORT_TOP_PRODUCTS),
                                              SALES_REPORT_TOO_LARGE));
    report.by_method =
        TRY(naming_the_report(state.reports->sales_by_method(from, to), SALES_REPORT_TOO_LARGE));
    return report;
}

}  // namespace tarvel
