/*
 * Registers the receipt commands. Each handler takes the auth and receipts states and its
 * arguments from the call first, so those errors answer before any work. It then returns a body
 * that checks the permission and does the work when run. Preview, print and PDF all format the
 * same receipt for the column count of the configured paper. Print also sends the receipt to the
 * printer and records an audit entry. The printer list needs the settings permission rather than
 * the sell permission.
 */
#include "presentation/receipt_commands.hpp"

#include "application/auth_service.hpp"
#include "application/documents/pdf_renderer.hpp"
#include "application/documents/print_document.hpp"
#include "application/documents/sale_receipt.hpp"
#include "domain/document_layout.hpp"
#include "presentation/document_dto.hpp"

namespace tarvel {

namespace {

// Preview and PDF read the settings before the sale, print reads the sale first: the order decides
// which error answers when both fail.

Read<CommandBody> receipt_preview(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto receipts = TRY(call.state<ReceiptsState>("receipts"));
    // The arguments are read outside the body, so a bad saleId or copy answers before the
    // permission is ever checked.
    std::string sale_id = TRY(call.text("saleId"));
    const bool copy = TRY(call.boolean("copy"));
    // The body captures by copy, so it holds its own sale id and state handles when it runs later.
    return CommandBody([=]() -> Result<Json> {
        TRY(auth->require_permission(Permission::Sell));
        const TerminalSettings settings = TRY(receipts->settings->get_terminal_settings());
        const ReceiptData data = TRY(load_receipt_data(*receipts, sale_id, copy));
        // The column count comes from the paper size; it is both reported in the preview and used
        // to lay out the receipt.
        const std::size_t columns = paper_columns(settings.paper);
        return document_preview_to_dto(settings.paper, columns, format_receipt(data, columns));
    });
}

Read<CommandBody> receipt_print(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto receipts = TRY(call.state<ReceiptsState>("receipts"));
    std::string sale_id = TRY(call.text("saleId"));
    const bool copy = TRY(call.boolean("copy"));
    return CommandBody([=]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::Sell));
        const ReceiptData data = TRY(load_receipt_data(*receipts, sale_id, copy));
        const TerminalSettings settings = TRY(receipts->settings->get_terminal_settings());
        const DocumentLines rows = format_receipt(data, paper_columns(settings.paper));
        TRY_VOID(print_document(*receipts->printer, settings, rows, data.receipt_no));
        // The audit entry is written only after printing succeeded, and a copy is logged as a
        // reprint instead of a print.
        receipts->audit->record_audit(user.id, copy ? "receipt.reprinted" : "receipt.printed", "sale",
                                      sale_id, data.receipt_no);
        // Printing answers null, so the page gets no document back.
        return Json(nullptr);
    });
}

Read<CommandBody> receipt_pdf(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto receipts = TRY(call.state<ReceiptsState>("receipts"));
    std::string sale_id = TRY(call.text("saleId"));
    const bool copy = TRY(call.boolean("copy"));
    return CommandBody([=]() -> Result<Json> {
        TRY(auth->require_permission(Permission::Sell));
        const TerminalSettings settings = TRY(receipts->settings->get_terminal_settings());
        const ReceiptData data = TRY(load_receipt_data(*receipts, sale_id, copy));
        const DocumentLines rows = format_receipt(data, paper_columns(settings.paper));
        // The PDF page width follows the paper size in millimetres, so the PDF matches what would
        // be printed.
        return pdf_file_to_dto(receipt_pdf_file_name(data), render_pdf(rows, paper_width_mm(settings.paper)));
    });
}

Read<CommandBody> receipt_printers(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto receipts = TRY(call.state<ReceiptsState>("receipts"));
    return CommandBody([=]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ManageSettings));
        return Json(TRY(receipts->printer->list_printers()));
    });
}

}  // namespace

CommandList receipt_commands() {
    return {
        {"receipt_preview", receipt_preview},
        {"receipt_print", receipt_print, CommandLane::PrintingSystem},
        {"receipt_pdf", receipt_pdf},
        {"receipt_printers", receipt_printers, CommandLane::PrintingSystem},
    };
}

}  // namespace tarvel
