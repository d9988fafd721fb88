// A change that was committed is answered as made whatever happens to its audit entry afterwards: the
// entry that cannot be written is logged instead, and nothing read after the change turns the answer into
// an error.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "application/cash_state.hpp"
#include "application/catalog_state.hpp"
#include "application/customers_state.hpp"
#include "application/ports/cash_repository.hpp"
#include "application/ports/customer_repository.hpp"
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

// Wires the sale, cash, catalog and customer commands to states that share one AuditLog taken from
// the store. A single fail_with on store.audit_entries therefore makes every audited change lose
// its entry.
class AuditFailureCommands : public ::testing::Test {
  public:  // the cases' steps reach it as well
    // Adds pan at 12'500 and ana with 50'000, and opens the drawer for USER before any command
    // runs, so sales and movements find an open session.
    AuditFailureCommands() {
        store.add_product("pan", "Pan", 12'500, false);
        store.add_customer("ana", "Ana", 50'000);
        store.open_session(USER);
        // Concatenates the four families into the one list that every call hands to run_command.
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
        // Admin by default; each case signs in again with the role its command needs.
        auth.sign_in(Role::Admin, USER);
        // Collects every log line under the mutex, so log_lines can take a consistent copy while
        // lines are being added.
        set_log_sink([this](std::string_view line) {
            std::lock_guard lock(logged_mutex);
            logged.emplace_back(line);
        });
    }
    // The sink captures this, so it is cleared before the fixture is destroyed.
    ~AuditFailureCommands() override { set_log_sink({}); }

    Result<Json> call(std::string_view name, const Json& args) {
        return testing::run_command(commands, name, args, states);
    }

    // The arguments of a sale of one pan paid with this payment.
    static Json pan_sale(const Json& payment, const Json& customer = nullptr) {
        // quantityMilli 1000 is one unit, so one pan at 12'500 is paid in full by a payment of
        // 12'500. A null customer leaves the sale without one.
        const Json request = {{"lines", Json::array({{{"productId", "pan"}, {"quantityMilli", 1000}}})},
                              {"payments", Json::array({payment})},
                              {"customerId", customer}};
        return Json{{"request", request}};
    }

    std::string sell_pan(const Json& payment, const Json& customer = nullptr) {
        // A failed sale is recorded as a test failure but returns an empty id, letting the calling
        // case go on and fail on its own checks.
        const auto sold = call("sale_complete", pan_sale(payment, customer));
        EXPECT_TRUE(sold) << sold.error().debug_string();
        return sold ? (*sold)["id"].get<std::string>() : std::string();
    }

    // Returns a copy, so callers can compare it after the lock is released.
    std::vector<std::string> log_lines() {
        std::lock_guard lock(logged_mutex);
        return logged;
    }

    SaleTestStore store;
    // Initialised from store, which is declared first; moving this member above store would read
    // store before it is constructed.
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
             // The void needs a sale of its own, sold while audit writes still succeed.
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
             // Puts a credit sale on ana's account before the 5'000 payment is received.
             test.sell_pan({{"method", "credit"}, {"amount", 12'500}}, "ana");
             return Json{{"customerId", "ana"}, {"amount", 5'000}, {"method", "cash"}};
         },
         "SELECT COUNT(*) FROM credit_entries WHERE kind = 'payment'", "credit.payment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Signed in per case, since the void and the catalogue change run as Admin while the
        // others run as Cashier.
        auth.sign_in(c.role, USER);
        // Audit writes succeed again while the arguments are built, so setup steps write their own
        // entries and log nothing.
        store.audit_entries->fail_with(std::nullopt);
        const Json args = c.arguments(*this);
        // Counted after the setup, so the count already includes rows the setup made, such as the
        // sale a void needs, and only the command's row raises it by one.
        const auto stored_before = store.integer(std::string(c.stored));
        // From here on every audit write fails with this error.
        store.audit_entries->fail_with(AppError::internal("database or disk is full"));
        // Lines logged before the command are skipped in the comparison below.
        const std::size_t lines_before = log_lines().size();

        const auto answer = call(c.command, args);
        EXPECT_TRUE(answer) << answer.error().debug_string();
        // The change stays committed even though its audit entry is lost.
        EXPECT_EQ(store.integer(std::string(c.stored)), stored_before + 1);
        const auto lines = log_lines();
        const std::vector<std::string> new_lines(lines.begin() + static_cast<std::ptrdiff_t>(lines_before),
                                                 lines.end());
        // Exactly one line, naming the action and the repository's error. For the sale it reads:
        // no se pudo guardar el registro de auditoría de sale.completed: Internal("database or
        // disk is full").
        EXPECT_EQ(new_lines, std::vector<std::string>{"no se pudo guardar el registro de auditoría de " +
                                                      std::string(c.action) +
                                                      ": Internal(\"database or disk is full\")"});
    }
}

// The real sale repository, except that every read of a sale fails once a void has been recorded.
class SaleReadsFailAfterAVoid : public SaleRepository {
  public:
    // Forwards every call to the repository it wraps, which the store also holds.
    explicit SaleReadsFailAfterAVoid(std::shared_ptr<SaleRepository> real) : real_(std::move(real)) {}

    Result<Sale> complete_sale(const NewSale& sale) override { return real_->complete_sale(sale); }
    Result<std::optional<Sale>> get_sale(std::string_view sale_id) override {
        // Once a void is recorded, every read fails whatever the id.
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
        // Set from the outcome of the latest record, so a failed void leaves reads working.
        voided_ = recorded.has_value();
        return recorded;
    }

  private:
    std::shared_ptr<SaleRepository> real_;
    bool voided_ = false;
};

TEST_F(AuditFailureCommands, AVoidIsAnsweredFromWhatItRecordedNotFromAReadAfterIt) {
    // The sale is read once through the working states. That JSON, with its voided field filled
    // in, is the only answer the void may give.
    const std::string id = sell_pan({{"method", "cash"}, {"amount", 12'500}});
    const Json sold = call("sale_get", {{"id", id}}).value();
    // A new SalesState made from store.state. Replacing its sales repository below leaves
    // store.state, and the fixture's own calls, on the working one.
    auto sales = std::make_shared<SalesState>(*store.state);
    sales->sales = std::make_shared<SaleReadsFailAfterAVoid>(store.sales);
    // Holds only auth and the failing sales state, so sale_void runs against the wrapper.
    StateRegistry failing_reads;
    failing_reads.manage(auth.service());
    failing_reads.manage(sales);

    const auto voided = testing::run_command(commands, "sale_void",
                                             {{"saleId", id}, {"reason", "Cliente devolvió"}}, failing_reads);
    ASSERT_TRUE(voided) << voided.error().debug_string();
    Json expected = sold;
    // The voided part is read back through the working repositories, since what the void records
    // is only known after it.
    expected["voided"] = call("sale_get", {{"id", id}}).value()["voided"];
    // Every get_sale after the void fails, so the answer can match only if the command builds it
    // without reading the sale again.
    EXPECT_EQ(voided->dump(), expected.dump());
    EXPECT_EQ(expected["voided"]["reason"], "Cliente devolvió");
}

// What happens between a change and the read after it.
enum class AfterTheChange {
    ReadsFail,     // the disk fails, or a restore has just put its file in place
    DrawerClosed,  // another page closes the drawer
};

// The real cash repository, except that once it has opened a drawer or recorded a movement, what the
// case says happens.
class CashAfterAChange : public CashRepository {
  public:
    // after picks which of the two events follows a change.
    CashAfterAChange(std::shared_ptr<CashRepository> real, AfterTheChange after)
        : real_(std::move(real)), after_(after) {}

    // Each read goes through read() first, which turns it into an error in the ReadsFail case once
    // a change has happened.
    Result<std::optional<CashSession>> find_open_session(std::string_view terminal_id) override {
        TRY_VOID(read());
        return real_->find_open_session(terminal_id);
    }
    Result<std::optional<CashSession>> get_cash_session(std::string_view session_id) override {
        TRY_VOID(read());
        return real_->get_cash_session(session_id);
    }
    Result<std::vector<CashSession>> list_recent_sessions(std::string_view terminal_id,
                                                          std::int64_t limit) override {
        TRY_VOID(read());
        return real_->list_recent_sessions(terminal_id, limit);
    }
    Result<CashSession> open_cash_session(std::string_view terminal_id, std::int64_t user_id,
                                          Money opening_float, EpochMillis now) override {
        auto opened = real_->open_cash_session(terminal_id, user_id, opening_float, now);
        // Only a committed opening counts as a change.
        if (opened) changed(opened->id, now);
        return opened;
    }
    Result<CashMovement> add_cash_movement(std::string_view terminal_id, CashMovementKind kind, Money amount,
                                           std::string_view reason, std::int64_t user_id,
                                           EpochMillis now) override {
        auto added = real_->add_cash_movement(terminal_id, kind, amount, reason, user_id, now);
        // The movement's session is the one changed() closes in the DrawerClosed case.
        if (added) changed(added->session_id, now);
        return added;
    }
    Result<std::vector<CashMovement>> list_cash_movements(std::string_view session_id) override {
        TRY_VOID(read());
        return real_->list_cash_movements(session_id);
    }
    Result<CashSummary> cash_session_summary(std::string_view session_id) override {
        TRY_VOID(read());
        return real_->cash_session_summary(session_id);
    }
    Result<CashSession> close_cash_session(std::string_view session_id, std::int64_t user_id,
                                           Money counted_cash, const std::optional<std::string>& notes,
                                           EpochMillis now) override {
        // Closing passes straight through and never trips read().
        return real_->close_cash_session(session_id, user_id, counted_cash, notes, now);
    }

  private:
    Result<void> read() const {
        // Reads fail only in the ReadsFail case and only after a change. In the DrawerClosed case
        // they keep working, so they find the drawer closed.
        if (changed_ && after_ == AfterTheChange::ReadsFail)
            return std::unexpected(AppError::internal("disk I/O error"));
        return {};
    }
    // Marks the change. In the DrawerClosed case it then closes the session at once through the
    // real repository, as user USER + 1 with 0 counted and no notes, before the command's own
    // reads.
    void changed(const std::string& session_id, EpochMillis now) {
        changed_ = true;
        if (after_ != AfterTheChange::DrawerClosed) return;
        const auto closed = real_->close_cash_session(session_id, USER + 1, 0, std::nullopt, now);
        EXPECT_TRUE(closed) << closed.error().debug_string();
    }

    std::shared_ptr<CashRepository> real_;
    AfterTheChange after_;
    bool changed_ = false;
};

// The real customer repository, except that every read fails once it has recorded a payment.
class AccountReadsFailAfterAPayment : public CustomerRepository {
  public:
    // Forwards to the store's customer repository.
    explicit AccountReadsFailAfterAPayment(std::shared_ptr<CustomerRepository> real)
        : real_(std::move(real)) {}

    Result<std::vector<CustomerListRow>> list_customers(bool include_inactive) override {
        TRY_VOID(read());
        return real_->list_customers(include_inactive);
    }
    Result<std::optional<Customer>> get_customer(std::string_view id) override {
        TRY_VOID(read());
        return real_->get_customer(id);
    }
    Result<std::optional<Customer>> find_customer_by_document(std::string_view document) override {
        TRY_VOID(read());
        return real_->find_customer_by_document(document);
    }
    Result<Money> customer_balance(std::string_view customer_id) override {
        TRY_VOID(read());
        return real_->customer_balance(customer_id);
    }
    Result<void> save_customer(const Customer& customer, EpochMillis now) override {
        // Saving a customer passes through and does not trip the failure.
        return real_->save_customer(customer, now);
    }
    Result<std::vector<CreditEntry>> list_credit_entries(std::string_view customer_id,
                                                         std::int64_t limit) override {
        TRY_VOID(read());
        return real_->list_credit_entries(customer_id, limit);
    }
    Result<CreditEntry> record_credit_payment(std::string_view terminal_id, std::string_view customer_id,
                                              Money amount, PaymentMethod method,
                                              const std::optional<std::string>& reference,
                                              std::int64_t user_id, EpochMillis now) override {
        auto recorded =
            real_->record_credit_payment(terminal_id, customer_id, amount, method, reference, user_id, now);
        // Set from the latest record, so only a committed payment makes reads fail.
        paid_ = recorded.has_value();
        return recorded;
    }
    Result<std::optional<Customer>> save_customer_with_unique_document(const Customer& customer,
                                                                       EpochMillis now) override {
        return real_->save_customer_with_unique_document(customer, now);
    }

  private:
    Result<void> read() const {
        // From then on every read fails, the balance and credit entries included.
        if (paid_) return std::unexpected(AppError::internal("disk I/O error"));
        return {};
    }

    std::shared_ptr<CustomerRepository> real_;
    bool paid_ = false;
};

// Once the drawer's opening, a movement or a payment on account is committed, the answer is the state
// read after it; when that read fails, the state known before it with the change applied, which is what a
// read would have found; a drawer closed meanwhile from another page is answered as closed. Never an
// error: a payment told as failed is taken again, and the customer's debt paid off twice.
TEST_F(AuditFailureCommands, ADrawerChangeOrAPaymentIsAnsweredAsMadeWhateverTheReadAfterItFinds) {
    // What the page reads after the answer, through the working repositories: the answer must be it.
    const std::function<Json()> drawer = [this] { return call("cash_status", Json::object()).value(); };
    // The account as the page would read it after a payment, through the working states.
    const std::function<Json()> account = [this] {
        return call("customer_account", {{"id", "ana"}}).value();
    };
    // Brings the store's drawer to the wanted state without commands; cash_status answers null
    // when no drawer is open.
    const auto open_drawer = [&](bool open) {
        const Json status = drawer();
        if (!status.is_null() && !open) store.close_session(status["session"]["id"]);
        if (status.is_null() && open) store.open_session(USER);
    };
    // The 20'000 opening float both opening cases use.
    const Json opening = {{"openingFloat", 20'000}};
    // The 3'000 withdrawal both movement cases use.
    const Json movement = {{"kind", "out"}, {"amount", 3'000}, {"reason", "Hielo"}};
    struct Case {
        std::string_view name;
        std::string_view command;
        std::function<Json(AuditFailureCommands&)> arguments;  // sets the case up
        AfterTheChange after;
        std::string_view stored;  // counts the rows the change adds
        // A reference to drawer or account, which both outlive the cases array.
        const std::function<Json()>& read_again;
    };
    // Cases run in order over the same store, so each one first puts the drawer in the state it
    // needs.
    const Case cases[] = {
        {"opening, reads fail", "cash_open",
         [&](AuditFailureCommands&) {
             // Starts from a closed drawer, so cash_open opens a new session.
             open_drawer(false);
             return opening;
         },
         AfterTheChange::ReadsFail, "SELECT COUNT(*) FROM cash_sessions", drawer},
        {"opening, the drawer closed meanwhile", "cash_open",
         [&](AuditFailureCommands&) {
             open_drawer(false);
             return opening;
         },
         AfterTheChange::DrawerClosed, "SELECT COUNT(*) FROM cash_sessions", drawer},
        {"movement, reads fail", "cash_add_movement",
         [&](AuditFailureCommands& test) {
             open_drawer(true);
             // Figures of the drawer's own, which the answer must carry as they stood.
             test.sell_pan({{"method", "cash"}, {"amount", 20'000}});
             // Goes through the working states, so this income is part of the state before the
             // failing change.
             EXPECT_TRUE(
                 test.call("cash_add_movement", {{"kind", "in"}, {"amount", 5'000}, {"reason", "Sencillo"}}));
             return movement;
         },
         AfterTheChange::ReadsFail, "SELECT COUNT(*) FROM cash_movements", drawer},
        {"movement, the drawer closed meanwhile", "cash_add_movement",
         [&](AuditFailureCommands&) {
             open_drawer(true);
             return movement;
         },
         AfterTheChange::DrawerClosed, "SELECT COUNT(*) FROM cash_movements", drawer},
        {"payment on account, reads fail", "customer_receive_payment",
         [&](AuditFailureCommands& test) {
             // Keeps the drawer open or reopens it, so the credit sale and the earlier payment go
             // through.
             open_drawer(true);
             // A 12'500 credit sale and a 2'000 transfer payment give ana earlier entries, which
             // the failing read can no longer fetch.
             test.sell_pan({{"method", "credit"}, {"amount", 12'500}}, "ana");
             EXPECT_TRUE(test.call("customer_receive_payment",
                                   {{"customerId", "ana"}, {"amount", 2'000}, {"method", "transfer"}}));
             return Json{{"customerId", "ana"}, {"amount", 5'000}, {"method", "cash"}};
         },
         AfterTheChange::ReadsFail, "SELECT COUNT(*) FROM credit_entries WHERE kind = 'payment'", account},
    };
    // Signed in once, as Cashier, for every case.
    auth.sign_in(Role::Cashier, USER);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json args = c.arguments(*this);
        const auto stored_before = store.integer(std::string(c.stored));
        // A new registry and new wrappers for each case, so changed_ and paid_ start false and the
        // cash wrapper gets this case's AfterTheChange.
        StateRegistry after_the_change;
        after_the_change.manage(auth.service());
        after_the_change.manage(std::make_shared<CashState>(
            CashState{SaleTestStore::TERMINAL, std::make_shared<CashAfterAChange>(store.cash, c.after), audit,
                      store.clock}));
        // Customer reads are wrapped in the cash cases too. No payment is recorded there, so they
        // pass straight through.
        after_the_change.manage(std::make_shared<CustomersState>(CustomersState{
            SaleTestStore::TERMINAL, std::make_shared<AccountReadsFailAfterAPayment>(store.customers), audit,
            store.clock, store.ids}));

        const auto answer = testing::run_command(commands, c.command, args, after_the_change);
        EXPECT_TRUE(answer) << answer.error().debug_string();
        // Skips the remaining checks when the answer failed, since they would dereference it.
        if (!answer) continue;
        // The change is committed exactly once.
        EXPECT_EQ(store.integer(std::string(c.stored)), stored_before + 1);
        // Read through the fixture's working states, not the wrappers.
        const Json read = c.read_again();
        // The answer must equal, as dumped JSON, what the page reads afterwards.
        EXPECT_EQ(answer->dump(), read.dump());
        // cash_status answers null, meaning closed, only in the DrawerClosed cases.
        EXPECT_EQ(read.is_null(), c.after == AfterTheChange::DrawerClosed)
            << "the drawer is closed only when closed";
    }
}

}  // namespace
}  // namespace tarvel
