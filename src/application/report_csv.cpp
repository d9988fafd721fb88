/*
 * Builds the two CSV exports of the reports page as comma-separated text. Each export checks the
 * period before any read, so a refused period reads nothing. It then writes a fixed header record,
 * one record per row the report repository returns, and the finished text. Money is written as
 * plain integers, not formatted. Product figures too large for 64 bits come back as the products
 * report's own refusal, through naming_the_report.
 */
#include "application/report_csv.hpp"

#include <map>

#include "application/documents/user_display_name.hpp"
#include "application/report_figures.hpp"
#include "application/report_period.hpp"
#include "domain/csv_writer.hpp"

namespace tarvel {

namespace {

constexpr char SEPARATOR = ',';

// Joins the payment labels in the sale's order with " + ", so a sale paid two ways reads "A + B".
// A sale with no methods gives an empty cell.
std::string method_words(const std::vector<PaymentMethod>& methods) {
    std::string words;
    for (const PaymentMethod method : methods) {
        if (!words.empty()) words += " + ";
        words += payment_method_label(method);
    }
    return words;
}

}  // namespace

Result<std::string> export_sales_csv(const ReportsState& state, EpochMillis from, EpochMillis to) {
    TRY_VOID(check_report_period(from, to));
    CsvWriter csv(SEPARATOR);
    csv.write_record({"Comprobante", "Fecha", "Cajero", "Cliente", "Total", "Impuestos", "Descuento",
                      "Medios de pago", "Estado"});
    // A cashier sells many sales of a period: one lookup per cashier for the whole export.
    std::map<std::int64_t, std::string> cashier_names;
    for (const SaleReportRow& sale : TRY(state.reports->sales_rows(from, to))) {
        // On a miss the name is looked up once and kept, and later sales by the same user reuse
        // it.
        auto cashier = cashier_names.find(sale.user_id);
        if (cashier == cashier_names.end()) {
            cashier =
                cashier_names.emplace(sale.user_id, user_display_name(*state.users, sale.user_id)).first;
        }
        csv.write_record({sale.receipt_no, state.formatter->format_local_datetime(sale.created_at),
                          cashier->second, sale.customer_name.value_or(""), std::to_string(sale.total),
                          std::to_string(sale.tax_total), std::to_string(sale.discount_total),
                          method_words(sale.methods), sale.voided ? "Anulada" : "Cobrada"});
    }
    return std::move(csv).finish();
}

Result<std::string> export_products_csv(const ReportsState& state, EpochMillis from, EpochMillis to) {
    TRY_VOID(check_report_period(from, to));
    CsvWriter csv(SEPARATOR);
    csv.write_record({"Producto", "Cantidad", "Total vendido", "Utilidad"});
    const auto products = TRY(naming_the_report(
        state.reports->sales_by_product(from, to, REPORT_CSV_PRODUCTS_LIMIT), PRODUCTS_REPORT_TOO_LARGE));
    for (const ProductSales& product : products) {
        csv.write_record({product.name, format_quantity(product.quantity_milli),
                          std::to_string(product.total), std::to_string(product.profit)});
    }
    return std::move(csv).finish();
}

}  // namespace tarvel
