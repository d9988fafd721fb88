/*
 * Tests the sale payment rules against one fixed total of 12'500. settle_payments either turns the
 * payment list into rows, a paid sum, change and an optional credit amount, or refuses with
 * exactly one validation message. check_credit_limit compares current debt plus new credit with an
 * optional limit, and format_receipt_number pads the sequence. Whole results and exact message
 * texts are compared, so wording and figure formatting are part of what the tests check.
 */
#include "domain/sale_payments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/sale_receipt_number.hpp"

namespace tarvel {
namespace {

// Builds a PaymentInput in its declared field order (reference, amount, method), with no reference
// unless one is given.
PaymentInput pay(PaymentMethod method, Money amount, std::optional<std::string> reference = std::nullopt) {
    return PaymentInput{std::move(reference), amount, method};
}

constexpr auto Cash = PaymentMethod::Cash;
constexpr auto Transfer = PaymentMethod::Transfer;
constexpr auto Card = PaymentMethod::Card;
constexpr auto Credit = PaymentMethod::Credit;

TEST(SettlePayments, works_out_rows_change_and_paid_or_refuses_with_the_first_rule_broken) {
    struct Case {
        std::string_view name;
        std::vector<PaymentInput> payments;
        // Either the settled figures...
        std::vector<SalePayment> rows;
        // Paid is the sum handed over, not the total. In "transfer then cash" the transfer covers
        // 5'000 and leaves 7'500. The cash of 10'000 then covers 7'500 and gives 2'500 change, so
        // paid is 15'000.
        Money paid = 0;
        Money change = 0;
        // Set only when a credit payment is present, to its amount: 10'000 in "credit and cash".
        std::optional<Money> credit;
        // ...or the refusal.
        std::string refusal;
    };
    // Sixty characters is the accepted reference length. The same text plus one letter is refused,
    // while surrounding blanks, including a no-break space, are trimmed before the length counts.
    const std::string sixty(60, 'x');
    // Each row gives the method, the part of the total it covers, the amount handed over, the
    // change and the reference. Only cash gives change. Non-cash payments may not exceed the
    // total, and cash is refused once non-cash already covers it. A blank-only reference becomes
    // none.
    const std::vector<Case> cases = {
        {"card covering the total", {pay(Card, 12'500)}, {{Card, 12'500, 12'500, 0, std::nullopt}}, 12'500, 0},
        {"cash with change",
         {pay(Cash, 20'000)},
         {{Cash, 12'500, 20'000, 7'500, std::nullopt}},
         20'000,
         7'500},
        {"transfer then cash",
         {pay(Transfer, 5'000, "T-1"), pay(Cash, 10'000)},
         {{Transfer, 5'000, 5'000, 0, "T-1"}, {Cash, 7'500, 10'000, 2'500, std::nullopt}},
         15'000,
         2'500},
        {"two cards", {pay(Card, 6'000), pay(Card, 6'500)}, {{Card, 6'000, 6'000, 0, {}}, {Card, 6'500, 6'500, 0, {}}},
         12'500, 0},
        {"credit and cash",
         {pay(Credit, 10'000), pay(Cash, 2'500)},
         {{Credit, 10'000, 10'000, 0, {}}, {Cash, 2'500, 2'500, 0, {}}},
         12'500,
         0,
         10'000},
        {"references trimmed, blanks dropped",
         {pay(Card, 12'000, "  " + sixty + "\u00a0"), pay(Transfer, 500, "   ")},
         {{Card, 12'000, 12'000, 0, sixty}, {Transfer, 500, 500, 0, std::nullopt}},
         12'500,
         0},
        {"no payment", {}, {}, 0, 0, {}, "Elige cómo paga el cliente."},
        {"amount 0", {pay(Cash, 0)}, {}, 0, 0, {}, "El monto de un pago no es válido."},
        {"amount too big", {pay(Card, 1'000'000'000)}, {}, 0, 0, {}, "El monto de un pago no es válido."},
        {"reference of 61", {pay(Card, 12'500, sixty + "y")}, {}, 0, 0, {},
         "La referencia no puede pasar de 60 caracteres."},
        {"two cash", {pay(Cash, 1), pay(Cash, 20'000)}, {}, 0, 0, {}, "Junta el efectivo en un solo pago."},
        {"two credit", {pay(Credit, 1), pay(Credit, 2)}, {}, 0, 0, {}, "Junta el fiado en un solo pago."},
        {"card above the total", {pay(Card, 13'000)}, {}, 0, 0, {},
         "Transferencia, tarjeta y fiado no pueden superar el total."},
        {"cash where none is due", {pay(Card, 12'500), pay(Cash, 1'000)}, {}, 0, 0, {},
         "El total ya está cubierto sin efectivo."},
        {"cash short", {pay(Cash, 10'000)}, {}, 0, 0, {}, "El pago no cubre el total: faltan $2.500."},
        {"transfer short", {pay(Transfer, 10'000)}, {}, 0, 0, {}, "El pago no cubre el total: faltan $2.500."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same total is used for every case, so all expected figures are relative to 12'500.
        const auto settled = settle_payments(12'500, c.payments);
        // A non-empty refusal means the call must fail with that exact validation text; the
        // settled fields of such a case are ignored.
        if (!c.refusal.empty()) {
            ASSERT_FALSE(settled);
            EXPECT_EQ(settled.error(), AppError::validation(c.refusal));
            continue;
        }
        ASSERT_TRUE(settled) << settled.error().debug_string();
        EXPECT_EQ(*settled, (SettledPayments{c.rows, c.paid, c.change, c.credit}));
    }
}

TEST(CheckCreditLimit, allows_reaching_the_limit_and_refuses_passing_it_with_the_figures) {
    // The limit is inclusive: 45'000 owed plus 5'000 reaches 50'000 exactly and passes. A missing
    // limit allows any amount.
    EXPECT_TRUE(check_credit_limit("Ana", 50'000, 45'000, 5'000));
    EXPECT_TRUE(check_credit_limit("Ana", std::nullopt, 900'000'000, 999'999'999));
    // One unit over the limit is refused, and the message shows limit, debt and request with dot
    // thousands separators.
    EXPECT_EQ(check_credit_limit("Ana", 50'000, 45'000, 5'001).error(),
              AppError::validation(
                  "Con este fiado «Ana» pasaría su cupo de $50.000: hoy debe $45.000 y quiere fiar $5.001."));
    // Money in favour shows as a negative debt.
    EXPECT_EQ(check_credit_limit("Ana", 0, -1'000, 1'001).error(),
              AppError::validation("Con este fiado «Ana» pasaría su cupo de $0: hoy debe -$1.000 y quiere fiar $1.001."));
}

// Numbers are padded with zeros to six digits after the prefix and a dash. A seventh digit widens
// the text rather than being cut.
TEST(FormatReceiptNumber, pads_to_six_digits_and_never_cuts) {
    EXPECT_EQ(format_receipt_number("A", 1), "A-000001");
    EXPECT_EQ(format_receipt_number("B2", 42), "B2-000042");
    EXPECT_EQ(format_receipt_number("A", 999'999), "A-999999");
    EXPECT_EQ(format_receipt_number("A", 1'000'000), "A-1000000");
}

}  // namespace
}  // namespace tarvel
