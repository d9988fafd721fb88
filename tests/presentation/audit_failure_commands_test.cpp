// A change that was committed is answered as made whatever happens to its audit entry afterwards: the
// entry that cannot be written is logged instead, and nothing read after the change decides the answer.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "application/cash_state.hpp"
#include "application/catalog_state.hpp"
#include "application/customers_state.hpp"
#include "domain/log.hpp"
#include "presentation/cash_commands.hpp"
#include "presentation/catalog_commands.hpp"
#include "presentation/customer_commands.hpp"
#include "presentation/sale_commands.hpp"
#include "support/run_command.hpp"
#include "support/sale_test_store.hpp"
#include "support/test_auth.hpp"

namespace tarvel {
namespace {

using testing::SaleTestStore;
using testing::TestAuth;

// Opens the drawer, and signs in with whichever role a change needs.
constexpr std::int64_t USER = 9;

class AuditFailureCommands : public ::testing::Test {
  public:  // the cases' steps reach it as well
    AuditFailureCommands() {
        store.add_product("pan", "Pan", 12'500, false);
        store.add_customer("ana", "Ana", 50'000);
        store.open_session(USER);
        for (const auto& family : {sale_commands(), cash_commands(), catalog_commands(), customer_commands()})
            commands.insert(commands.end(), family.begin(), family.end());
        states.manage(auth.service());
        states.manage(store.state);
        states.manage(
            std::make_shared<CashState>(CashState{SaleTestStore::TERMINAL, store.cash, audit, store.clock}));
        states.manage(std::make_shared<CatalogState>(
            CatalogState{store.catalog, audit, store.clock, store.ids, nullptr}));
        states.manage(std::make_shared<CustomersState>(
            CustomersState{SaleTestStore::TERMINAL, store.customers, audit, store.clock, store.ids}));
        auth.sign_in(Role::Admin, USER);
        set_log_sink([this](std::string_view line) {
            std::lock_guard lock(logged_mutex);
            logged.emplace_back(line);
        });
    }
    ~AuditFailureCommands() override { set_log_sink({}); }

    Result<Json> call(std::string_view name, const Json& args) {
        return testing::run_command(commands, name, args, states);
    }

    // The arguments of a sale of one pan paid with this payment.
    static Json pan_sale(const Json& payment, const Json& customer = nullptr) {
        const Json request = {{"lines", Json::array({{{"productId", "pan"}, {"quantityMilli", 1000}}})},
                              {"payments", Json::array({payment})},
                              {"customerId", customer}};
        return Json{{"request", request}};
    }

    std::string sell_pan(const Json& payment, const Json& customer = nullptr) {
        const auto sold = call("sale_complete", pan_sale(payment, customer));
        EXPECT_TRUE(sold) << sold.error().debug_string();
        return sold ? (*sold)["id"].get<std::string>() : std::string();
    }

    std::vector<std::string> log_lines() {
        std::lock_guard lock(logged_mutex);
        return logged;
    }

    SaleTestStore store;
    std::shared_ptr<AuditLog> audit = store.state->audit;
    TestAuth auth;
    StateRegistry states;
    CommandList commands;
    std::mutex logged_mutex;
    std::vector<std::string> logged;
};

TEST_F(AuditFailureCommands, TheChangeIsAnsweredAsMadeAndTheLostEntryIsLogged) {
    struct Case {
        std::string_view name;
        Role role;
        std::string_view command;
        std::function<Json(AuditFailureCommands&)> arguments;  // made while the audit log still works
        std::string_view stored;                               // counts the rows the change adds
        std::string_view action;
    };
    const Case cases[] = {
        {"sale", Role::Cashier, "sale_complete",
         [](AuditFailureCommands&) { return pan_sale(Json{{"method", "card"}, {"amount", 12'500}}); },
         "SELECT COUNT(*) FROM sales", "sale.completed"},
        {"void", Role::Admin, "sale_void",
         [](AuditFailureCommands& test) {
             return Json{{"saleId", test.sell_pan({{"method", "cash"}, {"amount", 12'500}})},
                         {"reason", "Cliente devolvió"}};
         },
         "SELECT COUNT(*) FROM sale_voids", "sale.voided"},
        {"drawer movement", Role::Cashier, "cash_add_movement",
         [](AuditFailureCommands&) { return Json{{"kind", "in"}, {"amount", 5'000}, {"reason", "Sencillo"}}; },
         "SELECT COUNT(*) FROM cash_movements WHERE kind = 'in'", "cash.income"},
        {"catalogue change", Role::Admin, "catalog_save_product",
         [](AuditFailureCommands&) {
             const Json product = {{"name", "Arroz"},       {"barcodes", Json::array()}, {"unit", "und"},
                                   {"price", 1'000},        {"cost", 600},               {"taxCategoryId", "tax-0"},
                                   {"trackStock", false},   {"minStockMilli", 0}};
             return Json{{"product", product}};
         },
         "SELECT COUNT(*) FROM products WHERE name = 'Arroz'", "catalog.product_created"},
        {"customer payment", Role::Cashier, "customer_receive_payment",
         [](AuditFailureCommands& test) {
             test.sell_pan({{"method", "credit"}, {"amount", 12'500}}, "ana");
             return Json{{"customerId", "ana"}, {"amount", 5'000}, {"method", "cash"}};
         },
         "SELECT COUNT(*) FROM credit_entries WHERE kind = 'payment'", "credit.payment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auth.sign_in(c.role, USER);
        store.audit_entries->fail_with(std::nullopt);
        const Json args = c.arguments(*this);
        const auto stored_before = store.integer(std::string(c.stored));
        store.audit_entries->fail_with(AppError::internal("database or disk is full"));
        const std::size_t lines_before = log_lines().size();

        const auto answer = call(c.command, args);
        EXPECT_TRUE(answer) << answer.error().debug_string();
        EXPECT_EQ(store.integer(std::string(c.stored)), stored_before + 1);
        const auto lines = log_lines();
        const std::vector<std::string> new_lines(lines.begin() + static_cast<std::ptrdiff_t>(lines_before),
                                                 lines.end());
        EXPECT_EQ(new_lines, std::vector<std::string>{"no se pudo guardar el registro de auditoría de " +
                                                      std::string(c.action) +
                                                      ": Internal(\"database or disk is full\")"});
    }
}

// The real sale repository, except that every read of a sale fails once a void has been recorded.
class SaleReadsFailAfterAVoid : public SaleRepository {
  public:
    explicit SaleReadsFailAfterAVoid(std::shared_ptr<SaleRepository> real) : real_(std::move(real)) {}

    Result<Sale> complete_sale(const NewSale& sale) override { return real_->complete_sale(sale); }
    Result<std::optional<Sale>> get_sale(std::string_view sale_id) override {
        if (voided_) return std::unexpected(AppError::internal("disk I/O error"));
        return real_->get_sale(sale_id);
    }
    Result<std::vector<SaleSummary>> list_sales(const std::optional<std::string>& cash_session_id,
                                                std::int64_t limit) override {
        return real_->list_sales(cash_session_id, limit);
    }
    Result<SaleVoid> record_sale_void(std::string_view terminal_id, std::string_view sale_id,
                                      std::int64_t user_id, std::string_view reason,
                                      EpochMillis now) override {
        auto recorded = real_->record_sale_void(terminal_id, sale_id, user_id, reason, now);
        voided_ = recorded.has_value();
        return recorded;
    }

  private:
    std::shared_ptr<SaleRepository> real_;
    bool voided_ = false;
};

TEST_F(AuditFailureCommands, AVoidIsAnsweredFromWhatItRecordedNotFromAReadAfterIt) {
    const std::string id = sell_pan({{"method", "cash"}, {"amount", 12'500}});
    const Json sold = call("sale_get", {{"id", id}}).value();
    auto sales = std::make_shared<SalesState>(*store.state);
    sales->sales = std::make_shared<SaleReadsFailAfterAVoid>(store.sales);
    StateRegistry failing_reads;
    failing_reads.manage(auth.service());
    failing_reads.manage(sales);

    const auto voided = testing::run_command(commands, "sale_void",
                                             {{"saleId", id}, {"reason", "Cliente devolvió"}}, failing_reads);
    ASSERT_TRUE(voided) << voided.error().debug_string();
    Json expected = sold;
    expected["voided"] = call("sale_get", {{"id", id}}).value()["voided"];
    EXPECT_EQ(voided->dump(), expected.dump());
    EXPECT_EQ(expected["voided"]["reason"], "Cliente devolvió");
}

}  // namespace
}  // namespace tarvel
