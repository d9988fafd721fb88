// A sale voided after its drawer closed, seen through every command that shows a drawer's figures: the
// cash report, the session history and the open drawer's status, on the real SQLite repositories.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "application/cash_state.hpp"
#include "application/reports_state.hpp"
#include "infrastructure/sqlite/sqlite_report_repository.hpp"
#include "presentation/cash_commands.hpp"
#include "presentation/cash_report_commands.hpp"
#include "presentation/report_commands.hpp"
#include "presentation/sale_commands.hpp"
#include "support/document_command_test.hpp"

namespace tarvel {
namespace {

constexpr std::int64_t CASHIER = 7;
constexpr std::int64_t ADMIN = 1;
constexpr EpochMillis HOUR = 3'600'000;

class CashFiguresAfterVoid : public testing::DocumentCommandTest {
  protected:
    CashFiguresAfterVoid() {
        receipts.add_user(CASHIER, "Marta Gómez");
        receipts.store.clock->set(testing::SALE_TIME);
        states.manage(receipts.store.state);
        states.manage(
            std::make_shared<CashState>(CashState{testing::SaleTestStore::TERMINAL, receipts.store.cash,
                                                  receipts.store.state->audit, receipts.store.clock}));
        states.manage(std::make_shared<ReportsState>(
            ReportsState{.terminal_id = testing::SaleTestStore::TERMINAL,
                         .reports = std::make_shared<SqliteReportRepository>(receipts.store.database),
                         .cash = receipts.store.cash,
                         .users = receipts.users,
                         .formatter = std::make_shared<LocalDateTimeFormatter>()}));
    }

    Json ok(const CommandList& commands, std::string_view name, const Json& args = Json::object()) {
        auto answer = call(commands, name, args);
        if (!answer) {
            ADD_FAILURE() << name << ": " << answer.error().debug_string();
            return nullptr;
        }
        return *answer;
    }

    // The report's rows and the history's row of one session, as an admin sees them.
    struct Shown {
        Json report_rows;
        Json history_row;
        bool operator==(const Shown&) const = default;
    };
    Shown shown(const std::string& session_id) {
        auth.sign_in(Role::Admin, ADMIN);
        Shown seen{ok(cash_report_commands(), "cash_report_preview", {{"sessionId", session_id}}).at("rows"),
                   nullptr};
        for (const Json& row : ok(report_commands(), "report_cash_sessions"))
            if (row.at("session").at("id") == session_id) seen.history_row = row;
        return seen;
    }

    static std::vector<std::string> texts(const Json& rows) {
        std::vector<std::string> found;
        for (const Json& row : rows) found.push_back(words_of(row.at("text").get<std::string>()));
        return found;
    }
    static bool shows(const Json& rows, std::string_view words) {
        return std::ranges::count(texts(rows), std::string(words)) == 1;
    }
};

TEST_F(CashFiguresAfterVoid, TheClosedDrawerKeepsItsCloseAndTheOpenOneGivesTheRefund) {
    auth.sign_in(Role::Cashier, CASHIER);
    const std::string first =
        ok(cash_commands(), "cash_open", {{"openingFloat", 100'000}}).at("session").at("id");
    const std::string refunded = receipts.record_cash_sale(CASHIER, 16'250, 20'000);
    receipts.record_cash_sale(CASHIER, 83'125, 83'125);
    receipts.store.clock->advance(HOUR);
    const Json closed = ok(cash_commands(), "cash_close", {{"counted", 198'375}});
    EXPECT_EQ(closed.at("closing").at("expected"), 199'375);

    const Shown at_close = shown(first);
    ASSERT_TRUE(shows(at_close.report_rows, "Esperado $199.375"));
    ASSERT_TRUE(shows(at_close.report_rows, "Falta $1.000"));
    ASSERT_EQ(at_close.history_row.at("totalSales"), 99'375);
    ASSERT_EQ(at_close.history_row.at("salesCount"), 2);
    ASSERT_EQ(at_close.history_row.at("differenceText"), "faltan $1.000");

    auth.sign_in(Role::Cashier, CASHIER);
    receipts.store.clock->advance(HOUR);
    const std::string second =
        ok(cash_commands(), "cash_open", {{"openingFloat", 50'000}}).at("session").at("id");
    receipts.store.clock->advance(HOUR);
    auth.sign_in(Role::Admin, ADMIN);
    EXPECT_EQ(ok(sale_commands(), "sale_void", {{"saleId", refunded}, {"reason", "Cliente devolvió"}})
                  .at("voided")
                  .at("cashRefund"),
              16'250);

    EXPECT_EQ(shown(first), at_close);

    auth.sign_in(Role::Cashier, CASHIER);
    const Json open_summary = ok(cash_commands(), "cash_status").at("summary");
    EXPECT_EQ(open_summary.at("voidRefunds"), 16'250);
    EXPECT_EQ(open_summary.at("expectedCash"), 50'000 - 16'250);
    const Shown open_drawer = shown(second);
    EXPECT_TRUE(shows(open_drawer.report_rows, "- Devoluciones $16.250"));
    EXPECT_TRUE(shows(open_drawer.report_rows, "Esperado $33.750"));
    EXPECT_EQ(open_drawer.history_row.at("totalSales"), 0);
}

}  // namespace
}  // namespace tarvel
