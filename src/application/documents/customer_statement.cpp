/*
 * Builds a customer's account statement. `load_statement_data` reads the customer, the business,
 * the newest entries up to `STATEMENT_ENTRY_LIMIT` with a local date for each, the time the
 * statement was made and the full balance. `format_statement` lays these out as rows of the given
 * width. `statement_pdf_file_name` derives the file name from the customer's name.
 */
#include "application/documents/customer_statement.hpp"

#include <algorithm>

#include "application/documents/document_rows.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {
namespace {

std::string_view lower_method_name(PaymentMethod method) {
    switch (method) {
        case PaymentMethod::Cash:
            return "efectivo";
        case PaymentMethod::Transfer:
            return "transferencia";
        case PaymentMethod::Card:
            return "tarjeta";
        case PaymentMethod::Credit:
            return "fiado";
    }
    // Reached only for a value outside the enum; it gives an empty name.
    return "";
}

std::string with_receipt(std::string label, const std::optional<std::string>& receipt_no) {
    // The receipt number, when present, follows the label after one space.
    if (receipt_no) label += " " + *receipt_no;
    return label;
}

std::string entry_label(const CreditEntry& entry) {
    switch (entry.kind) {
        case CreditEntryKind::Charge:
            return with_receipt("Fiado", entry.receipt_no);
        case CreditEntryKind::Payment:
            // A payment with no stored method reads "Abono ()".
            return "Abono (" + std::string(entry.method ? lower_method_name(*entry.method) : "") + ")";
        case CreditEntryKind::Void:
            return with_receipt("Anulación", entry.receipt_no);
    }
    return "";
}

}  // namespace

Result<StatementData> load_statement_data(const ReceiptsState& state, std::string_view customer_id) {
    const std::optional<Customer> customer = TRY(state.customers->get_customer(customer_id));
    if (!customer) return std::unexpected(AppError::validation("El cliente ya no existe."));

    StatementData data;
    data.customer_name = customer->name;
    data.customer_document = customer->document;
    if (const std::optional<Business> business = TRY(state.businesses->get_business())) {
        data.business_name = business->name;
        data.business_tax_id = business->tax_id;
    }
    // Each entry is moved into its listed row with its local date, kept in the order the
    // repository returns.
    for (CreditEntry& entry : TRY(state.customers->list_credit_entries(customer_id, STATEMENT_ENTRY_LIMIT))) {
        std::string date_text = state.formatter->format_local_datetime(entry.created_at);
        data.entries.push_back(StatementEntry{std::move(date_text), std::move(entry)});
    }
    data.generated_at_text = state.formatter->format_local_datetime(state.clock->now_ms());
    // Read on its own, so the balance covers every entry even when the list stops at the limit.
    data.balance = TRY(state.customers->customer_balance(customer_id));
    return data;
}

DocumentLines format_statement(const StatementData& data, std::size_t width) {
    DocumentRows rows(width);
    rows.wrapped_centred(to_upper(data.business_name), Bold::yes);
    if (!data.business_tax_id.empty()) rows.centred("NIT " + data.business_tax_id);
    rows.separator();
    rows.centred("ESTADO DE CUENTA", Bold::yes);
    rows.wrapped("Cliente: " + data.customer_name);
    if (data.customer_document) rows.plain("Documento: " + *data.customer_document);
    rows.plain(data.generated_at_text);
    rows.separator();
    // Without entries, the statement still shows the balance below this line.
    if (data.entries.empty()) rows.plain("Sin movimientos.");
    for (const StatementEntry& listed : data.entries) {
        rows.plain(listed.date_text);
        rows.columns("  " + entry_label(listed.entry), format_money(listed.entry.amount));
    }
    rows.separator();
    // A negative balance is money owed to the customer: -3.000 prints "SALDO A FAVOR" with 3.000.
    // A balance of zero prints "DEBE" with 0.
    const Money owed = data.balance < 0 ? -data.balance : data.balance;
    rows.columns(data.balance < 0 ? "SALDO A FAVOR" : "DEBE", format_money(owed), Bold::yes);
    rows.centred("Comprobante interno.");
    return rows.take();
}

std::string statement_pdf_file_name(const StatementData& data) {
    std::string name = to_lower(data.customer_name);
    // Only spaces are replaced: "ANA B" gives "estado-de-cuenta-ana-b.pdf".
    std::ranges::replace(name, ' ', '-');
    return "estado-de-cuenta-" + name + ".pdf";
}

}  // namespace tarvel
