#include "infrastructure/sqlite/sqlite_report_repository.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include "support/report_test_store.hpp"
#include "support/scoped_time_zone.hpp"

namespace tarvel {

// Readable failure messages for the report records.
void PrintTo(const SalesTotals& t, std::ostream* out) {
    *out << "{count " << t.sales_count << ", gross " << t.gross << ", discount " << t.discount << ", tax "
         << t.tax << ", total " << t.total << ", cost " << t.cost << ", profit " << t.profit << ", voided "
         << t.voided_count << " for " << t.voided_total << "}";
}
void PrintTo(const DaySales& d, std::ostream* out) {
    *out << "{" << d.day << ": " << d.sales_count << " for " << d.total << ", profit " << d.profit << "}";
}
void PrintTo(const ProductSales& p, std::ostream* out) {
    *out << "{" << p.product_id << " " << p.name << ": " << p.quantity_milli << " for " << p.total
         << ", profit " << p.profit << "}";
}
void PrintTo(const UserSales& u, std::ostream* out) {
    *out << "{user " << u.user_id << ": " << u.sales_count << " for " << u.total << "}";
}
void PrintTo(const MethodSales& m, std::ostream* out) {
    *out << "{" << payment_method_text(m.method) << ": " << m.amount << "}";
}

namespace {

using testing::ReportLine;
using testing::ReportSale;

// Madrid: one hour ahead of UTC in winter, two in summer.
constexpr const char* MADRID = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr EpochMillis HOUR = 3'600'000;
constexpr EpochMillis DAY = 24 * HOUR;
// 2025-07-01 00:00 in Madrid summer time, 22:00 UTC the day before.
constexpr EpochMillis JULY_1 = 1'751'320'800'000;
constexpr EpochMillis JULY_2 = JULY_1 + DAY;
constexpr EpochMillis JULY_3 = JULY_1 + 2 * DAY;
constexpr EpochMillis AUGUST_1 = JULY_1 + 31 * DAY;

constexpr Money MAX_AMOUNT = 999'999'999;
constexpr QuantityMilli MAX_QUANTITY = 999'999'999'000;

// One fixture database for every case:
//   A-000001  30 Jun 12:00, voided on 2 Jul: created before the first two days, so it counts nowhere there
//   A-000002  1 Jul 23:59:59.999, user 7: 2 × Pan (cost 400) for 2000 cash
//   A-000003  2 Jul 00:00, user 8, customer Ana (renamed later): Pan under its new name "Pan integral",
//             1.5 kg Queso at cost 333 (500 rounded half up) with a 300 discount; card 2000 + transfer 1700
//   A-000004  2 Jul 10:00, user 7: Leche below cost (5000 for 6000); cash, plus a payment row of an
//             unknown method
//   A-000005  2 Jul 10:00, same millisecond, user 9: Arroz 2700 on credit, a tie with Queso's 2700
//   A-000006  2 Jul 11:00, voided on 5 Jul, after the period: counts only as voided
//   A-000007  3 Jul 00:00, the period's end, so outside it
//   A-000008  1 Aug 12:00: one line at the largest cost and quantity
class SqliteReportRepositoryTest : public ::testing::Test {
  protected:
    SqliteReportRepositoryTest() {
        db.store.add_customer("c-ana", "Ana", std::nullopt);
        const std::string before =
            db.record({.created_at = JULY_1 - 12 * HOUR, .lines = {{"p-pan", "Pan", 7000, 7000, 400}}});
        db.record({.created_at = JULY_2 - 1, .lines = {{"p-pan", "Pan", 2000, 2000, 400}}});
        db.record({.created_at = JULY_2,
                   .user_id = 8,
                   .lines = {{"p-pan", "Pan integral", 1000, 1000, 400, 160},
                             {"p-queso", "Queso", 1500, 2700, 333, 0, 300}},
                   .payments = {{PaymentMethod::Card, 2000}, {PaymentMethod::Transfer, 1700}},
                   .customer_id = "c-ana"});
        const std::string leche =
            db.record({.created_at = JULY_2 + 10 * HOUR, .lines = {{"p-leche", "Leche", 1000, 5000, 6000}}});
        db.record({.created_at = JULY_2 + 10 * HOUR,
                   .user_id = 9,
                   .lines = {{"p-arroz", "Arroz", 1000, 2700, 1000}},
                   .payments = {{PaymentMethod::Credit, 2700}},
                   .customer_id = "c-ana"});
        const std::string voided_later =
            db.record({.created_at = JULY_2 + 11 * HOUR, .lines = {{"p-pan", "Pan", 3000, 3000, 400}}});
        db.record({.created_at = JULY_3, .lines = {{"p-pan", "Pan", 1000, 1000, 400}}});
        db.record({.created_at = AUGUST_1 + 12 * HOUR,
                   .lines = {{"p-oro", "Oro", MAX_QUANTITY, MAX_AMOUNT, MAX_AMOUNT}}});

        db.void_sale(before, JULY_2 + 12 * HOUR);
        db.void_sale(voided_later, JULY_3 + 2 * DAY);
        db.store.add_customer("c-ana", "Ana María", std::nullopt);
        db.store.raw().exec(
            "INSERT INTO sale_payments (id, sale_id, method, amount, tendered, change_given, created_at, "
            "updated_at) VALUES ('odd-payment', '" +
            leche + "', 'cheque', 9000, 9000, 0, 1, 1)");
    }

