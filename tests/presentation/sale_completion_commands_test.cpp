// sale_complete, sale_get, sale_list_current, sale_history and sale_void through their handlers, on the
// real SQLite repositories.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "infrastructure/sqlite/sqlite_local_backup_store.hpp"
#include "presentation/repeated_keys.hpp"
#include "presentation/sale_commands.hpp"
#include "support/sale_test_store.hpp"
#include "support/test_auth.hpp"

namespace tarvel {
namespace {

using testing::SaleTestStore;
using testing::TestAuth;

// Sales record the signed-in user's id as userId: 7 for sales made here, 9 for voids.
constexpr std::int64_t CASHIER = 7;
constexpr std::int64_t ADMIN = 9;

class SaleCompletionCommands : public ::testing::Test {
  protected:
    SaleCompletionCommands() {
        // Cheese is sold by the kilo, so 1000 milli is one kilo at 1,000.
        store.add_product("pan", "Pan", 12'500, true);
        store.add_product("queso", "Queso", 1'000, true, Unit::kg);
        store.add_product("bolsa", "Bolsa", 100, false);
        store.add_product("viejo", "Viejo", 100, false);
        // Viejo is deactivated directly in the table, so pricing it is refused.
        store.raw().exec("UPDATE products SET active = 0 WHERE id = 'viejo'");
        // Ana may owe up to 50,000 on credit; Beto exists but is inactive.
        store.add_customer("ana", "Ana", 50'000);
        store.add_customer("beto", "Beto", std::nullopt, false);
        states.manage(auth.service());
        states.manage(store.state);
        auth.sign_in(Role::Cashier, CASHIER);
        // Every test starts with the cashier's session open, since sales need one.
        session = store.open_session(CASHIER);
    }

    // The body's outcome, or a failed test when the arguments do not decode.
    Result<Json> call(std::string_view name, const Json& args) {
        const auto commands = sale_commands();
        const auto entry = std::ranges::find(commands, name, &CommandEntry::name);
        EXPECT_NE(entry, commands.end()) << name;
        CommandCall command_call(std::string(name), args, states);
        auto body = entry->handler(command_call);
        if (!body) {
            // A decode failure is recorded as a test failure and turned into an internal error, so
            // the caller's own assertions fail too.
            ADD_FAILURE() << body.error();
            return std::unexpected(AppError::internal(body.error()));
        }
        return (*body)();
    }

    Result<Json> complete(std::string_view request_text) {
        // Text goes through parse_call_arguments, so repeated keys and exact spelling reach the
        // handler as written.
        return call("sale_complete", Json{{"request", parse_call_arguments(request_text).value()}});
    }

    // One pan (12,500) paid with these payments, for the customer when given.
    Result<Json> sell_pan(const Json& payments, const Json& customer = nullptr) {
        Json request = {{"lines", Json::array({{{"productId", "pan"}, {"quantityMilli", 1000}}})},
                        {"payments", payments},
                        {"customerId", customer}};
        return call("sale_complete", Json{{"request", request}});
    }

    // A sale of `units` kilos of cheese (1,000 each) on Ana's account.
    Result<Json> credit_cheese(Money units) {
        // Quantity and credit amount are both units × 1000: kilos in milli, and the price of 1,000
        // per kilo, so the credit covers the total exactly.
        Json request = {{"lines", Json::array({{{"productId", "queso"}, {"quantityMilli", units * 1000}}})},
                        {"payments", Json::array({{{"method", "credit"}, {"amount", units * 1000}}})},
                        {"customerId", "ana"}};
        return call("sale_complete", Json{{"request", request}});
    }

    // Each audit entry as "action entity detail", with "-" for an entry with no detail.
    std::vector<std::string> audit_lines() {
        std::vector<std::string> lines;
        for (const auto& e : store.audit_entries->entries())
            lines.push_back(e.action + " " + e.entity + " " + e.detail.value_or("-"));
        return lines;
    }

    SaleTestStore store;
    TestAuth auth;
    StateRegistry states;
    std::string session;
};

TEST_F(SaleCompletionCommands, a_cash_sale_gives_change_and_answers_the_stored_sale) {
    // 20,000 tendered against 12,500 gives change of 20,000 − 12,500 = 7,500, recorded on the sale
    // and on its single payment.
    const auto sold = sell_pan(Json::array({{{"method", "cash"}, {"amount", 20'000}}}));
    ASSERT_TRUE(sold) << sold.error().debug_string();
    const std::string id = (*sold)["id"];
    EXPECT_EQ(sold->dump(),
              R"({"id":")" + id + R"(","receiptNo":"A-000001","createdAt":1700000000000,"userId":7,)"
              R"("customerId":null,"lines":[{"lineNo":1,"productId":"pan","sku":null,"name":"Pan","unit":"und",)"
              R"("quantityMilli":1000,"unitPrice":12500,"gross":12500,"discount":0,"total":12500,"taxRateBp":0,)"
              R"("taxBase":12500,"taxAmount":0}],"gross":12500,"discountTotal":0,"taxTotal":0,"total":12500,)"
              R"("tendered":20000,"change":7500,"payments":[{"method":"cash","amount":12500,"tendered":20000,)"
              R"("change":7500,"reference":null}],"voided":null})");
    // sale_get answers exactly the stored sale the completion answered.
    EXPECT_EQ(call("sale_get", {{"id", id}}).value(), *sold);
    EXPECT_EQ(audit_lines(), (std::vector<std::string>{"sale.completed sale A-000001 · $12.500"}));
    // Stock starts at zero and goes below it: selling is not stopped by stock.
    EXPECT_EQ(store.stock_of("pan"), -1000);
}

TEST_F(SaleCompletionCommands, transfer_and_card_keep_their_trimmed_references) {
    // "  TR-881 " is stored trimmed; split non-cash payments each have change 0, and tendered sums
    // to 12,500.
    const auto sold = sell_pan(Json::array({{{"method", "transfer"}, {"amount", 5'000}, {"reference", "  TR-881 "}},
                                            {{"method", "card"}, {"amount", 7'500}, {"reference", "VOUCHER-9"}}}));
    ASSERT_TRUE(sold) << sold.error().debug_string();
    EXPECT_EQ((*sold)["payments"].dump(),
              R"([{"method":"transfer","amount":5000,"tendered":5000,"change":0,"reference":"TR-881"},)"
              R"({"method":"card","amount":7500,"tendered":7500,"change":0,"reference":"VOUCHER-9"}])");
    EXPECT_EQ((*sold)["tendered"], 12'500);
    EXPECT_EQ((*sold)["change"], 0);
    EXPECT_EQ(call("sale_get", {{"id", (*sold)["id"]}}).value()["payments"], (*sold)["payments"]);
}

TEST_F(SaleCompletionCommands, credit_within_the_limit_is_charged_and_past_it_is_refused_with_the_figures) {
    // 45 kilos, then 5, bring Ana's debt to exactly 50,000, which the limit still allows.
    ASSERT_TRUE(credit_cheese(45));
    const auto within = credit_cheese(5);  // reaches the limit exactly
    ASSERT_TRUE(within) << within.error().debug_string();
    EXPECT_EQ((*within)["customerId"], "ana");
    EXPECT_EQ(store.balance_of("ana"), 50'000);

    // One more kilo would make 51,000: refused with the limit, the current debt and the amount
    // asked.
    const auto over = credit_cheese(1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), AppError::validation(
                                "Con este fiado «Ana» pasaría su cupo de $50.000: hoy debe $50.000 y quiere fiar $1.000."));
    EXPECT_EQ(store.balance_of("ana"), 50'000);
    // Only the two accepted sales took receipt numbers; the refused one used none.
    EXPECT_EQ(store.integer("SELECT last_number FROM receipt_counters"), 2);
    EXPECT_EQ(audit_lines().size(), 2u);
}

TEST_F(SaleCompletionCommands, the_checks_run_in_order_and_a_refusal_writes_nothing) {
    struct Case {
        std::string_view name;
        std::string_view request;
        AppError error;
    };
    // Each case breaks one check, and some break a later one too, so the error shows which runs
    // first: "Cash" fails because method names are matched exactly, ahead of the deactivated Viejo
    // in the same cart. Bolsa at 100 less a 100 discount leaves nothing to charge, and cash of
    // 10,000 against 12,500 leaves 2,500 short.
    const std::vector<Case> cases = {
        {"a method outside the four comes before the cart",
         R"({"lines":[{"productId":"viejo","quantityMilli":1000}],"payments":[{"method":"Cash","amount":1}]})",
         AppError::validation("El medio de pago no es válido.")},
        {"a discount kind comes after the methods",
         R"({"lines":[{"productId":"pan","quantityMilli":1000,"discount":{"kind":"x","value":1}}],"payments":[]})",
         AppError::validation("El tipo de descuento no es válido.")},
        {"the cart is priced before the payments are looked at",
         R"({"lines":[{"productId":"viejo","quantityMilli":1000}],"payments":[]})",
         AppError::validation("«Viejo» está desactivado.")},
        {"a cart discounted to nothing",
         R"({"lines":[{"productId":"bolsa","quantityMilli":1000,"discount":{"kind":"amount","value":100}}],"payments":[]})",
         AppError::validation("La venta no tiene valor para cobrar.")},
        {"credit with a blank customer",
         R"({"lines":[{"productId":"pan","quantityMilli":1000}],"payments":[{"method":"credit","amount":12500}],"customerId":"  "})",
         AppError::validation("Elige el cliente para fiar.")},
        {"an unknown customer",
         R"({"lines":[{"productId":"pan","quantityMilli":1000}],"payments":[{"method":"card","amount":12500}],"customerId":"nadie"})",
         AppError::validation("El cliente ya no existe.")},
        {"an inactive customer on a cash sale",
         R"({"lines":[{"productId":"pan","quantityMilli":1000}],"payments":[{"method":"cash","amount":12500}],"customerId":"beto"})",
         AppError::validation("El cliente «Beto» está desactivado.")},
        {"cash short",
         R"({"lines":[{"productId":"pan","quantityMilli":1000}],"payments":[{"method":"cash","amount":10000}]})",
         AppError::validation("El pago no cubre el total: faltan $2.500.")},
    };
    auth.sign_in(Role::Admin, ADMIN);  // only an admin may discount a cart to nothing
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = complete(c.request);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.error);
    }

    // Every check still runs first; then the recording refuses without a drawer.
    store.close_session(session);
    // With the drawer closed, 1 against 12,500 is still reported as 12,499 short: the payment
    // check comes before the session check.
    EXPECT_EQ(complete(R"({"lines":[{"productId":"pan","quantityMilli":1000}],"payments":[{"method":"cash","amount":1}]})")
                  .error(),
              AppError::validation("El pago no cubre el total: faltan $12.499."));
    EXPECT_EQ(sell_pan(Json::array({{{"method", "cash"}, {"amount", 12'500}}})).error(),
              AppError::validation("Abre la caja antes de vender."));
    // Neither refusal left a sale, a receipt counter row or an audit entry.
    EXPECT_EQ(store.integer("SELECT COUNT(*) FROM sales") + store.integer("SELECT COUNT(*) FROM receipt_counters"), 0);
    EXPECT_TRUE(audit_lines().empty());

    // Signed out, even an empty payment list meets the authentication refusal first.
    auth.sign_out();
    EXPECT_EQ(sell_pan(Json::array()).error(), AppError::not_authenticated());
}

TEST_F(SaleCompletionCommands, parallel_credit_sales_never_pass_the_limit) {
    constexpr int THREADS = 8;
    constexpr int TRIES_EACH = 10;
    // Eight threads each try ten one-kilo credit sales, 80 in all, against room for 50.
    std::vector<std::vector<Result<Json>>> outcomes(THREADS);
    {
        // jthreads join when this block ends, so every outcome is in place after it.
        std::vector<std::jthread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([this, t, &outcomes] {
                for (int i = 0; i < TRIES_EACH; ++i) outcomes[t].push_back(credit_cheese(1));
            });
        }
    }
    // Every refusal quotes a debt of exactly 50,000, so none was judged against a balance that
    // later sales had already changed.
    const AppError refusal = AppError::validation(
        "Con este fiado «Ana» pasaría su cupo de $50.000: hoy debe $50.000 y quiere fiar $1.000.");
    Money charged = 0;
    for (const auto& some : outcomes) {
        for (const auto& outcome : some) {
            if (outcome) {
                charged += 1'000;
            } else {
                EXPECT_EQ(outcome.error(), refusal);
            }
        }
    }
    // Exactly 50 sales of 1,000 went through, and the stored balance agrees.
    EXPECT_EQ(charged, 50'000);
    EXPECT_EQ(store.balance_of("ana"), 50'000);
}

TEST_F(SaleCompletionCommands, an_admin_voids_with_refund_stock_return_and_credit_reversal_once) {
    // Total 2 × 12,500 + 100 = 25,100; 10,000 on credit leaves 15,100 in cash, so 20,000 tendered
    // gives 4,900 change.
    Json request = {{"lines", Json::array({{{"productId", "pan"}, {"quantityMilli", 2000}},
                                           {{"productId", "bolsa"}, {"quantityMilli", 1000}}})},
                    {"payments", Json::array({{{"method", "credit"}, {"amount", 10'000}},
                                              {{"method", "cash"}, {"amount", 20'000}}})},
                    {"customerId", "ana"}};
    const auto sold = call("sale_complete", Json{{"request", request}});
    ASSERT_TRUE(sold) << sold.error().debug_string();
    const std::string id = (*sold)["id"];
    EXPECT_EQ((*sold)["change"], 4'900);

    // Cashiers may not void.
    EXPECT_EQ(call("sale_void", {{"saleId", id}, {"reason", "error"}}).error(), AppError::forbidden());

    auth.sign_in(Role::Admin, ADMIN);
    // 201 characters, one past the 200 allowed.
    const std::string long_reason(201, 'm');
    // A reason of spaces and a tab counts as empty.
    EXPECT_EQ(call("sale_void", {{"saleId", id}, {"reason", " \t "}}).error(),
              AppError::validation("Escribe el motivo de la anulación."));
    EXPECT_EQ(call("sale_void", {{"saleId", id}, {"reason", long_reason}}).error(),
              AppError::validation("El motivo no puede pasar de 200 caracteres."));
    EXPECT_EQ(call("sale_void", {{"saleId", "nada"}, {"reason", "error"}}).error(),
              AppError::validation("Esa venta ya no existe."));

    // One minute later, so the void's createdAt is 1,700,000,060,000.
    store.clock->advance(60'000);
    const auto voided = call("sale_void", {{"saleId", id}, {"reason", "  Cliente devolvió  "}});
    ASSERT_TRUE(voided) << voided.error().debug_string();
    // The reason is trimmed, and cashRefund is only the cash part, 15,100; the credit part is
    // taken off Ana's balance instead.
    EXPECT_EQ(voided->at("voided").dump(),
              R"({"reason":"Cliente devolvió","userId":9,"createdAt":1700000060000,"cashRefund":15100})");
    EXPECT_EQ(call("sale_get", {{"id", id}}).value(), *voided);

    // The two pans return to stock and Ana's 10,000 of credit is reversed.
    EXPECT_EQ(store.stock_of("pan"), 0);
    EXPECT_EQ(store.balance_of("ana"), 0);
    // Voided in its own open session: no refund movement, the drawer simply stops counting the sale.
    EXPECT_EQ(store.integer("SELECT COUNT(*) FROM cash_movements"), 0);
    EXPECT_EQ(expected_cash(store.cash->cash_session_summary(session).value()), 0);
    EXPECT_EQ(audit_lines(), (std::vector<std::string>{"sale.completed sale A-000001 · $25.100",
                                                       "sale.voided sale A-000001 · Cliente devolvió"}));

    // A second void is refused and reverses nothing again.
    EXPECT_EQ(call("sale_void", {{"saleId", id}, {"reason", "otra vez"}}).error(),
              AppError::validation("Esta venta ya fue anulada."));
    EXPECT_EQ(store.balance_of("ana"), 0);
}

TEST_F(SaleCompletionCommands, a_failed_audit_leaves_the_committed_sale_and_void_answered_as_made) {
    // Audit writes fail for the rest of the test, yet the committed sale is found by the list and
    // by sale_get.
    store.audit_entries->fail_with(AppError::internal("disk I/O error"));

    const auto sold = sell_pan(Json::array({{{"method", "cash"}, {"amount", 12'500}}}));
    ASSERT_TRUE(sold) << sold.error().debug_string();
    const Json current = call("sale_list_current", Json::object()).value();
    ASSERT_EQ(current.size(), 1u);
    const std::string id = current[0]["id"];
    EXPECT_EQ((*sold)["id"], id);
    EXPECT_EQ(call("sale_get", {{"id", id}}).value()["receiptNo"], "A-000001");

    auth.sign_in(Role::Admin, ADMIN);
    const auto voided = call("sale_void", {{"saleId", id}, {"reason", "error"}});
    ASSERT_TRUE(voided) << voided.error().debug_string();
    EXPECT_EQ((*voided)["voided"]["reason"], "error");
    EXPECT_EQ(call("sale_get", {{"id", id}}).value()["voided"]["reason"], "error");
    // The void's stock return happened despite the failed audit.
    EXPECT_EQ(store.stock_of("pan"), 0);
}

TEST_F(SaleCompletionCommands, lists_show_the_open_drawer_to_cashiers_and_every_session_to_admins) {
    EXPECT_EQ(call("sale_list_current", Json::object()).value(), Json::array());
    const auto first = sell_pan(Json::array({{{"method", "card"}, {"amount", 12'500}}}));
    ASSERT_TRUE(first);
    store.close_session(session);
    // After the close, the cashier's current list and history are both empty: a cashier sees only
    // the open drawer's sales.
    EXPECT_EQ(call("sale_list_current", Json::object()).value(), Json::array());
    EXPECT_EQ(call("sale_history", Json::object()).value(), Json::array());

    store.open_session(CASHIER);
    // Sales a millisecond apart, so their order by time is strict; they take receipts A-000002 to
    // A-000102.
    for (int i = 0; i < 101; ++i) {
        store.clock->advance(1);
        ASSERT_TRUE(sell_pan(Json::array({{{"method", "card"}, {"amount", 12'500}}})));
    }
    const Json current = call("sale_list_current", Json::object()).value();
    // Capped at 100, newest first: the front is the last sale, at 1,700,000,000,101.
    ASSERT_EQ(current.size(), 100u);
    EXPECT_EQ(current.front().dump(), R"({"id":")" + current.front()["id"].get<std::string>() +
                                          R"(","receiptNo":"A-000102","createdAt":1700000000101,"userId":7,)"
                                          R"("total":12500,"lineCount":1,"voided":false})");
    EXPECT_EQ(current.back()["receiptNo"], "A-000003");  // the session's first sale is the 101st newest
    EXPECT_EQ(call("sale_history", Json::object()).value(), current);

    auth.sign_in(Role::Admin, ADMIN);
    const Json history = call("sale_history", Json::object()).value();
    EXPECT_EQ(history, current);  // the newest 100 of all sessions are this session's
    EXPECT_EQ(call("sale_get", {{"id", "nada"}}).error(), AppError::validation("Esa venta ya no existe."));
}

TEST_F(SaleCompletionCommands, a_sale_asked_while_a_restore_puts_its_file_in_place_says_it_was_not_made) {
    // Backups go to a folder in the store's directory, with cloud copies off.
    SqliteLocalBackupStore backups(store.dir / "backups", store.database, CloudMode::LocalOnly);
    // What every till's copy holds: its terminal's row and an administrator.
    store.raw().exec(
        "INSERT INTO terminal (terminal_id, created_at, updated_at) VALUES ('terminal-1', 1, 1);"
        "INSERT INTO users (id, username, display_name, role, password_hash) VALUES (9, 'admin', 'Admin', "
        "'admin', '$argon2id$x')");
    const auto copy = backups.create_backup(store.clock->now_ms());
    ASSERT_TRUE(copy) << copy.error().debug_string();
    // Polls every millisecond, for up to 60 seconds, until at least callers threads wait on the
    // database lock; answers whether they did.
    const auto waiting_for = [&](std::uint64_t callers) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (store.database->waiting() < callers && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return store.database->waiting() >= callers;
    };

    // The restore, its file checked and staged, waits at the database lock for its safety copy and the
    // swap, and the sale waits behind it: a sale asked in those seconds.
    std::optional<Result<BackupFile>> restored;
    std::optional<Result<Json>> sold;
    std::thread restoring;
    std::thread selling;
    {
        // Holding the lock keeps the restore waiting, and the sale starts only once the restore
        // waits, so it queues behind it.
        auto held = store.database->lock();
        restoring = std::thread([&] {
            restored = backups.restore_backup((store.dir / "backups" / copy->name).string(),
                                              store.clock->now_ms() + 1000);
        });
        EXPECT_TRUE(waiting_for(1));
        selling = std::thread([&] { sold = sell_pan(Json::array({{{"method", "cash"}, {"amount", 20'000}}})); });
        EXPECT_TRUE(waiting_for(2));
    }
    // The lock was released at the block's end, letting the restore swap the file first; the sale
    // then finds the restore under way.
    restoring.join();
    selling.join();
    ASSERT_TRUE(restored && *restored) << (restored ? restored->error().debug_string() : "no answer");
    ASSERT_TRUE(sold && !*sold);
    EXPECT_EQ(sold->error(), AppError::validation("Se está restaurando una copia de la base de datos; la venta no "
                                                  "se registró. Inténtalo de nuevo en unos segundos."));
    // The refused sale wrote no audit entry.
    EXPECT_TRUE(audit_lines().empty());

    // Any other command that reaches the database until the restart hears of the restore too.
    const auto listed = call("sale_list_current", Json::object());
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(),
              AppError::validation("Se está restaurando una copia de la base de datos; no se pudo completar la "
                                   "operación. Inténtalo de nuevo en unos segundos."));
}

}  // namespace
}  // namespace tarvel
