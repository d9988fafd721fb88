/*
 * Registers three commands that render one cash session as a report: a text preview, a printed
 * copy and a PDF. Each handler reads the auth and receipts states and the "sessionId" argument
 * first, so a malformed call is refused before anything runs. The body it returns then checks the
 * ViewCash permission, loads the report data for that user and role, and lays the lines out for
 * the paper configured in the terminal settings. Only printing writes an audit entry.
 */
#include "presentation/cash_report_commands.hpp"

#include "application/auth_service.hpp"
#include "application/documents/cash_report.hpp"
#include "application/documents/pdf_renderer.hpp"
#include "application/documents/print_document.hpp"
#include "domain/document_layout.hpp"
#include "presentation/document_dto.hpp"

namespace tarvel {

namespace {

// The partial count and the closing report print under the same job name.
constexpr std::string_view kJobName = "Cierre de caja";

// Preview and PDF read the settings before the session, print reads the session first: the order
// decides which error answers when both fail.

Read<CommandBody> cash_report_preview(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto receipts = TRY(call.state<ReceiptsState>("receipts"));
    std::string session_id = TRY(call.text("sessionId"));
    // The lambda copies the shared state pointers and the id, so the body can run after the
    // CommandCall it was read from is gone.
    return CommandBody([=]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::ViewCash));
        const TerminalSettings settings = TRY(receipts->settings->get_terminal_settings());
        const CashReportData data = TRY(load_cash_report_data(*receipts, user.id, user.role, session_id));
        // The same column count lays out the lines and is sent with the preview, so the page
        // receives the width the text was formatted for.
        const std::size_t columns = paper_columns(settings.paper);
        return document_preview_to_dto(settings.paper, columns, format_cash_report(data, columns));
    });
}

Read<CommandBody> cash_report_print(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto receipts = TRY(call.state<ReceiptsState>("receipts"));
    std::string session_id = TRY(call.text("sessionId"));
    return CommandBody([=]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::ViewCash));
        const CashReportData data = TRY(load_cash_report_data(*receipts, user.id, user.role, session_id));
        const TerminalSettings settings = TRY(receipts->settings->get_terminal_settings());
        const DocumentLines rows = format_cash_report(data, paper_columns(settings.paper));
        // A failed print returns here, before the audit entry, so "cash.report_printed" is
        // recorded only for jobs the printer accepted.
        TRY_VOID(print_document(*receipts->printer, settings, rows, kJobName));
        receipts->audit->record_audit(user.id, "cash.report_printed", "cash_session", session_id);
        // Printing answers the empty result; no document goes back to the page.
        return Json(nullptr);
    });
}

Read<CommandBody> cash_report_pdf(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto receipts = TRY(call.state<ReceiptsState>("receipts"));
    std::string session_id = TRY(call.text("sessionId"));
    return CommandBody([=]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::ViewCash));
        const TerminalSettings settings = TRY(receipts->settings->get_terminal_settings());
        const CashReportData data = TRY(load_cash_report_data(*receipts, user.id, user.role, session_id));
        const DocumentLines rows = format_cash_report(data, paper_columns(settings.paper));
        // The PDF's page width and the line layout both come from the same paper setting.
        return pdf_file_to_dto(cash_report_pdf_file_name(data),
                               render_pdf(rows, paper_width_mm(settings.paper)));
    });
}

}  // namespace

// Only the print command runs on the PrintingSystem lane; the other two keep the default Local
// lane.
CommandList cash_report_commands() {
    return {
        {"cash_report_preview", cash_report_preview},
        {"cash_report_print", cash_report_print, CommandLane::PrintingSystem},
        {"cash_report_pdf", cash_report_pdf},
    };
}

}  // namespace tarvel
