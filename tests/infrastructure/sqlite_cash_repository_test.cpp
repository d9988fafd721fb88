/*
 * Tests the SQLite cash repository through CashTestStore, which provides the repository, raw SQL
 * access, and helpers that insert sales and account payments. The fixture's open and move helpers
 * call the repository for terminal-1 and turn any error into a test failure. The tests follow a
 * drawer's life: one open session per terminal, and movements only while it is open, listed by
 * time then id. They then cover a summary that counts unvoided sales by method along with
 * movements and account payments, a close that stores expected cash and the difference once, and
 * recent sessions listed newest first.
 */
#include "infrastructure/sqlite/sqlite_cash_repository.hpp"

#include <gtest/gtest.h>

#include "support/cash_test_store.hpp"

namespace tarvel {
namespace {

using testing::CashTestStore;

constexpr EpochMillis T0 = 1'700'000'000'000;

class SqliteCashRepositoryTest : public ::testing::Test {
  protected:
    // On failure it records the error and returns an empty session, so the test keeps running and
    // fails on its own checks.
    CashSession open(Money opening_float = 50000, std::int64_t user_id = 7, EpochMillis at = T0) {
        auto session = store.repository->open_cash_session("terminal-1", user_id, opening_float, at);
        if (!session) {
            ADD_FAILURE() << session.error().debug_string();
            return {};
        }
        return *session;
    }

    // Movements default to one millisecond after the default opening time, with a fixed reason and
    // user 7.
    void move(CashMovementKind kind, Money amount, EpochMillis at = T0 + 1) {
        auto moved = store.repository->add_cash_movement("terminal-1", kind, amount, "motivo", 7, at);
        if (!moved) ADD_FAILURE() << moved.error().debug_string();
    }

    CashTestStore store;
};

TEST_F(SqliteCashRepositoryTest, opens_one_session_per_terminal_and_reads_it_back_open) {
    store.raw().exec(
        "INSERT INTO terminal (terminal_id, business_id, created_at, updated_at) "
        "VALUES ('terminal-1', 'biz-1', 1, 1)");
    const CashSession session = open(150000, 7, T0);
    // The id is the first one the store hands out, and closing stays empty while the session is
    // open.
    EXPECT_EQ(session, (CashSession{"00000000-0000-7000-8000-000000000001", 7, T0, 150000, std::nullopt}));
    EXPECT_EQ(store.repository->find_open_session("terminal-1").value(), session);
    EXPECT_EQ(store.repository->get_cash_session(session.id).value(), session);
    // business_id is copied from the terminal row inserted above, and both stamps are the opening
    // time.
    EXPECT_EQ(
        store.raw().value("SELECT business_id || '/' || created_at || '/' || updated_at FROM cash_sessions"),
        "biz-1/" + std::to_string(T0) + "/" + std::to_string(T0));

    // A second open on the same terminal is refused, and the first session stays the only row.
    const auto second = store.repository->open_cash_session("terminal-1", 8, 0, T0 + 5);
    EXPECT_EQ(second.error(), AppError::validation("Ya hay una caja abierta."));
    EXPECT_EQ(store.repository->find_open_session("terminal-1").value(), session);
    EXPECT_EQ(store.raw().value("SELECT group_concat(id) FROM cash_sessions"), session.id);

    // Another terminal's drawer is its own.
    EXPECT_TRUE(store.repository->open_cash_session("terminal-2", 8, 0, T0 + 5));
    // Unknown terminals and session ids read as absent rather than as errors.
    EXPECT_EQ(store.repository->find_open_session("terminal-3").value(), std::nullopt);
    EXPECT_EQ(store.repository->get_cash_session("no-such").value(), std::nullopt);
}

TEST_F(SqliteCashRepositoryTest, a_write_the_schema_refuses_is_internal_and_leaves_nothing) {
    // A negative float and a zero movement are refused as Internal, and neither leaves a row.
    const auto negative = store.repository->open_cash_session("terminal-1", 7, -1, T0);
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().kind(), AppError::Kind::Internal);
    EXPECT_EQ(store.raw().value("SELECT id FROM cash_sessions"), "<no row>");

