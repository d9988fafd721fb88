/*
 * Turns compact ReportSale descriptions into full NewSale records written through the real sale
 * repository, so report tests can query the SqliteReportRepository over the same database. record
 * derives each line's gross and tax base, sums the lines into the sale totals, opens a cash
 * session first when the terminal has none, and pays with one cash payment of the total when no
 * payments are given. ReportsState wires the report repository, the cash repository, the in-memory
 * users and the local-time formatter for the store's terminal.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "application/reports_state.hpp"
#include "fakes/fake_user_repository.hpp"
#include "infrastructure/platform/local_date_time_formatter.hpp"
#include "infrastructure/sqlite/sqlite_report_repository.hpp"
#include "support/sale_test_store.hpp"

namespace tarvel::testing {

// One line of a recorded sale by its report figures: gross is total + discount, the tax base total − tax.
struct ReportLine {
    std::string product_id;
    std::string name;
    QuantityMilli quantity_milli = 1000;
    Money total = 0;
    Money unit_cost = 0;
    Money tax = 0;
    Money discount = 0;
};

struct ReportSale {
    EpochMillis created_at = 0;
    std::int64_t user_id = 7;
    std::vector<ReportLine> lines;
    std::vector<std::pair<PaymentMethod, Money>> payments;  // empty: one cash payment of the total
    std::optional<std::string> customer_id;
};

// The real sale, cash and report repositories of SaleTestStore behind a `reports` state, users in memory
// and the real local-time formatter. Sales are recorded through the sale repository into one open session.
struct ReportTestStore {
    SaleTestStore store;
    std::shared_ptr<FakeUserRepository> users = std::make_shared<FakeUserRepository>();
    // Shares store.database, so it reads the rows the sale repository writes.
    std::shared_ptr<SqliteReportRepository> reports =
        std::make_shared<SqliteReportRepository>(store.database);
    std::shared_ptr<ReportsState> state =
        std::make_shared<ReportsState>(ReportsState{.terminal_id = SaleTestStore::TERMINAL,
                                                    .reports = reports,
                                                    .cash = store.cash,
                                                    .users = users,
                                                    .formatter = std::make_shared<LocalDateTimeFormatter>()});

    void add_user(std::int64_t id, const std::string& display_name) {
        const User user{id,   "biz-1",     "user" + std::to_string(id), display_name, Role::Cashier, "",
                        true, std::nullopt};
        ASSERT_TRUE(users->save_user(user));
    }

    // Records the sale (opening the drawer first when none is open) and answers its id.
    std::string record(const ReportSale& wanted) {
        // A failed lookup and a lookup with no open session both count as none, and then a session
        // is opened.
        if (!store.cash->find_open_session(SaleTestStore::TERMINAL).value_or(std::nullopt))
            store.open_session();
        NewSale sale;
        sale.terminal_id = SaleTestStore::TERMINAL;
        sale.series = "A";
        sale.user_id = wanted.user_id;
        sale.customer_id = wanted.customer_id;
        sale.created_at = wanted.created_at;
        for (const ReportLine& given : wanted.lines) {
            SaleLine line;
            // Lines are numbered from 1 in the order given.
            line.line_no = static_cast<std::uint32_t>(sale.lines.size() + 1);
            line.product_id = given.product_id;
            line.name = given.name;
            line.quantity_milli = given.quantity_milli;
            line.unit_cost = given.unit_cost;
            // Example: total 9000 with discount 1000 and tax 1437 gives gross 10000 and tax base
            // 7563.
            line.gross = given.total + given.discount;
            line.discount = given.discount;
            line.total = given.total;
            line.tax_amount = given.tax;
            line.tax_base = given.total - given.tax;
            // The sale's gross, discount, tax and total are the sums of its lines' figures.
            sale.gross += line.gross;
            sale.discount_total += line.discount;
            sale.tax_total += line.tax_amount;
            sale.total += line.total;
            sale.lines.push_back(line);
        }
        auto payments = wanted.payments;
        // With no payments given, one cash payment of the summed total is added, so paid equals
        // total.
        if (payments.empty()) payments.emplace_back(PaymentMethod::Cash, sale.total);
        for (const auto& [method, amount] : payments) {
            // Each payment is tendered exactly, with zero change.
            sale.payments.push_back(SalePayment{method, amount, amount, 0, std::nullopt});
            sale.paid += amount;
        }
        const auto recorded = store.sales->complete_sale(sale);
        EXPECT_TRUE(recorded) << recorded.error().debug_string();
        return recorded ? recorded->id : std::string();
    }

    void void_sale(const std::string& sale_id, EpochMillis at) {
        const auto voided = store.sales->record_sale_void(SaleTestStore::TERMINAL, sale_id, 1, "error", at);
        // A failed void marks the test failed but lets it go on.
        EXPECT_TRUE(voided) << voided.error().debug_string();
    }
};

}  // namespace tarvel::testing
