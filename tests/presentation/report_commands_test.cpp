/*
 * Drives the report commands through testing::run_command against a ReportTestStore, with
 * testing::ScopedTimeZone set to Bogotá for the fixture's life so day buckets and CSV dates come
 * out in local time. Each fixture signs in an administrator and registers the auth service and the
 * store's state in a StateRegistry. It wraps the store's user directory in CountingUsers so tests
 * can check how many cashier names were fetched by id. Sales are seeded with db.record and
 * db.void_sale, and the JSON or CSV answers are compared as whole text, which pins key order,
 * quoting and number formats. Derived fixtures add three sales for the exports, and helpers that
 * open and close cash sessions.
 */
#include "presentation/report_commands.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/report_test_store.hpp"
#include "support/run_command.hpp"
#include "support/scoped_time_zone.hpp"
#include "support/test_auth.hpp"

namespace tarvel {
namespace {

using testing::ReportLine;

constexpr std::int64_t ADMIN = 1;
constexpr std::int64_t CASHIER = 7;
constexpr std::int64_t GONE_USER = 12;  // sold, then left the local user table
// Milliseconds, the unit of every EpochMillis in these tests.
constexpr EpochMillis MINUTE = 60'000;
constexpr EpochMillis DAY = 86'400'000;
// 05/03/2025 14:30 in Bogotá (19:30 UTC).
constexpr EpochMillis SALE_TIME = 1'741'203'000'000;

// The user directory of the reports, counting the lookups by id.
class CountingUsers : public UserDirectory {
  public:
    explicit CountingUsers(std::shared_ptr<UserDirectory> users) : users_(std::move(users)) {}
    Result<std::optional<User>> find_user_by_username(std::string_view username) override {
        return users_->find_user_by_username(username);
    }
    Result<std::optional<User>> find_user_by_id(std::int64_t id) override {
        // Only lookups by id are counted: the reports name cashiers through them, so the tally
        // shows whether a name is fetched once per user or once per sale.
        ++lookups;
        return users_->find_user_by_id(id);
    }
    Result<std::vector<User>> list_users_by_business(std::string_view business_id) override {
        return users_->list_users_by_business(business_id);
    }
    // Public so tests read it directly; it starts at zero in each fixture.
    int lookups = 0;

  private:
    std::shared_ptr<UserDirectory> users_;
};

// Each test gets a fresh store, auth and registry, with the admin signed in and cashier 7 named
// before the test body runs.
class ReportCommands : public ::testing::Test {
  protected:
    ReportCommands() {
        // Points the store's state at the counting wrapper so the reports' user lookups pass
        // through it.
        db.state->users = users;
        states.manage(auth.service());
        states.manage(db.state);
        // Only cashier 7 is given a name; GONE_USER never is, which is how the fallback "Usuario
        // 12" is reached.
        db.add_user(CASHIER, "Marta Gómez");
        auth.sign_in(Role::Admin, ADMIN);
    }

    // Runs the named command from report_commands() with the fixture's states; the default empty
    // object is what report_cash_sessions is called with.
    Result<Json> call(std::string_view name, const Json& args = Json::object()) {
        return testing::run_command(report_commands(), name, args, states);
    }
    static Json period(EpochMillis from, EpochMillis to) { return Json{{"fromMs", from}, {"toMs", to}}; }
    // From 00:30 local on 05/03/2025 to 00:30 the next day: SALE_TIME (14:30) minus 14 hours and
    // plus 10 hours, a 24-hour window holding every seeded sale.
    static Json day_of_sales() { return period(SALE_TIME - 14 * 60 * MINUTE, SALE_TIME + 10 * 60 * MINUTE); }

