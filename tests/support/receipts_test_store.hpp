/*
 * Builds a ReceiptsState for receipt tests from a SaleTestStore, reusing its sale, business, cash,
 * customer, settings, audit and clock objects, so receipts read what the sale repository recorded.
 * Users live in a FakeUserRepository, and printing goes to a FakePrinterPort held here for the
 * test. Sales are written straight through complete_sale at SALE_TIME, outside the sales flow, so
 * their figures are exactly what the helpers put in.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/receipts_state.hpp"
#include "fakes/fake_printer_port.hpp"
#include "fakes/fake_user_repository.hpp"
#include "infrastructure/platform/local_date_time_formatter.hpp"
#include "support/sale_test_store.hpp"
#include "support/scoped_time_zone.hpp"

namespace tarvel::testing {

// 05/03/2025 14:30 in Bogotá (19:30 UTC).
inline constexpr EpochMillis SALE_TIME = 1'741'203'000'000;

// The real sale, cash and customer repositories of SaleTestStore behind a `receipts` state, with users
// in memory, the real local-time formatter and a recording printer.
struct ReceiptsTestStore {
    SaleTestStore store;
    std::shared_ptr<FakeUserRepository> users = std::make_shared<FakeUserRepository>();
    std::shared_ptr<FakePrinterPort> printer = std::make_shared<FakePrinterPort>();
    // Declared after store, users and printer because members initialise in declaration order and
    // this initialiser reads all three.
    std::shared_ptr<ReceiptsState> state =
        std::make_shared<ReceiptsState>(ReceiptsState{.sales = store.sales,
                                                      .businesses = store.business,
                                                      .cash = store.cash,
                                                      .customers = store.customers,
                                                      .settings = store.settings,
                                                      .users = users,
                                                      .formatter = std::make_shared<LocalDateTimeFormatter>(),
                                                      .printer = printer,
                                                      .audit = store.state->audit,
                                                      .clock = store.clock});

    void add_user(std::int64_t id, const std::string& display_name, Role role = Role::Cashier) {
        // Every user has the fixed business biz-1 and a second name built from the id, e.g. id 7
        // gives user7; the remaining fields are constants.
        const User user{id, "biz-1", "user" + std::to_string(id), display_name, role, "", true, std::nullopt};
        ASSERT_TRUE(users->save_user(user));
    }

    void set_paper(PaperFormat paper, std::optional<std::string> printer_name = std::nullopt) {
        TerminalSettings settings;
        settings.paper = paper;
        settings.printer_name = std::move(printer_name);
        // ASSERT_TRUE in a void helper returns from this helper only, not from the calling test.
        ASSERT_TRUE(store.settings->save_terminal_settings(settings, 1));
    }

    // Records the sale as given (the figures are stored unchanged) and answers its id.
    std::string record_sale(NewSale sale) {
        sale.terminal_id = SaleTestStore::TERMINAL;
        // The terminal is always SaleTestStore::TERMINAL, and an empty series defaults to A.
        if (sale.series.empty()) sale.series = "A";
        const auto recorded = store.sales->complete_sale(sale);
        EXPECT_TRUE(recorded) << recorded.error().debug_string();
        // On failure the test is marked failed and an empty id comes back, so later steps still
        // run.
        return recorded ? recorded->id : std::string();
    }

    // One unit of a product sold in "und" at `price`, paid in cash with `tendered`.
    std::string record_cash_sale(std::int64_t user_id, Money price, Money tendered) {
        NewSale sale;
        sale.user_id = user_id;
        sale.gross = price;
        sale.total = price;
        sale.paid = tendered;
        // Change is tendered minus price, e.g. price 4500 with 5000 tendered gives 500, set both
        // on the sale and on its single cash payment.
        sale.change_given = tendered - price;
        sale.created_at = SALE_TIME;
        SaleLine line;
        line.line_no = 1;
        line.product_id = "p-1";
        line.name = "Pan tajado";
        // 1000 thousandths is one unit; with no tax, gross, total and tax base all equal the
        // price.
        line.quantity_milli = 1000;
        line.unit_price = price;
        line.gross = price;
        line.total = price;
        line.tax_base = price;
        sale.lines.push_back(line);
        sale.payments.push_back(
            SalePayment{PaymentMethod::Cash, price, tendered, tendered - price, std::nullopt});
        return record_sale(std::move(sale));
    }
};

}  // namespace tarvel::testing
