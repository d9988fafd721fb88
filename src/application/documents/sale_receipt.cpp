/*
 * Gathers a sale and its related records into ReceiptData, then lays that data out as receipt rows
 * through DocumentRows. load_receipt_data does every read, so format_receipt only arranges what it
 * is given. The order is fixed: banners, business header, receipt identity, lines, totals,
 * payments and footer.
 */
#include "application/documents/sale_receipt.hpp"

#include "application/documents/document_rows.hpp"
#include "domain/document_layout.hpp"
#include "domain/payment_method.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {
namespace {

std::string unit_suffix(Unit unit) {
    // Lines in und print no unit after the price; any other unit is appended after a blank.
    if (unit == Unit::und) return "";
    return " " + std::string(unit_text(unit));
}

}  // namespace

Result<ReceiptData> load_receipt_data(const ReceiptsState& state, std::string_view sale_id, bool copy) {
    // A read failure is returned as it is; only a sale that reads as absent gets the Spanish
    // message.
    std::optional<Sale> found = TRY(state.sales->get_sale(sale_id));
    if (!found) return std::unexpected(AppError::validation("Esa venta ya no existe."));
    Sale& sale = *found;

    ReceiptData data;
    // Without a business the texts stay empty and show_taxes stays false, so no tax row prints.
    if (const std::optional<Business> business = TRY(state.businesses->get_business())) {
        data.business_name = business->name;
        data.business_tax_id = business->tax_id;
        data.business_address = business->address;
        data.business_phone = business->phone;
        data.receipt_footer = business->receipt_footer;
        data.show_taxes = business->tax_enabled;
    }

    // Unlike the reports, the receipt is not produced when the cashier cannot be read.
    const std::optional<User> cashier = TRY(state.users->find_user_by_id(sale.user_id));
    data.cashier_name = cashier ? cashier->display_name : "Usuario " + std::to_string(sale.user_id);

    if (sale.customer_id) {
        // A read error here also fails the receipt; a customer that no longer exists only drops
        // the Cliente row.
        if (const std::optional<Customer> customer = TRY(state.customers->get_customer(*sale.customer_id))) {
            data.customer_name = customer->name;
        }
    }

    data.date_text = state.formatter->format_local_datetime(sale.created_at);
    // The sale is a local copy, so its strings and vectors are moved rather than copied.
    data.receipt_no = std::move(sale.receipt_no);
    data.lines = std::move(sale.lines);
    data.payments = std::move(sale.payments);
    if (sale.voided) data.void_reason = std::move(sale.voided->reason);
    data.gross = sale.gross;
    data.discount_total = sale.discount_total;
    data.tax_total = sale.tax_total;
    data.total = sale.total;
    data.change_given = sale.change_given;
    data.copy = copy;
    return data;
}

DocumentLines format_receipt(const ReceiptData& data, std::size_t width) {
    DocumentRows rows(width);
    if (data.copy) rows.centred("*** COPIA ***", Bold::yes);
    // A voided sale prints its banner and reason above the business header, after any copy banner.
    if (data.void_reason) {
        rows.centred("*** VENTA ANULADA ***", Bold::yes);
        rows.wrapped("Motivo: " + *data.void_reason);
    }
    rows.wrapped_centred(to_upper(data.business_name), Bold::yes);
    if (!data.business_tax_id.empty()) rows.wrapped_centred("NIT " + data.business_tax_id);
    if (!data.business_address.empty()) rows.wrapped_centred(data.business_address);
    if (!data.business_phone.empty()) rows.wrapped_centred("Tel. " + data.business_phone);
    rows.separator();
    rows.wrapped_centred("Comprobante interno. No es factura electrónica.");
    rows.centred(data.receipt_no, Bold::yes);
    rows.plain(data.date_text);
    rows.plain("Atendió: " + data.cashier_name);
    if (data.customer_name) rows.wrapped("Cliente: " + *data.customer_name);
    rows.separator();

    for (const SaleLine& line : data.lines) {
        rows.wrapped(line.name);
        rows.columns("  " + format_quantity(line.quantity_milli) + " x " + format_money(line.unit_price) +
                         unit_suffix(line.unit),
                     format_money(line.gross));
        if (line.discount > 0) rows.columns("  Descuento", "-" + format_money(line.discount));
    }
    rows.separator();

    // Subtotal and discounts appear only when something was discounted; otherwise TOTAL stands
    // alone.
    if (data.discount_total > 0) {
        rows.columns("Subtotal", format_money(data.gross));
        rows.columns("Descuentos", "-" + format_money(data.discount_total));
    }
    rows.columns("TOTAL", format_money(data.total), Bold::yes);
    if (data.show_taxes && data.tax_total > 0)
        rows.columns("Incluye impuestos", format_money(data.tax_total));
    rows.separator();

    for (const SalePayment& payment : data.payments) {
        std::string label(payment_method_label(payment.method));
        if (payment.reference) label += " (" + *payment.reference + ")";
        // Cash shows what was tendered rather than the amount applied, with the change on its own
        // row below.
        const Money shown = payment.method == PaymentMethod::Cash ? payment.tendered : payment.amount;
        rows.columns(label, format_money(shown));
    }
    if (data.change_given > 0) rows.columns("Cambio", format_money(data.change_given), Bold::yes);

    // A footer of only white space prints neither text nor the separator before it.
    const std::string footer = trim_white_space(data.receipt_footer);
    if (!footer.empty()) {
        rows.separator();
        rows.wrapped_centred(footer);
    }
    return rows.take();
}

std::string receipt_pdf_file_name(const ReceiptData& data) {
    return data.receipt_no + ".pdf";
}

}  // namespace tarvel
