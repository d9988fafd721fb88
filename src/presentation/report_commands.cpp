/*
 * Registers the report commands. The three period reports go through period_report. It reads the
 * auth and reports states and the fromMs and toMs arguments when the call is read. Its body then
 * requires ViewAllReports and hands the period to that report's function. The cash-session history
 * takes no period. Each body answers its report as JSON, and each CSV export as a single text.
 */
#include "presentation/report_commands.hpp"

#include "application/auth_service.hpp"
#include "application/cash_session_history.hpp"
#include "application/report_csv.hpp"
#include "application/sales_report.hpp"
#include "presentation/report_dto.hpp"

namespace tarvel {

namespace {

// The three reports of a period read the same states and arguments. The permission comes before the
// period check, which each report makes before any read.
template <class Report>
Read<CommandBody> period_report(const CommandCall& call, Report report) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto reports = TRY(call.state<ReportsState>("reports"));
    // Both bounds are read as plain integers; nothing at this layer compares them.
    const EpochMillis from = TRY(call.integer("fromMs"));
    const EpochMillis to = TRY(call.integer("toMs"));
    return CommandBody([=]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ViewAllReports));
        return report(*reports, from, to);
    });
}

Read<CommandBody> report_sales(const CommandCall& call) {
    return period_report(call,
                         [](const ReportsState& reports, EpochMillis from, EpochMillis to) -> Result<Json> {
                             // The loaded report is turned into its DTO only when loading
                             // succeeded; a failure answers its own error.
                             return sales_report_to_dto(TRY(load_sales_report(reports, from, to)));
                         });
}

Read<CommandBody> report_sales_csv(const CommandCall& call) {
    return period_report(call,
                         [](const ReportsState& reports, EpochMillis from, EpochMillis to) -> Result<Json> {
                             // The CSV comes back as one JSON string that holds the whole file.
                             return Json(TRY(export_sales_csv(reports, from, to)));
                         });
}

Read<CommandBody> report_products_csv(const CommandCall& call) {
    return period_report(call,
                         [](const ReportsState& reports, EpochMillis from, EpochMillis to) -> Result<Json> {
                             return Json(TRY(export_products_csv(reports, from, to)));
                         });
}

Read<CommandBody> report_cash_sessions(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto reports = TRY(call.state<ReportsState>("reports"));
    return CommandBody([=]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ViewAllReports));
        // This needs the same permission as the period reports but reads no arguments beyond the
        // two states.
        return cash_session_history_to_dto(TRY(list_cash_session_history(*reports)));
    });
}

}  // namespace

CommandList report_commands() {
    return {
        {"report_sales", report_sales},
        {"report_sales_csv", report_sales_csv},
        {"report_products_csv", report_products_csv},
        {"report_cash_sessions", report_cash_sessions},
    };
}

}  // namespace tarvel
