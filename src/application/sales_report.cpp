/*
 * Builds the sales report by reading each part from the reports repository in turn and pairing
 * each cashier's row with a display name. The period is checked first, and the read's result is
 * then handed to naming_the_report together with SALES_REPORT_TOO_LARGE.
 */
#include "application/sales_report.hpp"

#include "application/documents/user_display_name.hpp"
#include "application/report_figures.hpp"
#include "application/report_period.hpp"

namespace tarvel {

namespace {

Result<SalesReport> read_sales_report(const ReportsState& state, EpochMillis from, EpochMillis to) {
    SalesReport report;
    // Each cashier occurs once in these rows, so each name is looked up once.
    for (UserSales& sales : TRY(state.reports->sales_by_user(from, to))) {
        std::string name = user_display_name(*state.users, sales.user_id);
        report.by_cashier.push_back({sales, std::move(name)});
    }
    report.totals = TRY(state.reports->sales_totals(from, to));
    report.by_day = TRY(state.reports->sales_by_day(from, to));
    report.by_product = TRY(state.reports->sales_by_product(from, to, REPORT_TOP_PRODUCTS));
    report.by_method = TRY(state.reports->sales_by_method(from, to));
    return report;
}

}  // namespace

Result<SalesReport> load_sales_report(const ReportsState& state, EpochMillis from, EpochMillis to) {
    TRY_VOID(check_report_period(from, to));
    // A refused period returns before any query is made, so a bad range never touches the
    // repository.
    return naming_the_report(read_sales_report(state, from, to), SALES_REPORT_TOO_LARGE);
}

}  // namespace tarvel