    testing::ScopedTimeZone zone{MADRID};
    testing::ReportTestStore db;
    ReportRepository& reports = *db.reports;
};

struct PeriodCase {
    std::string_view name;
    EpochMillis from;
    EpochMillis to;
    SalesTotals totals;
    std::vector<DaySales> days;
    std::vector<ProductSales> products;
    std::vector<UserSales> users;
    std::vector<MethodSales> methods;
    std::vector<std::string> rows;  // receipt numbers, voided ones marked with "x"
};

TEST_F(SqliteReportRepositoryTest, EveryReadOverThePeriodsOfTheFixture) {
    using enum PaymentMethod;
    const PeriodCase cases[] = {
        {"first two local days",
         JULY_1,
         JULY_3,
         {.sales_count = 4,
          .gross = 13700,
          .discount = 300,
          .tax = 160,
          .total = 13400,
          .cost = 8700,
          .profit = 4540,
          .voided_count = 1,
          .voided_total = 3000},
         {{"2025-07-01", 1, 2000, 1200}, {"2025-07-02", 3, 11400, 3340}},
         {{"p-leche", "Leche", 1000, 5000, -1000},
          {"p-pan", "Pan integral", 3000, 3000, 1640},
          {"p-arroz", "Arroz", 1000, 2700, 1700},
          {"p-queso", "Queso", 1500, 2700, 2200}},
         {{7, 2, 7000}, {8, 1, 3700}, {9, 1, 2700}},
         {{Cash, 7000}, {Credit, 2700}, {Card, 2000}, {Transfer, 1700}},
         {"A-000002", "A-000003", "A-000004", "A-000005", "A-000006 x"}},
        {"second day only, where the first sale's void was recorded",
         JULY_2,
         JULY_3,
         {.sales_count = 3,
          .gross = 11700,
          .discount = 300,
          .tax = 160,
          .total = 11400,
          .cost = 7900,
          .profit = 3340,
          .voided_count = 1,
          .voided_total = 3000},
         {{"2025-07-02", 3, 11400, 3340}},
         {{"p-leche", "Leche", 1000, 5000, -1000},
          {"p-arroz", "Arroz", 1000, 2700, 1700},
          {"p-queso", "Queso", 1500, 2700, 2200},
          {"p-pan", "Pan integral", 1000, 1000, 440}},
         {{7, 1, 5000}, {8, 1, 3700}, {9, 1, 2700}},
         {{Cash, 5000}, {Credit, 2700}, {Card, 2000}, {Transfer, 1700}},
         {"A-000003", "A-000004", "A-000005", "A-000006 x"}},
        {"the line at the largest cost and quantity",
         AUGUST_1,
         AUGUST_1 + DAY,
         {.sales_count = 1,
          .gross = MAX_AMOUNT,
          .total = MAX_AMOUNT,
          .cost = 999'999'998'000'000'001,
          .profit = MAX_AMOUNT - 999'999'998'000'000'001},
         {{"2025-08-01", 1, MAX_AMOUNT, MAX_AMOUNT - 999'999'998'000'000'001}},
         {{"p-oro", "Oro", MAX_QUANTITY, MAX_AMOUNT, MAX_AMOUNT - 999'999'998'000'000'001}},
         {{7, 1, MAX_AMOUNT}},
         {{Cash, MAX_AMOUNT}},
         {"A-000008"}},
        {"no sales", AUGUST_1 + DAY, AUGUST_1 + 2 * DAY, {}, {}, {}, {}, {}, {}},
        {"from after to", JULY_3, JULY_1, {}, {}, {}, {}, {}, {}},
    };
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reports.sales_totals(c.from, c.to).value(), c.totals);
        EXPECT_EQ(reports.sales_by_day(c.from, c.to).value(), c.days);
        EXPECT_EQ(reports.sales_by_product(c.from, c.to, 20).value(), c.products);
        EXPECT_EQ(reports.sales_by_user(c.from, c.to).value(), c.users);
        EXPECT_EQ(reports.sales_by_method(c.from, c.to).value(), c.methods);
        std::vector<std::string> rows;
        const auto sales = reports.sales_rows(c.from, c.to).value();
        for (const SaleReportRow& row : sales) rows.push_back(row.receipt_no + (row.voided ? " x" : ""));
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(SqliteReportRepositoryTest, SaleRowsCarryTheirFiguresThePresentCustomerNameAndKnownMethods) {
    const auto rows = reports.sales_rows(JULY_1, JULY_3).value();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(
        rows[0],
        (SaleReportRow{"A-000002", JULY_2 - 1, 7, std::nullopt, 2000, 0, 0, {PaymentMethod::Cash}, false}));
    EXPECT_EQ(rows[1], (SaleReportRow{"A-000003",
                                      JULY_2,
                                      8,
                                      "Ana María",
                                      3700,
                                      160,
                                      300,
                                      {PaymentMethod::Card, PaymentMethod::Transfer},
                                      false}));
    EXPECT_EQ(rows[2].methods, std::vector{PaymentMethod::Cash});  // "cheque" is skipped
    EXPECT_EQ(rows[3].methods, std::vector{PaymentMethod::Credit});
    EXPECT_TRUE(rows[4].voided);
}

TEST_F(SqliteReportRepositoryTest, ProductLimitCutsTheRankingAndANegativeOneMeansNone) {
    const auto names = [&](std::int64_t limit) {
        std::vector<std::string> found;
        const auto products = reports.sales_by_product(JULY_1, JULY_3, limit).value();
        for (const ProductSales& product : products) found.push_back(product.name);
        return found;
    };
    EXPECT_EQ(names(0), std::vector<std::string>{});
    EXPECT_EQ(names(2), (std::vector<std::string>{"Leche", "Pan integral"}));
    EXPECT_EQ(names(-1), (std::vector<std::string>{"Leche", "Pan integral", "Arroz", "Queso"}));
}

TEST_F(SqliteReportRepositoryTest, StoredValuesOfTheWrongKindFailTheRead) {
    struct Case {
        std::string_view name;
        std::string damage;
    };
    const Case cases[] = {
        {"a real number where an integer is read", "UPDATE sales SET total = 12.5"},
        {"a receipt number that is not UTF-8", "UPDATE sales SET receipt_no = CAST(X'41FF' AS TEXT)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ReportTestStore fresh;
        fresh.record({.created_at = JULY_1, .lines = {{"p-pan", "Pan", 1000, 1000, 400}}});
        fresh.store.raw().exec(c.damage);
        const auto rows = fresh.reports->sales_rows(JULY_1, JULY_2);
        ASSERT_FALSE(rows);
        EXPECT_EQ(rows.error().kind(), AppError::Kind::Internal);
    }
    // A sum past the 64-bit range is refused as a figure too large, not the database's overflow.
    db.store.raw().exec("UPDATE sales SET total = 9223372036854775000 WHERE receipt_no = 'A-000002'");
    EXPECT_EQ(reports.sales_totals(JULY_1, JULY_3),
              Result<SalesTotals>(std::unexpected(report_figure_too_large())));
}

// The sums of the largest lines are exact up to the last figure a 64-bit integer holds; a figure beyond it
// is refused, while the others of the same period are still answered exactly, and the rankings order
// totals past 2^32 by their whole value.
TEST(SqliteReportSums, TheLargestLinesGiveExactFiguresOrTheRefusalForAFigureBeyond64Bits) {
    constexpr Money LINE_COST = 999'999'998'000'000'001;  // the largest cost at the largest quantity
    constexpr Money FITTING = 9;                          // sales whose summed cost still fits
    const auto figures = [](Money sales) {
        const __int128 cost = static_cast<__int128>(LINE_COST) * sales;
        return std::pair{cost, sales * MAX_AMOUNT - cost};
    };
    testing::ScopedTimeZone zone{MADRID};
    testing::ReportTestStore db;
    for (Money sale = 0; sale < FITTING; ++sale) {
        db.record(
            {.created_at = JULY_1 + sale, .lines = {{"p-oro", "Oro", MAX_QUANTITY, MAX_AMOUNT, MAX_AMOUNT}}});
    }
    // Five of the largest totals, each below 2^32, outrank four: the order carries the low parts over.
    for (int line = 0; line < 5; ++line)
        db.record({.created_at = JULY_2, .lines = {{"p-five", "Cinco", 1000, MAX_AMOUNT, 0}}});
    for (int line = 0; line < 4; ++line)
        db.record({.created_at = JULY_2, .lines = {{"p-four", "Cuatro", 1000, MAX_AMOUNT, 0}}});

    const auto [cost, profit] = figures(FITTING);
    ASSERT_TRUE(cost <= std::numeric_limits<Money>::max());
    const auto totals = db.reports->sales_totals(JULY_1, JULY_2);
    ASSERT_TRUE(totals) << totals.error().debug_string();
    EXPECT_EQ(totals->cost, static_cast<Money>(cost));
    EXPECT_EQ(totals->profit, static_cast<Money>(profit));
    EXPECT_EQ(
        db.reports->sales_by_day(JULY_1, JULY_2).value(),
        (std::vector<DaySales>{{"2025-07-01", FITTING, FITTING * MAX_AMOUNT, static_cast<Money>(profit)}}));
    EXPECT_EQ(db.reports->sales_by_product(JULY_1, JULY_3, -1).value(),
              (std::vector<ProductSales>{
                  {"p-oro", "Oro", FITTING * MAX_QUANTITY, FITTING * MAX_AMOUNT, static_cast<Money>(profit)},
                  {"p-five", "Cinco", 5000, 5 * MAX_AMOUNT, 5 * MAX_AMOUNT},
                  {"p-four", "Cuatro", 4000, 4 * MAX_AMOUNT, 4 * MAX_AMOUNT}}));

    // The tenth sale takes the cost and the profit beyond 64 bits; totals, days and products refuse,
    // while the cashiers' and the methods' figures still fit and are exact.
    db.record(
        {.created_at = JULY_1 + FITTING, .lines = {{"p-oro", "Oro", MAX_QUANTITY, MAX_AMOUNT, MAX_AMOUNT}}});
    ASSERT_TRUE(figures(FITTING + 1).first > std::numeric_limits<Money>::max());
    EXPECT_EQ(db.reports->sales_totals(JULY_1, JULY_2),
              Result<SalesTotals>(std::unexpected(report_figure_too_large())));
    EXPECT_EQ(db.reports->sales_by_day(JULY_1, JULY_2),
              Result<std::vector<DaySales>>(std::unexpected(report_figure_too_large())));
    EXPECT_EQ(db.reports->sales_by_product(JULY_1, JULY_2, 20),
              Result<std::vector<ProductSales>>(std::unexpected(report_figure_too_large())));
    EXPECT_EQ(db.reports->sales_by_user(JULY_1, JULY_3).value(),
              (std::vector<UserSales>{{7, FITTING + 1 + 9, (FITTING + 1 + 9) * MAX_AMOUNT}}));
    EXPECT_EQ(db.reports->sales_by_method(JULY_1, JULY_3).value(),
              (std::vector<MethodSales>{{PaymentMethod::Cash, (FITTING + 1 + 9) * MAX_AMOUNT}}));
}

TEST_F(SqliteReportRepositoryTest, ReadsBesideAnOpenWriteAndLeavesNoConnectionBehind) {
    const SalesTotals committed = reports.sales_totals(JULY_1, JULY_3).value();
    std::future<Result<SalesTotals>> read;
    bool answered = false;
    {
        auto writer = db.store.database->lock();
        auto transaction = writer.begin();
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(writer.execute("DELETE FROM sale_voids"));
        // The report neither waits for the held lock nor sees the change that is not committed.
        read = std::async(std::launch::async, [&] { return reports.sales_totals(JULY_1, JULY_3); });
        answered = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(read.get().value(), committed);

    // The shared connection is the last one open, so closing it writes the log back, as a restore needs.
    auto connection = db.store.database->lock();
    ASSERT_TRUE(connection.close());
    EXPECT_FALSE(std::filesystem::exists(db.store.dir / "pos.db-wal"));
    ASSERT_TRUE(connection.reopen());
}

}  // namespace
}  // namespace tarvel