    open();
    const auto zero = store.repository->add_cash_movement("terminal-1", CashMovementKind::in, 0, "x", 7, T0);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().kind(), AppError::Kind::Internal);
    EXPECT_EQ(store.raw().value("SELECT id FROM cash_movements"), "<no row>");
}

TEST_F(SqliteCashRepositoryTest, movements_need_an_open_session_and_list_by_time_then_id) {
    const auto refused =
        store.repository->add_cash_movement("terminal-1", CashMovementKind::in, 100, "x", 7, T0);
    // With no open session the movement is refused as a validation error, before any row is
    // written.
    EXPECT_EQ(refused.error(), AppError::validation("Abre la caja primero."));
    EXPECT_EQ(store.raw().value("SELECT id FROM cash_movements"), "<no row>");

    const CashSession session = open();
    const auto later =
        store.repository->add_cash_movement("terminal-1", CashMovementKind::out, 300, " Pago ", 9, T0 + 20);
    ASSERT_TRUE(later);
    EXPECT_EQ(*later, (CashMovement{"00000000-0000-7000-8000-000000000002", session.id, CashMovementKind::out,
                                    300, " Pago ", 9, T0 + 20}));
    // Both movements at T0+10 list before the one at T0+20. Between equal times they follow id
    // order, which here matches insertion order.
    move(CashMovementKind::in, 100, T0 + 10);
    move(CashMovementKind::void_refund, 50, T0 + 10);

    const auto movements = store.repository->list_cash_movements(session.id).value();
    ASSERT_EQ(movements.size(), 3u);
    EXPECT_EQ(movements[0].kind, CashMovementKind::in);
    EXPECT_EQ(movements[1].kind, CashMovementKind::void_refund);
    EXPECT_EQ(movements[2], *later);
    EXPECT_TRUE(store.repository->list_cash_movements("no-such").value().empty());

    // A kind stored in another letter case cannot be read back, so the whole listing fails as
    // Internal.
    store.raw().exec("UPDATE cash_movements SET kind = 'IN' WHERE amount = 100");
    const auto broken = store.repository->list_cash_movements(session.id);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind(), AppError::Kind::Internal);
}

TEST_F(SqliteCashRepositoryTest,
       summary_counts_only_unvoided_sales_by_method_movements_and_account_payments) {
    const CashSession session = open(50000);
    EXPECT_EQ(store.repository->cash_session_summary(session.id).value(),
              (CashSummary{.opening_float = 50000}));

    store.add_sale(session.id, {{"cash", 20000}});
    store.add_sale(session.id, {{"card", 30000}});
    // A split sale counts once in sales_count but adds to both the cash and the transfer totals.
    store.add_sale(session.id, {{"cash", 1500}, {"transfer", 2500}});  // split: counts once
    store.add_sale(session.id, {{"credit", 8000}});
    // The voided sale and the rows of another session are left out of every total.
    store.add_sale(session.id, {{"cash", 9999}, {"card", 1}}, /*voided=*/true);
    store.add_sale("another-session", {{"cash", 777}});
    move(CashMovementKind::in, 5000);
    move(CashMovementKind::out, 2000);
    move(CashMovementKind::void_refund, 1000);
    // Account payments count as collected credit, with cash kept apart from other methods, and not
    // as sales.
    store.add_account_payment(session.id, "cash", 4000);
    store.add_account_payment(session.id, "transfer", 700);
    store.add_account_payment("another-session", "cash", 123);

    const CashSummary summary = store.repository->cash_session_summary(session.id).value();
    EXPECT_EQ(summary, (CashSummary{.opening_float = 50000,
                                    .sales_count = 4,
                                    .cash_sales = 21500,
                                    .transfer_sales = 2500,
                                    .card_sales = 30000,
                                    .credit_sales = 8000,
                                    .cash_in = 5000,
                                    .cash_out = 2000,
                                    .void_refunds = 1000,
                                    .credit_collected_cash = 4000,
                                    .credit_collected_other = 700}));
    // 50000 + 21500 + 5000 + 4000 - 2000 - 1000
    EXPECT_EQ(expected_cash(summary), 77500);

    // A summary for a session that does not exist fails as Internal rather than giving an empty
    // summary.
    const auto unknown = store.repository->cash_session_summary("no-such");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind(), AppError::Kind::Internal);
}

