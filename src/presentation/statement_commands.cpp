/*
 * Builds a customer's account statement in three ways: as a preview for the page, as a print job
 * and as a PDF file. Each command reads the "auth" and "receipts" states and the "customerId" text
 * first, then returns a body that requires GrantCredit. The body loads the statement data and the
 * terminal settings and formats the statement at the column width of the configured paper. Only
 * printing leaves a trace: it runs on the printing lane and records an audit entry once the
 * printer call has succeeded.
 */
#include "presentation/statement_commands.hpp"

#include "application/auth_service.hpp"
#include "application/documents/customer_statement.hpp"
#include "application/documents/pdf_renderer.hpp"
#include "application/documents/print_document.hpp"
#include "domain/document_layout.hpp"
#include "presentation/document_dto.hpp"

namespace tarvel {

namespace {

// Every statement prints under the same job name, whoever the customer.
constexpr std::string_view kJobName = "Estado de cuenta";

// Preview and PDF read the settings before the customer, print reads the customer first: the order
// decides which error answers when both fail.

Read<CommandBody> statement_preview(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto receipts = TRY(call.state<ReceiptsState>("receipts"));
    // The id is taken before the body, so a missing "customerId" fails before any permission
    // check.
    std::string customer_id = TRY(call.text("customerId"));
    return CommandBody([=]() -> Result<Json> {
        TRY(auth->require_permission(Permission::GrantCredit));
        const TerminalSettings settings = TRY(receipts->settings->get_terminal_settings());
        const StatementData data = TRY(load_statement_data(*receipts, customer_id));
        // The same column count goes to the formatter and to the preview DTO, so the preview is
        // laid out as it would print.
        const std::size_t columns = paper_columns(settings.paper);
        return document_preview_to_dto(settings.paper, columns, format_statement(data, columns));
    });
}

Read<CommandBody> statement_print(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto receipts = TRY(call.state<ReceiptsState>("receipts"));
    std::string customer_id = TRY(call.text("customerId"));
    return CommandBody([=]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::GrantCredit));
        const StatementData data = TRY(load_statement_data(*receipts, customer_id));
        const TerminalSettings settings = TRY(receipts->settings->get_terminal_settings());
        const DocumentLines rows = format_statement(data, paper_columns(settings.paper));
        // A failed print returns here, before the audit entry, so the audit lists only statements
        // the printer call accepted.
        TRY_VOID(print_document(*receipts->printer, settings, rows, kJobName));
        // The entry is recorded under the printing user, with the customer id as its subject and
        // the customer's name as its detail.
        receipts->audit->record_audit(user.id, "statement.printed", "customer", customer_id,
                                      data.customer_name);
        // A successful print answers with null; the page gets no document back.
        return Json(nullptr);
    });
}

Read<CommandBody> statement_pdf(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto receipts = TRY(call.state<ReceiptsState>("receipts"));
    std::string customer_id = TRY(call.text("customerId"));
    return CommandBody([=]() -> Result<Json> {
        TRY(auth->require_permission(Permission::GrantCredit));
        const TerminalSettings settings = TRY(receipts->settings->get_terminal_settings());
        const StatementData data = TRY(load_statement_data(*receipts, customer_id));
        const DocumentLines rows = format_statement(data, paper_columns(settings.paper));
        // The PDF takes the paper width in millimetres, while the rows were formatted by column
        // count; its file name is derived from the statement data.
        return pdf_file_to_dto(statement_pdf_file_name(data),
                               render_pdf(rows, paper_width_mm(settings.paper)));
    });
}

}  // namespace

// Only printing is given a lane; preview and PDF run without one.
CommandList statement_commands() {
    return {
        {"statement_preview", statement_preview},
        {"statement_print", statement_print, CommandLane::PrintingSystem},
        {"statement_pdf", statement_pdf},
    };
}

}  // namespace tarvel
