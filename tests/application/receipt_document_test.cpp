/*
 * Checks the sale receipt in two ways: its printed rows and the loading of its data from the
 * store. Helper functions build four ReceiptData samples, covering a discounted sale, a credit
 * sale, a reprint and a voided sale. format_receipt turns each sample into DocumentLines, which
 * are compared with golden text files at 32 and 48 columns, and one test checks the banner rows
 * directly. The ReceiptLoading fixture records sales in a test store under the Bogotá time zone,
 * then checks which fields load_receipt_data fills, leaves empty or falls back on, and which
 * repository errors it passes on unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/documents/sale_receipt.hpp"
#include "support/golden_rows.hpp"
#include "support/receipts_test_store.hpp"

namespace tarvel {
namespace {

using testing::expect_golden_rows;

// Builds a SaleLine whose total is always gross minus discount, e.g. 30000 gross with a 3000
// discount gives 27000; quantities are in thousandths, so 2000 is two units and 1500 is 1.5 kg.
SaleLine line(std::string name, Unit unit, QuantityMilli quantity, Money unit_price, Money gross,
              Money discount) {
    SaleLine sale_line;
    sale_line.name = std::move(name);
    sale_line.unit = unit;
    sale_line.quantity_milli = quantity;
    sale_line.unit_price = unit_price;
    sale_line.gross = gross;
    sale_line.discount = discount;
    sale_line.total = gross - discount;
    return sale_line;
}

// Fills the business header fields of the given data and returns it; the footer carries leading
// and trailing blanks and a line break, so the golden files pin down how such a footer is printed.
ReceiptData with_business(ReceiptData data) {
    data.business_name = "tienda doña rosa";
    data.business_tax_id = "900123456-7";
    data.business_address = "Calle 10 # 5-23, Barrio Centro, Bogotá";
    data.business_phone = "601 555 1234";
    data.receipt_footer = "  ¡Gracias por su compra!\nVuelva pronto.  ";
    return data;
}

// Two lines (one sold by weight), a line discount, taxes shown, a card payment with reference and cash
// with change.
ReceiptData discount_sale() {
    ReceiptData data = with_business({});
    data.receipt_no = "A-000123";
    data.date_text = "05/03/2025 14:30";
    data.cashier_name = "Marta Gómez";
    data.lines = {line("Café molido de altura tostión media 500 g", Unit::und, 2000, 15000, 30000, 3000),
                  line("Queso campesino", Unit::kg, 1500, 8000, 12000, 0)};
    // The card covers 20000 and the cash 19000 of the 39000 total; 20000 handed over in cash
    // leaves the 1000 that change_given repeats, and gross 42000 is 30000 plus 12000 before the
    // 3000 discount.
    data.payments = {SalePayment{PaymentMethod::Card, 20000, 20000, 0, "1234"},
                     SalePayment{PaymentMethod::Cash, 19000, 20000, 1000, std::nullopt}};
    data.gross = 42000;
    data.discount_total = 3000;
    data.tax_total = 4882;
    data.total = 39000;
    data.change_given = 1000;
    data.show_taxes = true;
    return data;
}

// On the customer's account; no business name but a tax id, taxes on with no tax, a blank footer.
ReceiptData credit_sale() {
    // Built without with_business, so the business name stays empty while the tax id is set.
    ReceiptData data;
    data.business_tax_id = "900123456-7";
    data.receipt_footer = " \n\t ";
    data.receipt_no = "A-000124";
    data.date_text = "05/03/2025 15:02";
    data.cashier_name = "Marta Gómez";
    data.customer_name = "María José Pérez Rodríguez de la Torre";
    data.lines = {line("Arroz Diana 500 g", Unit::und, 3000, 4500, 13500, 0)};
    data.payments = {SalePayment{PaymentMethod::Credit, 13500, 13500, 0, std::nullopt}};
    data.gross = 13500;
    data.total = 13500;
    data.show_taxes = true;
    return data;
}

// A reprint of a plain cash sale whose cashier is gone from the local users.
ReceiptData copy_of_cash_sale() {
    ReceiptData data = with_business({});
    data.receipt_no = "A-000125";
    data.date_text = "05/03/2025 16:45";
    // "Usuario 7" is the fallback name the loader gives a user id it cannot find, as
    // MissingBusinessCashierAndCustomerLeaveTheirTextsOut shows.
    data.cashier_name = "Usuario 7";
    data.lines = {line("Pan tajado", Unit::und, 1000, 15000, 15000, 0)};
    data.payments = {SalePayment{PaymentMethod::Cash, 15000, 20000, 5000, std::nullopt}};
    data.gross = 15000;
    data.total = 15000;
    data.change_given = 5000;
    data.copy = true;
    return data;
}

ReceiptData voided_sale() {
    ReceiptData data = with_business({});
    data.receipt_no = "A-000126";
    data.date_text = "05/03/2025 17:10";
    data.cashier_name = "Marta Gómez";
    // Long enough to wrap at 32 columns, which the banner test below relies on.
    data.void_reason = "El cliente devolvió el producto porque estaba vencido";
    data.lines = {line("Leche entera 1 l", Unit::und, 2000, 4200, 8400, 0)};
    data.payments = {SalePayment{PaymentMethod::Transfer, 8400, 8400, 0, "Nequi 3001234567"}};
    data.gross = 8400;
    data.total = 8400;
    return data;
}

TEST(ReceiptDocument, MatchesTheGoldenReceiptsAtBothWidths) {
    struct Case {
        std::string_view name;
        ReceiptData data;
    };
    const Case cases[] = {
        {"receipt_discount", discount_sale()},
        {"receipt_credit", credit_sale()},
        {"receipt_copy", copy_of_cash_sale()},
        {"receipt_voided", voided_sale()},
    };
    for (const auto& c : cases) {
        for (const std::size_t width : {32, 48}) {
            // Golden file names join the case name and the width, e.g. receipt_credit_48.txt.
            expect_golden_rows(format_receipt(c.data, width),
                               std::string(c.name) + "_" + std::to_string(width) + ".txt");
        }
    }
}

TEST(ReceiptDocument, ReprintOfAVoidedSaleStartsWithBothBannersCopyFirst) {
    ReceiptData data = voided_sale();
    data.copy = true;
    const DocumentLines rows = format_receipt(data, 32);
    ASSERT_GE(rows.size(), 4u);
    // Banners are centred with the odd column dropped: (32 − 13) / 2 leaves 9 spaces before "***
    // COPIA ***", and (32 − 21) / 2 leaves 5 before the void banner; only the banner rows carry
    // the true flag.
    EXPECT_EQ(rows[0], (DocumentLine{std::string(9, ' ') + "*** COPIA ***", true}));
    EXPECT_EQ(rows[1], (DocumentLine{std::string(5, ' ') + "*** VENTA ANULADA ***", true}));
    // The reason wraps at word boundaries: "Motivo: El cliente devolvió el" is 30 characters, and
    // adding " producto" would pass 32.
    EXPECT_EQ(rows[2], (DocumentLine{"Motivo: El cliente devolvió el", false}));
    EXPECT_EQ(rows[3], (DocumentLine{"producto porque estaba vencido", false}));
}

class ReceiptLoading : public ::testing::Test {
  protected:
    // Holds the Bogotá zone for the fixture's lifetime, so date texts come out in that local time.
    testing::ScopedTimeZone zone{testing::BOGOTA};
    testing::ReceiptsTestStore receipts;
};

TEST_F(ReceiptLoading, GathersTheSaleBusinessCashierAndCustomerInLocalTime) {
    receipts.store.business->set_business(
        Business{"biz-1", "Tienda", "900", "Calle 1", "601", "Gracias", true, true});
    receipts.add_user(7, "Marta Gómez");
    receipts.store.add_customer("c-1", "Ana Ruiz", std::nullopt);
    receipts.store.open_session();
    NewSale sale;
    sale.user_id = 7;
    sale.customer_id = "c-1";
    sale.gross = 13500;
    sale.total = 13500;
    sale.paid = 13500;
    sale.created_at = testing::SALE_TIME;
    sale.lines = {line("Arroz", Unit::und, 3000, 4500, 13500, 0)};
    sale.lines[0].line_no = 1;
    sale.lines[0].product_id = "p-1";
    sale.payments = {SalePayment{PaymentMethod::Credit, 13500, 13500, 0, std::nullopt}};
    // Being the first sale recorded in the store, it gets receipt number A-000001, and SALE_TIME
    // shows as 14:30 local.
    const std::string id = receipts.record_sale(sale);

    // The third argument asks for a reprint, which shows up as data->copy being true.
    const auto data = load_receipt_data(*receipts.state, id, true);
    ASSERT_TRUE(data) << data.error().debug_string();
    EXPECT_EQ(data->business_name, "Tienda");
    EXPECT_EQ(data->receipt_footer, "Gracias");
    EXPECT_TRUE(data->show_taxes);
    EXPECT_EQ(data->receipt_no, "A-000001");
    EXPECT_EQ(data->date_text, "05/03/2025 14:30");
    EXPECT_EQ(data->cashier_name, "Marta Gómez");
    EXPECT_EQ(data->customer_name, "Ana Ruiz");
    EXPECT_EQ(data->void_reason, std::nullopt);
    EXPECT_EQ(data->lines.size(), 1u);
    EXPECT_EQ(data->payments, sale.payments);
    EXPECT_EQ(data->total, 13500);
    EXPECT_TRUE(data->copy);

    // A void recorded after the sale makes its reason appear on a later load.
    const auto voided = receipts.store.sales->record_sale_void(testing::SaleTestStore::TERMINAL, id, 1,
                                                               "Error de digitación", testing::SALE_TIME + 1);
    ASSERT_TRUE(voided) << voided.error().debug_string();
    EXPECT_EQ(load_receipt_data(*receipts.state, id, false)->void_reason, "Error de digitación");
}

TEST_F(ReceiptLoading, MissingBusinessCashierAndCustomerLeaveTheirTextsOut) {
    receipts.store.open_session();
    // User 7 was never added and no business row exists, so the loader has to fall back for the
    // cashier and leave the business texts empty; 20000 tendered on 15000 gives the 5000 change.
    const std::string id = receipts.record_cash_sale(7, 15000, 20000);
    const auto data = load_receipt_data(*receipts.state, id, false);
    ASSERT_TRUE(data) << data.error().debug_string();
    EXPECT_EQ(data->business_name, "");
    EXPECT_EQ(data->business_tax_id, "");
    EXPECT_FALSE(data->show_taxes);
    EXPECT_EQ(data->cashier_name, "Usuario 7");
    EXPECT_EQ(data->customer_name, std::nullopt);
    EXPECT_EQ(data->change_given, 5000);
}

TEST_F(ReceiptLoading, RefusesAMissingSaleAndPassesRepositoryErrorsOn) {
    receipts.store.open_session();
    const std::string id = receipts.record_cash_sale(7, 15000, 20000);
    // An id with a leading blank finds nothing, so the loader matches ids exactly and does not
    // trim them.
    EXPECT_EQ(load_receipt_data(*receipts.state, " " + id, false).error(),
              AppError::validation("Esa venta ya no existe."));

    // The receipt names its cashier: a directory that cannot be read stops it, unlike the reports.
    receipts.users->fail_with(AppError::internal("usuarios"));
    EXPECT_EQ(load_receipt_data(*receipts.state, id, false).error(), AppError::internal("usuarios"));
    receipts.users->fail_with(std::nullopt);
    // The user failure is cleared first, so only the business repository's error can come out.
    receipts.store.business->fail_with(AppError::internal("negocio"));
    EXPECT_EQ(load_receipt_data(*receipts.state, id, false).error(), AppError::internal("negocio"));
}

}  // namespace
}  // namespace tarvel
