/*
 * Tests SqliteSaleRepository against a SaleTestStore that the fixture seeds with two products and
 * one credit customer, and in which it opens a cash session. Each test builds NewSale values with
 * the line, payment and sale helpers and records them through complete_sale. It then checks the
 * written rows with raw SQL, or reads them back through get_sale, list_sales, record_sale_void and
 * the cash repository's session summaries. A sale is recorded only while a session is open, so
 * tests that close the drawer open a new one before recording again. The clock is shared by every
 * row a call writes, and tests advance or set it to order sales and voids in time.
 */
#include "infrastructure/sqlite/sqlite_sale_repository.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/sale_test_store.hpp"

namespace tarvel {
namespace {

using testing::SaleTestStore;

// Builds a priced line with no discount or tax. Quantity is in thousandths, so gross is unit_price
// * quantity / 1000: 2'000 at 1'000 gives 2'000, and 500 at 1'000 gives 500. Total and tax_base
// equal gross, and the cost is half the price.
SaleLine line(std::uint32_t line_no, const std::string& product_id, QuantityMilli quantity, Money unit_price) {
    SaleLine priced;
    priced.line_no = line_no;
    priced.product_id = product_id;
    priced.name = "Producto " + product_id;
    priced.quantity_milli = quantity;
    priced.unit_price = unit_price;
    priced.unit_cost = unit_price / 2;
    // Multiplying before dividing keeps fractional quantities exact in integer money; dividing
    // first would turn 500/1000 into 0.
    priced.gross = unit_price * quantity / 1000;
    priced.total = priced.gross;
    priced.tax_base = priced.total;
    return priced;
}

// Kept out of line: GCC 12 at -O3, inlining it into a braced list, warns that the empty reference
// "may be used uninitialized", which it cannot be.
[[gnu::noinline]] SalePayment payment(PaymentMethod method, Money amount, Money tendered = 0,
                                      std::optional<std::string> reference = std::nullopt) {
    // A zero tendered means the exact amount was handed over. The change is tendered minus amount,
    // so payment(Cash, 1'000, 5'000) stores change 4'000.
    tendered = tendered == 0 ? amount : tendered;
    return SalePayment{method, amount, tendered, tendered - amount, std::move(reference)};
}

class SqliteSaleRepositoryTest : public ::testing::Test {
  protected:
    SqliteSaleRepositoryTest() {
        store.add_product("pan", "Pan", 1'000, true);
        store.add_product("bolsa", "Bolsa", 200, false);
        store.add_customer("ana", "Ana", 10'000);
        session = store.open_session();
    }

    // A sale of `lines` paid by `payments`, its total the lines' sum.
    NewSale sale(std::vector<SaleLine> lines, std::vector<SalePayment> payments,
                 std::optional<std::string> customer = std::nullopt, std::string series = "A") {
        // Paid sums what each payment tendered, not its amount, so change_given carries the cash
        // change. With gross 3'000 and payments tendering 5'000 and 2'000, paid is 7'000 and the
        // change is 4'000.
        NewSale sale;
        sale.terminal_id = SaleTestStore::TERMINAL;
        sale.series = std::move(series);
        sale.user_id = 7;
        sale.customer_id = std::move(customer);
        for (const auto& l : lines) sale.gross += l.gross;
        sale.total = sale.gross;
        for (const auto& p : payments) sale.paid += p.tendered;
        sale.change_given = sale.paid - sale.total;
        // Every sale built in the same millisecond gets the same created_at; tests advance the
        // clock when they need an order by time.
        sale.created_at = store.clock->now_ms();
        sale.lines = std::move(lines);
        sale.payments = std::move(payments);
        return sale;
    }

    // A one-line cash sale of one pan.
    Result<Sale> cash_sale(std::string series = "A") {
        return store.sales->complete_sale(
            sale({line(1, "pan", 1'000, 1'000)}, {payment(PaymentMethod::Cash, 1'000)}, std::nullopt, series));
    }

    // The table name is pasted into the SQL, so only fixed table names are passed.
    std::int64_t rows(const std::string& table) { return store.integer("SELECT COUNT(*) FROM " + table); }

    // The store is declared before session so it exists when the constructor opens the session.
    SaleTestStore store;
    std::string session;
};

// Gross is 2'000 + 200 + 500 + 300 = 3'000, covered by 1'000 cash (tendered 5'000) and 2'000 on
// credit for Ana.
TEST_F(SqliteSaleRepositoryTest, records_the_sale_its_lines_stock_payments_and_charge_in_the_open_session) {
    const auto recorded = store.sales->complete_sale(
        sale({line(1, "pan", 2'000, 1'000), line(2, "bolsa", 1'000, 200), line(3, "pan", 500, 1'000),
              line(4, "gone", 1'000, 300)},
             {payment(PaymentMethod::Cash, 1'000, 5'000), payment(PaymentMethod::Credit, 2'000)}, "ana"));
    ASSERT_TRUE(recorded) << recorded.error().debug_string();
    EXPECT_EQ(recorded->receipt_no, "A-000001");
    EXPECT_EQ(recorded->cash_session_id, session);
    EXPECT_FALSE(recorded->voided);

    // Tracked lines write one negative movement each; the untracked and the unknown product write none.
    auto raw = store.raw();
    // Only the two pan lines write movements, -2000 and -500. Bolsa does not track stock, and
    // "gone" is not a known product, yet the sale is still accepted.
    EXPECT_EQ(raw.column("SELECT quantity_milli || ' ' || kind || ' ' || ref_type || ' ' || (ref_id = '" +
                         recorded->id + "') FROM stock_movements ORDER BY rowid"),
              (std::vector<std::string>{"-2000 sale sale 1", "-500 sale sale 1"}));
    EXPECT_EQ(raw.column("SELECT method || ' ' || amount || ' ' || tendered || ' ' || change_given FROM "
                         "sale_payments ORDER BY rowid"),
              (std::vector<std::string>{"cash 1000 5000 4000", "credit 2000 2000 0"}));
    // The credit payment becomes a charge on Ana's account, tied to the open session, with no
    // method or reference.
    EXPECT_EQ(raw.value("SELECT customer_id || ' ' || kind || ' ' || amount || ' ' || (cash_session_id = '" +
                        session + "') || ' ' || (method IS NULL) || ' ' || (reference IS NULL) FROM credit_entries"),
              "ana charge 2000 1 1 1");
    // Every timestamp written by the call, across four tables, is one value: the clock's current
    // time.
    EXPECT_EQ(raw.value("SELECT COUNT(DISTINCT created_at) || ' ' || MIN(created_at) FROM (SELECT created_at "
                        "FROM sales UNION ALL SELECT updated_at FROM sale_lines UNION ALL SELECT created_at "
                        "FROM sale_payments UNION ALL SELECT created_at FROM stock_movements)"),
              "1 " + std::to_string(store.clock->now_ms()));

    const auto read = store.sales->get_sale(recorded->id);
    ASSERT_TRUE(read && *read);
    // The sale read back must equal what complete_sale returned, field for field.
    EXPECT_EQ(**read, *recorded);
}

// Counters run per series and are padded to six digits. A refused sale rolls its counter step
// back, so the next A sale after two successes is A-000003.
TEST_F(SqliteSaleRepositoryTest, numbers_receipts_per_series_and_a_refused_recording_uses_no_number) {
    EXPECT_EQ(cash_sale("A")->receipt_no, "A-000001");
    EXPECT_EQ(cash_sale("A")->receipt_no, "A-000002");
    EXPECT_EQ(cash_sale("B")->receipt_no, "B-000001");

    // Credit without a customer fails after the counter moved: all of it is rolled back.
    EXPECT_EQ(store.sales->complete_sale(sale({line(1, "pan", 1'000, 1'000)}, {payment(PaymentMethod::Credit, 1'000)}))
                  .error(),
              AppError::validation("Elige el cliente para fiar."));
    store.close_session(session);
    // With the drawer closed, sales are refused; the counts of 3 below are the three successful
    // one-line cash sales.
    EXPECT_EQ(cash_sale("A").error(), AppError::validation("Abre la caja antes de vender."));
    EXPECT_EQ(rows("sales"), 3);
    EXPECT_EQ(rows("sale_lines"), 3);
    EXPECT_EQ(rows("stock_movements"), 3);
    EXPECT_EQ(rows("sale_payments"), 3);

    store.open_session();
    EXPECT_EQ(cash_sale("A")->receipt_no, "A-000003");
    // Past 999999 the number is not truncated: 1000000 prints as A-1000000.
    store.raw().exec("UPDATE receipt_counters SET last_number = 999999 WHERE series = 'A'");
    EXPECT_EQ(cash_sale("A")->receipt_no, "A-1000000");
}

// The limit is checked inside the recording against the balance as stored. Ana owes 8'000, and
// 8'000 + 3'000 = 11'000 exceeds 10'000, so that sale is refused. Reaching exactly 10'000 is
// allowed.
TEST_F(SqliteSaleRepositoryTest, checks_the_credit_limit_again_against_the_account_as_it_stands) {
    // The command saw a debt of 0; meanwhile Ana took 8,000 on credit.
    ASSERT_TRUE(store.sales->complete_sale(
        sale({line(1, "pan", 8'000, 1'000)}, {payment(PaymentMethod::Credit, 8'000)}, "ana")));
    // The counter is read before the refused sale to prove a refusal consumes no number.
    const auto counter = store.raw().value("SELECT last_number FROM receipt_counters");

    const auto over = store.sales->complete_sale(
        sale({line(1, "pan", 3'000, 1'000)}, {payment(PaymentMethod::Credit, 3'000)}, "ana"));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), AppError::validation("Con este fiado «Ana» pasaría su cupo de $10.000: hoy debe "
                                                 "$8.000 y quiere fiar $3.000."));
    EXPECT_EQ(store.raw().value("SELECT last_number FROM receipt_counters"), counter);
    EXPECT_EQ(rows("sales"), 1);
    EXPECT_EQ(store.balance_of("ana"), 8'000);

    // Up to the limit passes.
    EXPECT_TRUE(store.sales->complete_sale(
        sale({line(1, "pan", 2'000, 1'000)}, {payment(PaymentMethod::Credit, 2'000)}, "ana")));
    EXPECT_EQ(store.balance_of("ana"), 10'000);
}

// Eight threads each record 100 cash sales on the shared store. Failed recordings are skipped, so
// any failure shows up as a gap in the expected 1..800.
TEST_F(SqliteSaleRepositoryTest, parallel_recordings_get_unique_contiguous_numbers) {
    constexpr int THREADS = 8;
    constexpr int SALES_EACH = 100;
    std::vector<std::vector<std::int64_t>> numbers(THREADS);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([this, t, &numbers] {
                for (int i = 0; i < SALES_EACH; ++i) {
                    const auto recorded = cash_sale();
                    if (recorded) numbers[t].push_back(recorded->number);
                }
            });
        }
    }
    std::vector<std::int64_t> all;
    for (const auto& some : numbers) {
        EXPECT_TRUE(std::ranges::is_sorted(some));  // each thread's sales come one after the other
        all.insert(all.end(), some.begin(), some.end());
    }
    std::ranges::sort(all);
    std::vector<std::int64_t> expected(THREADS * SALES_EACH);
    // The expected numbers are 1 through 800 with no gap or duplicate.
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::int64_t>(i) + 1;
    EXPECT_EQ(all, expected);
    EXPECT_EQ(store.raw().column("SELECT COUNT(DISTINCT receipt_no) || ' ' || MAX(number) FROM sales"),
              (std::vector<std::string>{"800 800"}));
}

// Lists are ordered by created_at, then by number, newest first. The first and second sales share
// a millisecond, and the third comes one millisecond later. The fourth is in a new session after
// the first is voided.
TEST_F(SqliteSaleRepositoryTest, lists_newest_first_per_session_or_all_with_line_count_and_void_flag) {
    const auto first = store.sales->complete_sale(
        sale({line(1, "pan", 1'000, 1'000), line(2, "bolsa", 1'000, 200)}, {payment(PaymentMethod::Card, 1'200)}));
    const auto second = cash_sale();  // same millisecond: the higher number comes first
    store.clock->advance(1);
    const auto third = cash_sale();
    ASSERT_TRUE(first && second && third);
    ASSERT_TRUE(store.sales->record_sale_void(SaleTestStore::TERMINAL, first->id, 1, "error", 5));
    store.close_session(session);
    const std::string next = store.open_session();
    const auto fourth = cash_sale();
    ASSERT_TRUE(fourth);

    const auto all = store.sales->list_sales(std::nullopt, 100);
    ASSERT_TRUE(all);
    std::vector<std::string> seen;
    for (const auto& s : *all) seen.push_back(s.receipt_no);
    EXPECT_EQ(seen, (std::vector<std::string>{"A-000004", "A-000003", "A-000002", "A-000001"}));
    // The summary fields are id, receipt, time, user 7, total 1'200, two lines, and voided.
    EXPECT_EQ(all->back(), (SaleSummary{first->id, "A-000001", first->created_at, 7, 1'200, 2, true}));
    EXPECT_FALSE(all->front().voided);

    // A limit of 2 on the first session keeps its two newest sales, the newest being A-000003.
    EXPECT_EQ(store.sales->list_sales(session, 2)->size(), 2u);
    EXPECT_EQ(store.sales->list_sales(session, 2)->front().receipt_no, "A-000003");
    EXPECT_EQ(store.sales->list_sales(next, 100)->size(), 1u);
    // An unknown session yields an empty list, not an error.
    EXPECT_EQ(store.sales->list_sales(std::string("no-such-session"), 100)->size(), 0u);
}

// Each pass first resets the line to a readable unit and rate, then applies one bad change. An
// unknown unit or a tax rate outside the accepted range makes get_sale fail as Internal.
TEST_F(SqliteSaleRepositoryTest, a_line_that_cannot_be_read_fails_the_whole_sale) {
    const auto recorded = cash_sale();
    ASSERT_TRUE(recorded);
    for (const std::string change : {"unit = 'caja'", "tax_rate_bp = 10001", "tax_rate_bp = -1"}) {
        SCOPED_TRACE(change);
        store.raw().exec("UPDATE sale_lines SET unit = 'und', tax_rate_bp = 0");
        store.raw().exec("UPDATE sale_lines SET " + change);
        const auto read = store.sales->get_sale(recorded->id);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind(), AppError::Kind::Internal);
    }
    // A missing sale is a success with no value, unlike a stored sale that cannot be read.
    EXPECT_EQ(store.sales->get_sale("no-such-sale").value(), std::nullopt);
}

// ---- voids ----

TEST_F(SqliteSaleRepositoryTest, a_void_returns_the_stock_and_cancels_the_charge_as_the_sale_wrote_them) {
    // Pan sells 2'000 + 1'000 tracked, bolsa 1'000 untracked. The gross of 3'200 is paid by 200
    // card and 3'000 credit, so no cash is involved.
    const auto recorded = store.sales->complete_sale(
        sale({line(1, "pan", 2'000, 1'000), line(2, "bolsa", 1'000, 200), line(3, "pan", 1'000, 1'000)},
             {payment(PaymentMethod::Card, 200), payment(PaymentMethod::Credit, 3'000)}, "ana"));
    ASSERT_TRUE(recorded);
    // The product stops tracking stock after the sale: its stock comes back all the same.
    store.raw().exec("UPDATE products SET track_stock = 0 WHERE id = 'pan'");
    store.close_session(session);  // nothing to refund in cash: no drawer needed

    // The void carries reason, user 1 and time 99. The returned SaleVoid has cash refund 0, since
    // the sale took no cash.
    const auto voided = store.sales->record_sale_void(SaleTestStore::TERMINAL, recorded->id, 1, "Cliente devolvió", 99);
    ASSERT_TRUE(voided) << voided.error().debug_string();
    EXPECT_EQ(*voided, (SaleVoid{"Cliente devolvió", 1, 99, 0}));
    // The pan stock comes back from -3'000 to 0 through one positive movement per original
    // movement.
    EXPECT_EQ(store.stock_of("pan"), 0);
    EXPECT_EQ(store.raw().column("SELECT quantity_milli || ' ' || reason || ' ' || ref_type || ' ' || user_id "
                                 "FROM stock_movements WHERE kind = 'sale_void' ORDER BY rowid"),
              (std::vector<std::string>{"2000 Anulación A-000001 sale 1", "1000 Anulación A-000001 sale 1"}));
    EXPECT_EQ(store.balance_of("ana"), 0);
    // The credit charge is cancelled by a -3'000 void entry tied to no session.
    EXPECT_EQ(store.raw().value("SELECT amount || ' ' || (cash_session_id IS NULL) || ' ' || (method IS NULL) "
                                "FROM credit_entries WHERE kind = 'void'"),
              "-3000 1 1");
    EXPECT_EQ(rows("cash_movements"), 0);
    EXPECT_EQ(store.sales->get_sale(recorded->id).value()->voided, voided.value());

    // A second void of the same sale and a void of an unknown sale are both refused, leaving one
    // sale_voids row.
    EXPECT_EQ(store.sales->record_sale_void(SaleTestStore::TERMINAL, recorded->id, 1, "otra vez", 100).error(),
              AppError::validation("Esta venta ya fue anulada."));
    EXPECT_EQ(store.sales->record_sale_void(SaleTestStore::TERMINAL, "no-such-sale", 1, "x", 100).error(),
              AppError::validation("Esa venta ya no existe."));
    EXPECT_EQ(rows("sale_voids"), 1);
}

// A sale of 50'000 is paid by 30'000 cash (40'000 tendered) and 20'000 card. Voiding it refunds
// the 30'000 cash amount, not the tendered sum, from whichever drawer is open at void time. In its
// own session the sale simply drops out of the summary; in another session a void_refund movement
// is written; with none open the void is refused.
TEST_F(SqliteSaleRepositoryTest, a_cash_refund_goes_out_of_the_drawer_that_is_open_now) {
    struct Case {
        std::string_view name;
        enum { OwnSession, OtherSession, NoSession } drawer;
        std::string refusal;
        std::int64_t movements;  // void_refund rows written
    };
    const std::vector<Case> cases = {
        {"the sale's own session: its summary drops the sale", Case::OwnSession, "", 0},
        {"another session: a refund movement there", Case::OtherSession, "", 1},
        {"no session open", Case::NoSession, "Abre la caja para devolver el efectivo de esta venta.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a fresh store, so receipts restart at A-000001 and the fixture's data
        // stays untouched.
        SaleTestStore fresh;
        fresh.add_product("pan", "Pan", 1'000, true);
        const std::string own = fresh.open_session();
        const auto recorded = fresh.sales->complete_sale([&] {
            NewSale s = sale({line(1, "pan", 50'000, 1'000)},
                             {payment(PaymentMethod::Cash, 30'000, 40'000), payment(PaymentMethod::Card, 20'000)});
            s.paid = 60'000;
            s.change_given = 10'000;
            return s;
        }());
        ASSERT_TRUE(recorded);
        std::string open_now = own;
        if (c.drawer != Case::OwnSession) fresh.close_session(own);
        if (c.drawer == Case::OtherSession) open_now = fresh.open_session();
        // The drawer's expected cash is taken after the sessions are arranged; with no session it
        // stays unused.
        const Money expected_before = c.drawer == Case::NoSession
                                          ? 0
                                          : expected_cash(fresh.cash->cash_session_summary(open_now).value());

        const auto voided = fresh.sales->record_sale_void(SaleTestStore::TERMINAL, recorded->id, 1, "error", 5);
        if (!c.refusal.empty()) {
            EXPECT_EQ(voided.error(), AppError::validation(c.refusal));
            EXPECT_EQ(fresh.integer("SELECT COUNT(*) FROM sale_voids"), 0);
            // A refused void writes nothing: the stock stays at -50'000.
            EXPECT_EQ(fresh.stock_of("pan"), -50'000);
            continue;
        }
        ASSERT_TRUE(voided) << voided.error().debug_string();
        EXPECT_EQ(voided->cash_refund, 30'000);
        EXPECT_EQ(fresh.integer("SELECT COUNT(*) FROM cash_movements WHERE kind = 'void_refund' AND amount = 30000 "
                                "AND reason = 'Anulación A-000001' AND session_id = '" + open_now + "'"),
                  c.movements);
        const auto summary = fresh.cash->cash_session_summary(open_now);
        ASSERT_TRUE(summary);
        // Either way the drawer ends 30'000 lower, never twice.
        EXPECT_EQ(expected_cash(*summary), expected_before - 30'000);  // the refund leaves the drawer once
        EXPECT_EQ(summary->card_sales, 0);
    }
}

// Sales of 16'000 cash, 5'000 card, 1'000 cash and 200 credit are recorded in one session. The
// 1'000 sale is voided at the very millisecond of the close, so the close counts three sales. The
// other two are voided a millisecond later from the next session.
TEST_F(SqliteSaleRepositoryTest, a_closed_drawer_keeps_its_figures_when_its_sales_are_voided_later) {
    const auto later_cash = store.sales->complete_sale(
        sale({line(1, "pan", 16'000, 1'000)}, {payment(PaymentMethod::Cash, 16'000)}));
    const auto later_card = store.sales->complete_sale(
        sale({line(1, "pan", 5'000, 1'000)}, {payment(PaymentMethod::Card, 5'000)}));
    const auto at_close = cash_sale();
    const auto kept = store.sales->complete_sale(
        sale({line(1, "bolsa", 1'000, 200)}, {payment(PaymentMethod::Credit, 200)}, "ana"));
    ASSERT_TRUE(later_cash && later_card && at_close && kept);
    // A void in the very millisecond of the close was made before it: the close already left it out.
    const EpochMillis closed_at = store.clock->now_ms() + 1'000;
    ASSERT_TRUE(store.sales->record_sale_void(SaleTestStore::TERMINAL, at_close->id, 1, "error", closed_at));
    store.clock->set(closed_at);
    store.close_session(session);
    const CashSession closed = store.cash->get_cash_session(session).value().value();
    const CashSummary closing_summary = store.cash->cash_session_summary(session).value();
    EXPECT_EQ(
        closing_summary,
        (CashSummary{.sales_count = 3, .cash_sales = 16'000, .card_sales = 5'000, .credit_sales = 200}));
    // The closing row stores the same expected cash the summary yields.
    EXPECT_EQ(expected_cash(closing_summary), closed.closing->expected_cash);

    store.clock->advance(1);
    const std::string next = store.open_session();
    for (const auto& voided : {later_cash, later_card}) {
        ASSERT_TRUE(
            store.sales->record_sale_void(SaleTestStore::TERMINAL, voided->id, 1, "error", closed_at + 1));
    }

    EXPECT_EQ(store.cash->cash_session_summary(session).value(), closing_summary);
    EXPECT_EQ(store.cash->get_cash_session(session).value(), closed);
    // Voids after the close leave the closed session's summary and row as they were. Only the cash
    // refund of 16'000 lands in the new session; the card void refunds nothing in cash.
    EXPECT_EQ(store.cash->cash_session_summary(next).value(), (CashSummary{.void_refunds = 16'000}));
}

}  // namespace
}  // namespace tarvel
