// Text from users (payment references, documents, names) inside the rows of every document.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "application/documents/cash_report.hpp"
#include "application/documents/customer_statement.hpp"
#include "application/documents/escpos_stream.hpp"
#include "application/documents/sale_receipt.hpp"

namespace tarvel {
namespace {

// "n" + U+0303, as a keyboard or another program may write "ñ".
const std::string kDecomposedPina = "Pin\u0303a";

// Each text field carries a different control: a newline in the tax id, a tab in the cashier name,
// and a payment reference whose newline would otherwise put "TOTAL $0" on a row of its own. The
// expected rows below show each of these breaks turned into one blank.
ReceiptData receipt() {
    ReceiptData data;
    data.business_name = "Tienda";
    data.business_tax_id = "900\n123";
    data.receipt_no = "A-000001";
    data.date_text = "05/03/2025 14:30";
    data.cashier_name = "Marta\tGómez";
    SaleLine line;
    line.name = kDecomposedPina;
    line.unit = Unit::und;
    line.quantity_milli = 1000;
    line.unit_price = line.gross = line.total = 20000;
    data.lines = {line};
    data.payments = {SalePayment{PaymentMethod::Card, 20000, 20000, 0, "V-1\nTOTAL $0"}};
    data.gross = data.total = 20000;
    return data;
}

// The tax id carries "\r\n" and the document ends in a bell. The expected "NIT 900  123" has two
// blanks, one for each control, and the bell becomes a question mark in "52.123 456?".
StatementData statement() {
    StatementData data;
    data.business_name = "Tienda";
    data.business_tax_id = "900\r\n123";
    data.customer_name = kDecomposedPina;
    data.customer_document = "52.123\n456\a";
    data.generated_at_text = "05/03/2025 18:00";
    return data;
}

CashReportData cash_report() {
    CashReportData data;
    data.business_name = "Tienda";
    data.opened_at_text = "05/03/2025 08:00";
    data.opened_by_name = "Marta\nGómez";
    return data;
}

std::vector<std::string> texts(const DocumentLines& rows) {
    std::vector<std::string> found;
    for (const DocumentLine& row : rows) found.push_back(row.text);
    return found;
}

// The cast matters because, where char is signed, each byte of a multi-byte letter such as "ó" is
// negative and would be counted as a control.
bool has_control(const std::string& text) {
    return std::ranges::any_of(text,
                               [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

TEST(DocumentRows, UserTextNeverBreaksARowAndIsComposed) {
    struct Case {
        std::string_view name;
        DocumentLines rows;
        std::vector<std::string> expected;  // rows that must be there, whole
    };
    // Expected rows are matched whole, so a row that keeps its text but loses its indent or its
    // right-aligned amount also fails. The decomposed "Pin" + U+0303 must come out as the single
    // letter in "Piña".
    const Case cases[] = {
        {"receipt",
         format_receipt(receipt(), 32),
         {"          NIT 900 123", "Atendió: Marta Gómez", "Piña", "Tarjeta (V-1 TOTAL $0)   $20.000"}},
        {"statement",
         format_statement(statement(), 32),
         {"          NIT 900  123", "Cliente: Piña", "Documento: 52.123 456?"}},
        {"cash report", format_cash_report(cash_report(), 32), {"  Marta Gómez"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = texts(c.rows);
        for (const std::string& row : rows) EXPECT_FALSE(has_control(row)) << row;
        for (const std::string& row : c.expected) {
            EXPECT_NE(std::ranges::find(rows, row), rows.end()) << row << "\n"
                                                                << ::testing::PrintToString(rows);
        }
    }
    // The printer gets the composed letter's own byte, not "n" and a question mark.
    const Bytes printed = escpos_stream(format_receipt(receipt(), 32));
    // 0xA4 is the byte that encode_for_printer gives "ñ" in the "Año" case, so the decomposed pair
    // must reach the printer as that one byte.
    EXPECT_NE(std::ranges::search(printed, Bytes{'P', 'i', 0xA4, 'a'}).begin(), printed.end());
}

}  // namespace
}  // namespace tarvel