    // Declared first, so it is built before and destroyed after the store and everything that
    // formats local dates.
    testing::ScopedTimeZone zone{testing::BOGOTA};
    testing::ReportTestStore db;
    // Built after db, since members initialise in declaration order and this reads db.users.
    std::shared_ptr<CountingUsers> users = std::make_shared<CountingUsers>(db.users);
    testing::TestAuth auth;
    StateRegistry states;
};

// The three commands that take a fromMs/toMs period and share its checks.
constexpr std::string_view PERIOD_COMMANDS[] = {"report_sales", "report_sales_csv", "report_products_csv"};

TEST_F(ReportCommands, PermissionFirstThenThePeriodThenTheReads) {
    // MIN to MAX is a span that no signed 64-bit difference can hold; that case still expects the
    // length refusal.
    constexpr EpochMillis MAX = std::numeric_limits<EpochMillis>::max();
    constexpr EpochMillis MIN = std::numeric_limits<EpochMillis>::min();
    const AppError backwards = AppError::validation("La fecha final debe ser posterior a la inicial.");
    const AppError too_long = AppError::validation("El reporte admite hasta 366 días.");
    struct Case {
        std::string_view name;
        std::optional<Role> role;
        EpochMillis from;
        EpochMillis to;
        std::optional<AppError> refusal;
    };
    // Every case runs against all three period commands. A cashier with an invalid period gets
    // forbidden, so the role is checked before the bounds. Equal bounds count as backwards. 367 ×
    // DAY = 31,708,800,000 ms is accepted and one millisecond more is refused. Negative instants
    // are valid.
    const Case cases[] = {
        {"nobody signed in", std::nullopt, 5, 5, AppError::not_authenticated()},
        {"a cashier, even for an invalid period", Role::Cashier, 5, 5, AppError::forbidden()},
        {"equal bounds", Role::Admin, SALE_TIME, SALE_TIME, backwards},
        {"end before the start", Role::Admin, SALE_TIME, SALE_TIME - 1, backwards},
        {"exactly the limit of 367 days", Role::Admin, SALE_TIME, SALE_TIME + 31'708'800'000, std::nullopt},
        {"one millisecond more", Role::Admin, SALE_TIME, SALE_TIME + 31'708'800'001, too_long},
        {"the extreme pair", Role::Admin, MIN, MAX, too_long},
        {"negative instants", Role::Admin, -DAY, -1, std::nullopt},
    };
    for (const std::string_view command : PERIOD_COMMANDS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(command) + ": " + std::string(c.name));
            // Signs in the case's role with ADMIN's or CASHIER's id, or signs out; the void cast
            // gives both branches of the conditional the same type.
            c.role ? (void)auth.sign_in(*c.role, c.role == Role::Admin ? ADMIN : CASHIER) : auth.sign_out();
            const auto answer = call(command, period(c.from, c.to));
            if (c.refusal) {
                EXPECT_EQ(answer.error(), *c.refusal);
            } else {
                EXPECT_TRUE(answer) << answer.error().debug_string();
            }
        }
    }
    // No case reached a user lookup: refusals come before any read, and the accepted periods hold
    // no sales.
    EXPECT_EQ(users->lookups, 0);
    // A missing key or a string where a number is expected fails decoding, which run_command
    // reports as an error text starting with "rejected: ".
    EXPECT_TRUE(call("report_sales", Json{{"fromMs", 1}}).error().text().starts_with("rejected: "));
    EXPECT_TRUE(call("report_sales_csv", Json{{"fromMs", 1}, {"toMs", "2"}})
                    .error()
                    .text()
                    .starts_with("rejected: "));
}

TEST_F(ReportCommands, SalesReportKeysInOrderWithCashiersNamedOnce) {
    // Quantity 1000, total 2500, cost 1000 and tax 399 give Pan a profit of 2500 − 1000 − 399 =
    // 1101; with no payments given it shows as cash in byMethod.
    db.record(
        {.created_at = SALE_TIME, .user_id = CASHIER, .lines = {{"p-pan", "Pan", 1000, 2500, 1000, 399}}});
    // The voided sale stays out of totals, products, cashiers and methods, and counts only in
    // voidedCount and voidedTotal.
    db.void_sale(
        db.record({.created_at = SALE_TIME + MINUTE, .lines = {{"p-vino", "Vino", 1000, 1000, 500}}}),
        SALE_TIME + 2 * MINUTE);
    // GONE_USER has no user row, so byCashier names them "Usuario 12"; 2000 milli at 400 per unit
    // costs 800, leaving 1200 − 800 = 400 profit.
    db.record({.created_at = SALE_TIME + 3 * MINUTE,
               .user_id = GONE_USER,
               .lines = {{"p-leche", "Leche", 2000, 1200, 400}},
               .payments = {{PaymentMethod::Card, 1200}}});
    // Totals: gross 2500 + 1200 = 3700, cost 1000 + 800 = 1800, profit 3700 − 1800 − 399 = 1501.
    const Json report = call("report_sales", day_of_sales()).value();
    EXPECT_EQ(
        report.dump(),
        R"({"totals":{"salesCount":2,"gross":3700,"discount":0,"tax":399,"total":3700,"cost":1800,)"
        R"("profit":1501,"voidedCount":1,"voidedTotal":1000},)"
        R"("byDay":[{"day":"2025-03-05","salesCount":2,"total":3700,"profit":1501}],)"
        R"("byProduct":[{"productId":"p-pan","name":"Pan","quantityMilli":1000,"total":2500,"profit":1101},)"
        R"({"productId":"p-leche","name":"Leche","quantityMilli":2000,"total":1200,"profit":400}],)"
        R"("byCashier":[{"userId":7,"name":"Marta Gómez","salesCount":1,"total":2500},)"
        R"({"userId":12,"name":"Usuario 12","salesCount":1,"total":1200}],)"
        R"("byMethod":[{"method":"cash","amount":2500},{"method":"card","amount":1200}]})");
    // One lookup per cashier listed in byCashier.
    EXPECT_EQ(users->lookups, 2);
}

TEST_F(ReportCommands, SalesReportListsTheTwentyBestSellersOfTwentyFive) {
    // Totals and profits both grow with n, so the twenty kept run from p-25 down to p-6, and p-1
    // to p-5 are cut.
    for (int n = 1; n <= 25; ++n) {
        const std::string id = "p-" + std::to_string(n);
        db.record({.created_at = SALE_TIME + n,
                   .lines = {{id, "Producto " + std::to_string(n), 1000, 100 * n, 10}}});
    }
    const Json products = call("report_sales", day_of_sales()).value().at("byProduct");
    ASSERT_EQ(products.size(), 20u);
    EXPECT_EQ(products.front().at("productId"), "p-25");
    EXPECT_EQ(products.back().at("productId"), "p-6");
}

TEST_F(ReportCommands, AnEmptyPeriodAnswersZerosEmptyListsAndBareHeaders) {
    // An empty window still yields every totals key at zero and each list as [], and each CSV is
    // its header line alone.
    EXPECT_EQ(call("report_sales", day_of_sales()).value().dump(),
              R"({"totals":{"salesCount":0,"gross":0,"discount":0,"tax":0,"total":0,"cost":0,"profit":0,)"
              R"("voidedCount":0,"voidedTotal":0},"byDay":[],"byProduct":[],"byCashier":[],"byMethod":[]})");
    EXPECT_EQ(call("report_sales_csv", day_of_sales()).value(),
              "Comprobante,Fecha,Cajero,Cliente,Total,Impuestos,Descuento,Medios de pago,Estado\n");
    EXPECT_EQ(call("report_products_csv", day_of_sales()).value(),
              "Producto,Cantidad,Total vendido,Utilidad\n");
}

TEST_F(ReportCommands, TheLargestLinesGiveExactFiguresUntilOneCannotBeA64BitInteger) {
    // 999,999,999 units at a cost of 999,999,999 each: one line costs (10^9 − 1)² =
    // 999,999,998,000,000,001, and nine cost nine times that.
    constexpr Money MAX_AMOUNT = 999'999'999;
    constexpr QuantityMilli MAX_QUANTITY = 999'999'999'000;
    const ReportLine largest{"p-oro", "Oro", MAX_QUANTITY, MAX_AMOUNT, MAX_AMOUNT};
    // Nine of them: the summed cost, 8,999,999,982,000,000,009, is still a 64-bit integer.
    for (int sale = 0; sale < 9; ++sale) db.record({.created_at = SALE_TIME + sale, .lines = {largest}});
    const Json totals = call("report_sales", day_of_sales()).value().at("totals");
    EXPECT_EQ(totals.at("cost"), 8'999'999'982'000'000'009);
    // Profit is the total, 9 × 999,999,999 = 8,999,999,991, minus that cost; the products CSV
    // shows the same figure, −8,999,999,973,000,000,018.
    EXPECT_EQ(totals.at("profit"), 8'999'999'991 - 8'999'999'982'000'000'009);
    EXPECT_EQ(call("report_products_csv", day_of_sales()).value(),
              "Producto,Cantidad,Total vendido,Utilidad\nOro,8999999991,8999999991,-8999999973000000018\n");

    // The tenth takes the cost and the profit beyond 64 bits: the two reports that show them refuse,
    // each naming itself; the sales export shows no sum and still answers.
    db.record({.created_at = SALE_TIME + 9, .lines = {largest}});
    // Ten lines cost 9,999,999,980,000,000,010, which is above the signed 64-bit maximum of
    // 9,223,372,036,854,775,807.
    EXPECT_EQ(
        call("report_sales", day_of_sales()).error(),
        AppError::validation("Las cifras del reporte de ventas de este período son demasiado grandes."));
    EXPECT_EQ(
        call("report_products_csv", day_of_sales()).error(),
        AppError::validation("Las cifras del reporte de productos de este período son demasiado grandes."));
    EXPECT_TRUE(call("report_sales_csv", day_of_sales()));
}

// Three sales at 14:30, 14:31 and 14:32 local: a paid one for a customer whose name needs CSV
// quoting, one by GONE_USER voided four minutes later, and one for a customer whose semicolon
// needs none.
class ReportExports : public ReportCommands {
  protected:
    ReportExports() {
        db.store.add_customer("c-ana", "Ana \"la del 5\", centro", std::nullopt);
        db.store.add_customer("c-luis", "Luis; Pérez", std::nullopt);
        // Queso's 300 appears as the sale's discount and Pan's 160 as its tax in the export;
        // payments of 2000 and 1700 cover the 3700 total.
        db.record({.created_at = SALE_TIME,
                   .user_id = CASHIER,
                   .lines = {{"p-queso", "Queso \"doble crema\", tajado", 1500, 2700, 333, 0, 300},
                             {"p-pan", "Pan", 1000, 1000, 400, 160}},
                   .payments = {{PaymentMethod::Transfer, 2000}, {PaymentMethod::Card, 1700}},
                   .customer_id = "c-ana"});
        db.void_sale(db.record({.created_at = SALE_TIME + MINUTE,
                                .user_id = GONE_USER,
                                .lines = {{"p-vino", "Vino", 1000, 1000, 500}}}),
                     SALE_TIME + 5 * MINUTE);
        db.record({.created_at = SALE_TIME + 2 * MINUTE,
                   .user_id = CASHIER,
                   .lines = {{"p-leche", "Leche", 2000, 1000, 650}},
                   .payments = {{PaymentMethod::Cash, 500}, {PaymentMethod::Card, 500}},
                   .customer_id = "c-luis"});
    }
};

TEST_F(ReportExports, SalesExportHasEverySaleQuotedOnlyWhereNeededWithOneLookupPerCashier) {
    // A field holding a comma or quote is enclosed in quotes with inner quotes doubled; the voided
    // sale has an empty customer, Efectivo as its method and Anulada as its state.
    EXPECT_EQ(call("report_sales_csv", day_of_sales()).value(),
              "Comprobante,Fecha,Cajero,Cliente,Total,Impuestos,Descuento,Medios de pago,Estado\n"
              "A-000001,05/03/2025 14:30,Marta Gómez,\"Ana \"\"la del 5\"\", centro\",3700,160,300,"
              "Transferencia + Tarjeta,Cobrada\n"
              "A-000002,05/03/2025 14:31,Usuario 12,,1000,0,0,Efectivo,Anulada\n"
              "A-000003,05/03/2025 14:32,Marta Gómez,Luis; Pérez,1000,0,0,Efectivo + Tarjeta,Cobrada\n");
    // Cashier 7 owns two rows but is looked up once; GONE_USER is the second lookup.
    EXPECT_EQ(users->lookups, 2);
}

TEST_F(ReportExports, ProductsExportLeavesTheVoidedSaleOut) {
    // Quantities are milli divided by 1000 with a decimal comma, so 1500 becomes "1,5" and must be
    // quoted; Leche's 2000 milli at 650 costs 1300, leaving −300; Pan's 1000 − 400 − 160 = 440;
    // Vino, voided, has no row.
    EXPECT_EQ(call("report_products_csv", day_of_sales()).value(),
              "Producto,Cantidad,Total vendido,Utilidad\n"
              "\"Queso \"\"doble crema\"\", tajado\",\"1,5\",2700,2200\n"
              "Leche,2,1000,-300\n"
              "Pan,1,1000,440\n");
}

TEST_F(ReportExports, TextThatIsNotUtf8IsAnInternalErrorNotABrokenFile) {
    // Renames cashier 7 with the byte 0xFF, which never occurs in UTF-8.
    db.add_user(CASHIER, "Marta \xff");
    EXPECT_EQ(call("report_sales_csv", day_of_sales()).error(),
              AppError::internal("el CSV no es UTF-8 válido"));
    // A lead byte with no continuation; the cashier's name is still invalid as well, so only the
    // error's kind is asserted.
    db.store.add_customer("c-ana", "Ana \xC3", std::nullopt);
    const auto answer = call("report_sales_csv", day_of_sales());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), AppError::Kind::Internal);
}

// open answers the new session's id; close always closes as CASHIER and fails the test if the
// close is refused.
class CashSessionHistory : public ReportCommands {
  protected:
    std::string open(std::int64_t user_id, Money opening_float, EpochMillis at,
                     const char* terminal = testing::SaleTestStore::TERMINAL) {
        return db.store.cash->open_cash_session(terminal, user_id, opening_float, at).value().id;
    }
    void close(const std::string& session_id, Money counted, EpochMillis at) {
        ASSERT_TRUE(db.store.cash->close_cash_session(session_id, CASHIER, counted, std::nullopt, at));
    }
};

TEST_F(CashSessionHistory, TheTerminalsNewestSixtySessionsNewestFirst) {
    // With no sessions the list is an empty array.
    EXPECT_EQ(call("report_cash_sessions").value(), Json::array());
    // An open session on another terminal stays out of this terminal's list.
    open(CASHIER, 0, SALE_TIME, "terminal-2");
    // Sessions a day apart, each closed a minute after opening; the oldest, n = 0 at SALE_TIME, is
    // the one dropped.
    for (int n = 0; n < 61; ++n)
        close(open(CASHIER, 0, SALE_TIME + n * DAY), 0, SALE_TIME + n * DAY + MINUTE);
    const Json sessions = call("report_cash_sessions").value();
    ASSERT_EQ(sessions.size(), 60u);
    EXPECT_EQ(sessions.front().at("session").at("openedAt"), SALE_TIME + 60 * DAY);
    EXPECT_EQ(sessions.back().at("session").at("openedAt"), SALE_TIME + DAY);
}

TEST_F(CashSessionHistory, EachSessionWithItsOpenerSalesAndDifference) {
    // Counted against opening float: 10,000 of 10,000 is "cuadra", 11,500 of 10,000 is +1500,
    // "sobran $1.500", and 10,000 of 30,000 is "faltan $20.000".
    close(open(CASHIER, 10'000, SALE_TIME), 10'000, SALE_TIME + MINUTE);
    close(open(GONE_USER, 10'000, SALE_TIME + DAY), 11'500, SALE_TIME + DAY + MINUTE);
    close(open(CASHIER, 30'000, SALE_TIME + 2 * DAY), 10'000, SALE_TIME + 2 * DAY + MINUTE);
    // Left open; the three sales below are recorded at its opening instant.
    const std::string current = open(CASHIER, 5'000, SALE_TIME + 3 * DAY);
    // Cash 2500 and card 1200 both count toward totalSales 3700 and salesCount 2; the voided Vino
    // counts in neither.
    db.record({.created_at = SALE_TIME + 3 * DAY, .lines = {{"p-pan", "Pan", 1000, 2500, 1000}}});
    db.record({.created_at = SALE_TIME + 3 * DAY,
               .lines = {{"p-leche", "Leche", 1000, 1200, 400}},
               .payments = {{PaymentMethod::Card, 1200}}});
    db.void_sale(
        db.record({.created_at = SALE_TIME + 3 * DAY, .lines = {{"p-vino", "Vino", 1000, 900, 400}}}),
        SALE_TIME + 3 * DAY + MINUTE);

    const Json sessions = call("report_cash_sessions").value();
    ASSERT_EQ(sessions.size(), 4u);
    // The open session has closing and differenceText null; openedAt is SALE_TIME + 3 × DAY =
    // 1,741,462,200,000.
    EXPECT_EQ(sessions[0].dump(), R"({"session":{"id":")" + current +
                                      R"(","openedBy":7,"openedAt":1741462200000,"openingFloat":5000,)"
                                      R"("closing":null},"openedByName":"Marta Gómez","totalSales":3700,)"
                                      R"("salesCount":2,"differenceText":null})");
    // Newest first: indices 1 to 3 are the sessions opened two days, one day and zero days after
    // SALE_TIME.
    const std::vector<std::string> words = {
        sessions[1].at("differenceText"), sessions[2].at("differenceText"), sessions[3].at("differenceText")};
    EXPECT_EQ(words, (std::vector<std::string>{"faltan $20.000", "sobran $1.500", "cuadra"}));
    EXPECT_EQ(sessions[2].at("openedByName"), "Usuario 12");
    EXPECT_EQ(sessions[2].at("session").at("closing").at("difference"), 1500);
    EXPECT_EQ(sessions[3].at("totalSales"), 0);

    // Only an administrator may list sessions: a cashier is forbidden and nobody signed in is
    // unauthenticated.
    auth.sign_in(Role::Cashier, CASHIER);
    EXPECT_EQ(call("report_cash_sessions").error(), AppError::forbidden());
    auth.sign_out();
    EXPECT_EQ(call("report_cash_sessions").error(), AppError::not_authenticated());
}

}  // namespace
}  // namespace tarvel