TEST_F(SqliteCashRepositoryTest, close_stores_expected_cash_and_difference_once) {
    const CashSession session = open(50000);
    store.add_sale(session.id, {{"cash", 20000}});
    move(CashMovementKind::out, 2000);

    const auto closed = store.repository->close_cash_session(session.id, 8, 60000, std::nullopt, T0 + 100);
    ASSERT_TRUE(closed) << closed.error().debug_string();
    // Expected cash is 50000 + 20000 - 2000 = 68000. Counting 60000 gives a difference of -8000,
    // stored below with NULL notes.
    EXPECT_EQ(closed->closing, (CashClosing{8, T0 + 100, 68000, 60000, std::nullopt}));
    EXPECT_EQ(
        store.raw().value("SELECT difference || '/' || quote(notes) || '/' || updated_at FROM cash_sessions"),
        "-8000/NULL/" + std::to_string(T0 + 100));
    EXPECT_EQ(store.repository->find_open_session("terminal-1").value(), std::nullopt);

    // A second close is refused and leaves the stored closing as it was.
    const auto again = store.repository->close_cash_session(session.id, 8, 1, std::string("otra"), T0 + 200);
    EXPECT_EQ(again.error(), AppError::validation("La caja ya está cerrada."));
    EXPECT_EQ(store.repository->get_cash_session(session.id).value(), *closed);
    EXPECT_EQ(store.repository->close_cash_session("no-such", 8, 1, std::nullopt, T0).error(),
              AppError::validation("Esa caja ya no existe."));

    // A sale voided after the close changes neither what the close stored nor the summary it was set against.
    const CashSummary at_close = store.repository->cash_session_summary(session.id).value();
    // The void is stamped one millisecond after the close at T0+100.
    store.raw().exec(
        "INSERT INTO sale_voids (id, sale_id, reason, user_id, cash_refund, created_at, updated_at) "
        "VALUES ('v', 'sale-1', 'x', 1, 20000, " +
        std::to_string(T0 + 101) + ", " + std::to_string(T0 + 101) + ")");
    EXPECT_EQ(store.repository->cash_session_summary(session.id).value(), at_close);
    EXPECT_EQ(at_close.cash_sales, 20000);
    EXPECT_EQ(store.repository->get_cash_session(session.id).value()->closing->expected_cash, 68000);

    // The drawer can open again, and a closed row missing its count does not read as valid.
    const CashSession next = open(0, 7, T0 + 300);
    ASSERT_TRUE(store.repository->close_cash_session(next.id, 7, 0, std::string("sin novedad"), T0 + 400));
    EXPECT_EQ(store.repository->get_cash_session(next.id).value()->closing->notes, "sin novedad");
    // Clearing counted_cash on a closed row makes the session unreadable, not a session with half
    // a closing.
    store.raw().exec("UPDATE cash_sessions SET counted_cash = NULL WHERE id = '" + next.id + "'");
    EXPECT_EQ(store.repository->get_cash_session(next.id).error().kind(), AppError::Kind::Internal);
}

TEST_F(SqliteCashRepositoryTest,
       recent_sessions_come_newest_first_and_newest_inserted_first_within_a_millisecond) {
    std::vector<std::string> ids;
    // Two sessions share T0+10, so their order comes from insertion: the later one lists first.
    for (const EpochMillis at : {T0, T0 + 10, T0 + 10}) {
        const CashSession session = open(0, 7, at);
        ASSERT_TRUE(store.repository->close_cash_session(session.id, 7, 0, std::nullopt, at + 1));
        ids.push_back(session.id);
    }
    std::vector<std::string> listed;
    const auto sessions = store.repository->list_recent_sessions("terminal-1", 10).value();
    for (const auto& session : sessions) listed.push_back(session.id);
    EXPECT_EQ(listed, (std::vector<std::string>{ids[2], ids[1], ids[0]}));
    // The limit caps the list, and a terminal with no sessions gives an empty one.
    EXPECT_EQ(store.repository->list_recent_sessions("terminal-1", 1).value().size(), 1u);
    EXPECT_TRUE(store.repository->list_recent_sessions("terminal-2", 10).value().empty());
}

}  // namespace
}  // namespace tarvel
