#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/receipts_state.hpp"
#include "domain/document_line.hpp"
#include "domain/money.hpp"
#include "domain/result.hpp"
#include "domain/sale.hpp"

namespace tarvel {

// Everything a sale receipt shows, gathered once so that laying it out reads nothing.
struct ReceiptData {
    std::string business_name;  // the five business texts are empty when the terminal has no business
    std::string business_tax_id;
    std::string business_address;
    std::string business_phone;
    std::string receipt_footer;
    std::string receipt_no;
    std::string date_text;  // local time of the sale
    std::string cashier_name;
    std::vector<SaleLine> lines;
    std::vector<SalePayment> payments;
    std::optional<std::string> customer_name;  // none without customer or when it no longer exists
    std::optional<std::string> void_reason;    // none while the sale stands
    Money gross = 0;
    Money discount_total = 0;
    Money tax_total = 0;
    Money total = 0;
    Money change_given = 0;
    bool show_taxes = false;
    bool copy = false;  // a reprint
};

// Reads the sale, the business, the cashier and the customer. A sale that does not exist answers
// "Esa venta ya no existe."; a missing business, cashier or customer only leaves its texts out.
Result<ReceiptData> load_receipt_data(const ReceiptsState& state, std::string_view sale_id, bool copy);

// The receipt rows for a paper of `width` columns.
DocumentLines format_receipt(const ReceiptData& data, std::size_t width);

// The receipt's PDF is named after its number, copy or not.
std::string receipt_pdf_file_name(const ReceiptData& data);

}  // namespace tarvel
