/*
 * Checks the cash-session report in three parts. format_cash_report turns CashReportData into rows
 * that are compared with golden files at two paper widths, and cash_report_pdf_file_name names the
 * PDF. load_cash_report_data gathers a session from the receipts store, subject to role and opener
 * rules. Data built by hand feeds the formatter, while the loading fixture records sales,
 * movements and closings in a test store under a fixed local time zone and reads them back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/documents/cash_report.hpp"
#include "support/golden_rows.hpp"
#include "support/receipts_test_store.hpp"

namespace tarvel {
namespace {

using testing::expect_golden_rows;

// Only kind, amount and reason are set; every other CashMovement field keeps its default.
CashMovement movement(CashMovementKind kind, Money amount, std::string reason) {
    CashMovement moved;
    moved.kind = kind;
    moved.amount = amount;
    moved.reason = std::move(reason);
    return moved;
}

// One sale in cash and an expense while the drawer is still open.
CashReportData open_session() {
    CashReportData data;
    data.business_name = "tienda doña rosa";
    data.opened_at_text = "05/03/2025 08:00";
    data.opened_by_name = "Marta Gómez";
    data.movements = {movement(CashMovementKind::out, 20000, "Retiro para pago de proveedor")};
    // With no closing set, the formatter treats the drawer as still open, and the one withdrawal
    // matches cash_out.
    data.summary =
        CashSummary{.opening_float = 100000, .sales_count = 1, .cash_sales = 15000, .cash_out = 20000};
    return data;
}

// Every kind of figure, movement and closing line, counted short, closed by a user that is gone.
CashReportData closed_session() {
    CashReportData data;
    data.business_name = "tienda doña rosa";
    data.opened_at_text = "05/03/2025 08:00";
    data.opened_by_name = "Marta Gómez";
    data.movements = {
        movement(CashMovementKind::in, 50000, "Cambio traído del banco"),
        movement(CashMovementKind::out, 20000, "Retiro para pago de proveedor"),
        movement(CashMovementKind::void_refund, 15000,
                 "Anulación A-000130: producto vencido devuelto por el cliente"),
    };
    data.summary = CashSummary{.opening_float = 100000,
                               .sales_count = 12,
                               .cash_sales = 245000,
                               .transfer_sales = 80000,
                               .card_sales = 56000,
                               .credit_sales = 13500,
                               .cash_in = 50000,
                               .cash_out = 20000,
                               .void_refunds = 15000,
                               .credit_collected_cash = 10000,
                               .credit_collected_other = 7000};
    // Counting 365000 against an expected 370000 leaves the drawer 5000 short. The notes carry a
    // line break, and the closer name has the "Usuario N" form used for a user who is missing from
    // the local list.
    data.closing = CashReportClosing{"06/03/2025 00:15", "Usuario 9",
                                     "Faltante por\nrevisar con la administradora", 365000, 370000};
    return data;
}

TEST(CashReportDocument, MatchesTheGoldenReportsAtBothWidths) {
    // Each width has its own golden file, for example cash_report_open_32.txt.
    for (const std::size_t width : {32, 48}) {
        const std::string suffix = "_" + std::to_string(width) + ".txt";
        expect_golden_rows(format_cash_report(open_session(), width), "cash_report_open" + suffix);
        expect_golden_rows(format_cash_report(closed_session(), width), "cash_report_closed" + suffix);
    }
}

TEST(CashReportDocument, CountAgainstExpectedNamesTheDifference) {
    struct Case {
        std::string_view name;
        Money counted;
        std::string row;
    };
    // Each expected row fills the 32-column width: "Cuadra" (6) plus 24 spaces plus "$0" (2) is
    // 32, and "Falta" (5) plus 21 spaces plus "$5.000" (6) is 32. So the amount is right-aligned,
    // uses a dot for thousands and carries no sign.
    const Case cases[] = {
        {"matched", 100000, "Cuadra" + std::string(24, ' ') + "$0"},
        {"short", 95000, "Falta" + std::string(21, ' ') + "$5.000"},
        {"over", 101000, "Sobra" + std::string(21, ' ') + "$1.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CashReportData data = open_session();
        // Expected stays 100000 and no notes are given, so only the counted amount decides the
        // last row's label.
        data.closing = CashReportClosing{"05/03/2025 20:00", "Marta Gómez", std::nullopt, c.counted, 100000};
        const DocumentLines rows = format_cash_report(data, 32);
        EXPECT_EQ(rows.back(), (DocumentLine{c.row, true}));
    }
}

TEST(CashReportDocument, FileNameTellsOpenFromClosedByTheOpeningDay) {
    CashReportData data = open_session();
    // The day comes from the opening text with slashes turned into hyphens, and the prefix
    // switches only on whether closing is set.
    EXPECT_EQ(cash_report_pdf_file_name(data), "arqueo-de-caja-05-03-2025.pdf");
    data.closing = closed_session().closing;  // closed on the next day
    EXPECT_EQ(cash_report_pdf_file_name(data), "cierre-de-caja-05-03-2025.pdf");
    // Without a time part the name does not change, and a blank opening text leaves the day empty
    // rather than failing.
    data.opened_at_text = "05/03/2025";
    EXPECT_EQ(cash_report_pdf_file_name(data), "cierre-de-caja-05-03-2025.pdf");
    data.opened_at_text = " ";
    EXPECT_EQ(cash_report_pdf_file_name(data), "cierre-de-caja-.pdf");
}

class CashReportLoading : public ::testing::Test {
  protected:
    static constexpr std::int64_t CASHIER = 7;
    static constexpr std::int64_t OTHER_CASHIER = 8;
    static constexpr std::int64_t ADMIN = 1;

    // The zone lasts for the life of each fixture, so millisecond timestamps in the store appear
    // as local clock times in the report texts.
    testing::ScopedTimeZone zone{testing::BOGOTA};
    testing::ReceiptsTestStore receipts;
};

TEST_F(CashReportLoading, OnlyAdminsSeeSessionsOpenedBySomeoneElse) {
    receipts.store.clock->set(testing::SALE_TIME);
    const std::string session = receipts.store.open_session(CASHIER);
    struct Case {
        std::string_view name;
        std::int64_t user;
        Role role;
        std::string session;
        std::optional<AppError> error;
    };
    // Session ids are matched exactly, so an id wrapped in spaces is not found, and a blank id
    // gets the same missing-session message; an admin may read a session opened by anyone.
    const Case cases[] = {
        {"the opener", CASHIER, Role::Cashier, session, std::nullopt},
        {"an admin", ADMIN, Role::Admin, session, std::nullopt},
        {"another cashier", OTHER_CASHIER, Role::Cashier, session,
         AppError::validation("Ese turno lo abrió otra persona.")},
        {"no such session", ADMIN, Role::Admin, "nope", AppError::validation("Ese turno ya no existe.")},
        {"blank session id", CASHIER, Role::Cashier, "", AppError::validation("Ese turno ya no existe.")},
        {"id with blanks", CASHIER, Role::Cashier, " " + session + " ",
         AppError::validation("Ese turno ya no existe.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = load_cash_report_data(*receipts.state, c.user, c.role, c.session);
        if (c.error) {
            EXPECT_EQ(data.error(), *c.error);
        } else {
            EXPECT_TRUE(data.has_value()) << data.error().debug_string();
        }
    }
}

TEST_F(CashReportLoading, GathersTheOpenAndThenTheClosedSessionInLocalTime) {
    receipts.store.business->set_business(Business{"biz-1", "Tienda", "", "", "", "", false, true});
    receipts.add_user(CASHIER, "Marta Gómez");
    receipts.store.clock->set(testing::SALE_TIME);
    const std::string session = receipts.store.open_session(CASHIER);
    receipts.record_cash_sale(CASHIER, 15000, 20000);
    // The withdrawal is stamped one millisecond after the sale, while the session is still open,
    // so the open report includes it.
    ASSERT_TRUE(receipts.store.cash->add_cash_movement(testing::SaleTestStore::TERMINAL,
                                                       CashMovementKind::out, 4000, "Hielo", CASHIER,
                                                       testing::SALE_TIME + 1));

    const auto open = load_cash_report_data(*receipts.state, CASHIER, Role::Cashier, session);
    ASSERT_TRUE(open) << open.error().debug_string();
    EXPECT_EQ(open->business_name, "Tienda");
    EXPECT_EQ(open->opened_at_text, "05/03/2025 14:30");
    EXPECT_EQ(open->opened_by_name, "Marta Gómez");
    EXPECT_EQ(open->closing.has_value(), false);
    EXPECT_EQ(open->summary.sales_count, 1);
    EXPECT_EQ(open->summary.cash_sales, 15000);
    ASSERT_EQ(open->movements.size(), 1u);
    EXPECT_EQ(open->movements[0].reason, "Hielo");

    // Closed by an admin that the cloud pull has since removed from the local users.
    ASSERT_TRUE(receipts.store.cash->close_cash_session(session, 9, 10000, "Revisar",
                                                        testing::SALE_TIME + 7'200'000));
    // Closing 7,200,000 ms (two hours) later moves the local time from 14:30 to 16:30. User 9 was
    // never added, so the closer is named "Usuario 9".
    const auto closed = load_cash_report_data(*receipts.state, ADMIN, Role::Admin, session);
    ASSERT_TRUE(closed) << closed.error().debug_string();
    ASSERT_TRUE(closed->closing.has_value());
    EXPECT_EQ(closed->closing->closed_at_text, "05/03/2025 16:30");
    EXPECT_EQ(closed->closing->closed_by_name, "Usuario 9");
    EXPECT_EQ(closed->closing->notes, "Revisar");
    EXPECT_EQ(closed->closing->counted, 10000);
    // The expected 11000 equals the 15000 cash sale less the 4000 withdrawal.
    EXPECT_EQ(closed->closing->expected, 11000);
}

TEST_F(CashReportLoading, UnreadableUsersNeverFailTheReport) {
    receipts.store.clock->set(testing::SALE_TIME);
    const std::string session = receipts.store.open_session(CASHIER);
    receipts.users->fail_with(AppError::internal("usuarios"));
    const auto data = load_cash_report_data(*receipts.state, CASHIER, Role::Cashier, session);
    ASSERT_TRUE(data) << data.error().debug_string();
    // When the user lookup fails, the name falls back to "Usuario" and the id, 7 here, instead of
    // failing the report.
    EXPECT_EQ(data->opened_by_name, "Usuario 7");
}

}  // namespace
}  // namespace tarvel
