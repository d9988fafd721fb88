/*
 * Exercises the four cash drawer commands through cash_commands(), with CashTestStore supplying
 * the state, audit entries, clock and raw SQL reads, and TestAuth switching the signed-in role and
 * user id between calls. Tests drive one drawer in sequence, so call order matters: a session must
 * be opened before movements or a close, and a close ends it so the next open starts a new one.
 * The checks cover permission before validation, the order of validation texts, trimmed stored
 * values, audit lines and the worked summary with its expected cash.
 */
#include "presentation/cash_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/cash_test_store.hpp"
#include "support/test_auth.hpp"

namespace tarvel {
namespace {

using testing::CashTestStore;
using testing::TestAuth;

// CASHIER opens the sessions and appears as openedBy 7 in answers; OTHER_CASHIER is a second
// cashier for the opener checks.
constexpr std::int64_t CASHIER = 7;
constexpr std::int64_t OTHER_CASHIER = 8;
constexpr std::int64_t ADMIN = 1;

// Used for multibyte texts such as repeat("ñ", 60), 60 characters but 120 bytes, to show the
// limits count characters.
std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

class CashCommands : public ::testing::Test {
  protected:
    // Every test starts signed in as CASHIER.
    CashCommands() {
        states.manage(auth.service());
        states.manage(store.state);
        as(Role::Cashier, CASHIER);
    }

    void as(Role role, std::int64_t id) { auth.sign_in(role, id); }

    // A handler's argument refusal becomes AppError::internal prefixed "rejected: ", so it
    // compares like any other error. An unknown name records a failure and answers null as a
    // success.
    Result<Json> call(std::string_view name, Json args = Json::object()) {
        const auto commands = cash_commands();
        const auto entry = std::ranges::find(commands, name, &CommandEntry::name);
        if (entry == commands.end()) {
            ADD_FAILURE() << "no command " << name;
            return nullptr;
        }
        CommandCall command_call(name, args, states);
        auto body = entry->handler(command_call);
        if (!body) return std::unexpected(AppError::internal("rejected: " + body.error()));
        return (*body)();
    }

    // On failure records the error's debug text and answers null so the test can go on.
    Json ok(std::string_view name, Json args = Json::object()) {
        auto answer = call(name, std::move(args));
        if (!answer) {
            ADD_FAILURE() << name << ": " << answer.error().debug_string();
            return nullptr;
        }
        return *answer;
    }

    static Json movement(std::string kind, Money amount, std::string reason) {
        return Json{{"kind", std::move(kind)}, {"amount", amount}, {"reason", std::move(reason)}};
    }

    // Renders each entry as "action entity id detail", with "-" for an absent id or detail, so
    // whole lines can be compared.
    std::vector<std::string> audits() const {
        std::vector<std::string> found;
        for (const auto& entry : store.audit_entries->entries()) {
            found.push_back(entry.action + " " + entry.entity + " " + entry.entity_id.value_or("-") + " " +
                            entry.detail.value_or("-"));
        }
        return found;
    }

    CashTestStore store;
    TestAuth auth;
    StateRegistry states;
};

// Each command is tried signed out, as SuperAdmin and as Admin, with arguments later checks would
// refuse; getting not_authenticated or forbidden shows permission comes first. The admin may read
// cash_status, null with no session, but may not change the drawer.
TEST_F(CashCommands, refuse_signed_out_callers_and_admins_on_the_drawer_before_any_other_check) {
    struct Case {
        std::string_view command;
        Json args;
    };
    // Arguments that every later check would refuse, to show the permission comes first.
    const std::vector<Case> cases = {
        {"cash_status", Json::object()},
        {"cash_open", {{"openingFloat", -1}}},
        {"cash_add_movement", movement("IN", 0, "")},
        {"cash_close", {{"counted", -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auth.sign_out();
        EXPECT_EQ(call(c.command, c.args).error(), AppError::not_authenticated());
        as(Role::SuperAdmin, 9);
        EXPECT_EQ(call(c.command, c.args).error(), AppError::forbidden());
        as(Role::Admin, ADMIN);
        if (c.command == "cash_status") {
            EXPECT_EQ(call(c.command, c.args).value(), Json(nullptr));
        } else {
            EXPECT_EQ(call(c.command, c.args).error(), AppError::forbidden());
        }
    }
    EXPECT_TRUE(audits().empty());
    // The raw read finds no session row.
    EXPECT_EQ(store.raw().value("SELECT id FROM cash_sessions"), "<no row>");
}

TEST_F(CashCommands, open_checks_the_float_audits_and_answers_the_status) {
    // The float range is 0 to 999,999,999: -1 and 1,000,000,000 are refused here and both bounds
    // are accepted at the end.
    for (const Money refused : {Money{-1}, Money{1'000'000'000}}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(call("cash_open", {{"openingFloat", refused}}).error(),
                  AppError::validation("La base de la caja no es válida."));
    }
    // With no movements, expectedCash equals the float, and openedAt is the fake clock's time.
    const Json status = ok("cash_open", {{"openingFloat", 150000}});
    const std::string id = status["session"]["id"];
    EXPECT_EQ(status["session"].dump(), R"({"id":")" + id + R"(","openedBy":7,"openedAt":)" +
                                            std::to_string(store.clock->now_ms()) +
                                            R"(,"openingFloat":150000,"closing":null})");
    EXPECT_EQ(status["summary"]["expectedCash"], 150000);
    EXPECT_EQ(status["movements"], Json::array());
    // The audit detail uses dot thousands separators: 150000 becomes "$150.000".
    EXPECT_EQ(audits(), (std::vector<std::string>{"cash.opened cash_session " + id + " $150.000"}));

    // A second opening, by anyone, is the repository's refusal and is not audited.
    as(Role::Cashier, OTHER_CASHIER);
    EXPECT_EQ(call("cash_open", {{"openingFloat", 0}}).error(),
              AppError::validation("Ya hay una caja abierta."));
    EXPECT_EQ(audits(), (std::vector<std::string>{"cash.opened cash_session " + id + " $150.000"}));
    EXPECT_EQ(ok("cash_status")["session"]["id"], id);

    // The bounds themselves are accepted.
    as(Role::Cashier, CASHIER);
    // Closing with counted 0 frees the drawer so each bound can be opened in turn.
    ASSERT_TRUE(call("cash_close", {{"counted", 0}}));
    EXPECT_EQ(ok("cash_open", {{"openingFloat", 999'999'999}})["session"]["openingFloat"], 999'999'999);
    ASSERT_TRUE(call("cash_close", {{"counted", 0}}));
    EXPECT_EQ(ok("cash_open", {{"openingFloat", 0}})["session"]["openingFloat"], 0);
}

// Cases run in order against one drawer: the kind must be exactly "in" or "out" and is checked
// even before the session; then an open session; then void_refund is refused as system-only; then
// the caller must be the opener; then the amount, 1 to 999,999,999; then the reason, blank after
// trimming or over 120 characters.
TEST_F(CashCommands, movement_checks_come_in_their_order) {
    const std::string kind_message = "Elige si es un ingreso o un egreso.";
    // 120 characters but 180 bytes, since each ñ takes two bytes in UTF-8.
    const std::string reason_120 = repeat("ñ", 60) + repeat("a", 60);
    struct Case {
        std::string_view name;
        bool session_open;
        std::int64_t caller;
        Json args;
        std::string message;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"upper-case kind, no session", false, CASHIER, movement("IN", 100, "x"), kind_message},
        {"spanish kind", false, CASHIER, movement("egreso", 100, "x"), kind_message},
        {"blanks around the kind", false, CASHIER, movement(" in", 100, "x"), kind_message},
        {"void_refund without session", false, CASHIER, movement("void_refund", 100, "x"),
         "Abre la caja primero."},
        {"in without session", false, CASHIER, movement("in", 100, "x"), "Abre la caja primero."},
        {"void_refund on the own session", true, CASHIER, movement("void_refund", 100, "x"),
         "Ese movimiento lo registra el sistema al anular una venta."},
        {"another cashier", true, OTHER_CASHIER, movement("in", 100, "x"),
         "Esta caja la abrió otra persona."},
        {"amount 0", true, CASHIER, movement("in", 0, "x"), "El monto no es válido."},
        {"amount -5", true, CASHIER, movement("out", -5, "x"), "El monto no es válido."},
        {"amount above the limit", true, CASHIER, movement("in", 1'000'000'000, "x"),
         "El monto no es válido."},
        {"blank reason", true, CASHIER, movement("in", 100, " \t "), "Escribe el motivo."},
        {"reason of 121 characters", true, CASHIER, movement("in", 100, reason_120 + "b"),
         "El motivo no puede pasar de 120 caracteres."},
        {"reason of 120 characters", true, CASHIER, movement("in", 1, "  " + reason_120 + "  "), ""},
        {"largest amount", true, CASHIER, movement("in", 999'999'999, "x"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The status is read as CASHIER; a session is opened by the first case that needs it and
        // stays open, since no case closes it.
        as(Role::Cashier, CASHIER);
        const bool open_now = ok("cash_status") != Json(nullptr);
        if (c.session_open && !open_now) ok("cash_open", {{"openingFloat", 0}});
        as(Role::Cashier, c.caller);
        const auto answer = call("cash_add_movement", c.args);
        if (c.message.empty()) {
            EXPECT_TRUE(answer) << answer.error().debug_string();
        } else {
            EXPECT_EQ(answer.error(), AppError::validation(c.message));
        }
    }
    // Only the two accepted cases were stored; ordered by amount, 1 then 999,999,999, they show
    // the 120-character reason without its blanks, then "x".
    EXPECT_EQ(store.raw().column("SELECT reason FROM cash_movements ORDER BY amount"),
              (std::vector<std::string>{reason_120, "x"}));
}

TEST_F(CashCommands, movement_is_stored_trimmed_audited_and_answered_in_the_status) {
    ok("cash_open", {{"openingFloat", 10000}});
    // A movement answers the new status, so it appears at once with its trimmed reason, caller and
    // clock time.
    const Json status = ok("cash_add_movement", movement("out", 5000, "  Pago proveedor "));
    ASSERT_EQ(status["movements"].size(), 1u);
    const Json& moved = status["movements"][0];
    const std::string id = moved["id"];
    EXPECT_EQ(moved.dump(), R"({"id":")" + id +
                                R"(","kind":"out","amount":5000,"reason":"Pago proveedor",)"
                                R"("userId":7,"createdAt":)" +
                                std::to_string(store.clock->now_ms()) + "}");
    EXPECT_EQ(status["summary"]["cashOut"], 5000);
    EXPECT_EQ(status["summary"]["expectedCash"], 5000);
    ok("cash_add_movement", movement("in", 2500, "Cambio"));
    const auto entries = audits();
    // Entry 0 is the opening; expense and income lines put the amount and reason after a middle
    // dot.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1], "cash.expense cash_movement " + id + " $5.000 \u00b7 Pago proveedor");
    EXPECT_TRUE(entries[2].starts_with("cash.income cash_movement "));
    EXPECT_TRUE(entries[2].ends_with(" $2.500 \u00b7 Cambio"));
}

TEST_F(CashCommands, status_shows_the_worked_summary_with_the_expected_cash) {
    EXPECT_EQ(ok("cash_status"), Json(nullptr));
    const std::string session_id = ok("cash_open", {{"openingFloat", 50000}})["session"]["id"];
    // Worked summary: 50000 float + 20000 cash sales + 5000 in - 2000 out + 4000 account payment
    // in cash - 1000 void refund = 76000 expected. The 30000 card sale counts in salesCount and
    // totalSales but not in the drawer.
    store.add_sale(session_id, {{"cash", 20000}});
    store.add_sale(session_id, {{"card", 30000}});
    ok("cash_add_movement", movement("in", 5000, "Sencillo"));
    ok("cash_add_movement", movement("out", 2000, "Bolsas"));
    // The void of a sale of an earlier session pays its cash back out of this drawer.
    ASSERT_TRUE(store.repository->add_cash_movement("terminal-1", CashMovementKind::void_refund, 1000,
                                                    "Anulación", ADMIN, store.clock->now_ms()));
    store.add_account_payment(session_id, "cash", 4000);

    // Anyone holding view_cash reads it, whoever opened it.
    as(Role::Admin, ADMIN);
    const Json status = ok("cash_status");
    EXPECT_EQ(
        status["summary"].dump(),
        R"({"openingFloat":50000,"salesCount":2,"cashSales":20000,"transferSales":0,"cardSales":30000,)"
        R"("creditSales":0,"cashIn":5000,"cashOut":2000,"creditCollectedCash":4000,"creditCollectedOther":0,)"
        R"("voidRefunds":1000,"totalSales":50000,"expectedCash":76000})");
    std::vector<std::string> kinds;
    for (const auto& moved : status["movements"]) kinds.push_back(moved["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"in", "out", "void_refund"}));

    as(Role::Cashier, CASHIER);
    // Counting exactly the expected cash gives a difference of 0.
    const Json closed = ok("cash_close", {{"counted", 76000}});
    EXPECT_EQ(closed["closing"]["expected"], 76000);
    EXPECT_EQ(closed["closing"]["difference"], 0);
}

TEST_F(CashCommands, close_checks_in_order_audits_the_difference_and_ends_the_session) {
    // With no session, that check comes before the count, so -1 gets its text instead of the
    // count's.
    EXPECT_EQ(call("cash_close", {{"counted", -1}}).error(), AppError::validation("Abre la caja primero."));
    const std::string session_id = ok("cash_open", {{"openingFloat", 150000}})["session"]["id"];

    struct Case {
        std::string_view name;
        std::int64_t caller;
        Json args;
        std::string message;
    };
    // Refusals in order: the opener check, counted outside 0 to 999,999,999, and notes over 300
    // characters after trimming, here a blank plus 301 é.
    const std::vector<Case> cases = {
        {"another cashier", OTHER_CASHIER, {{"counted", 1}}, "Esta caja la abrió otra persona."},
        {"negative count", CASHIER, {{"counted", -1}}, "El efectivo contado no es válido."},
        {"count above the limit", CASHIER, {{"counted", 1'000'000'000}}, "El efectivo contado no es válido."},
        {"notes of 301 characters",
         CASHIER,
         {{"counted", 1}, {"notes", " " + repeat("é", 301)}},
         "Las notas no pueden pasar de 300 caracteres."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        as(Role::Cashier, c.caller);
        EXPECT_EQ(call("cash_close", c.args).error(), AppError::validation(c.message));
    }
    as(Role::Cashier, CASHIER);
    // The refused closes left the session open.
    EXPECT_NE(ok("cash_status"), Json(nullptr));

    // Blank notes are stored as null, and difference is counted minus expected: 140000 - 150000 =
    // -10000.
    const Json closed = ok("cash_close", {{"counted", 140000}, {"notes", "   "}});
    EXPECT_EQ(closed.dump(), R"({"id":")" + session_id + R"(","openedBy":7,"openedAt":)" +
                                 std::to_string(store.clock->now_ms()) + R"(,"openingFloat":150000,)" +
                                 R"("closing":{"closedBy":7,"closedAt":)" +
                                 std::to_string(store.clock->now_ms()) +
                                 R"(,"expected":150000,"counted":140000,"difference":-10000,"notes":null}})");
    // A negative difference is audited with the minus before the dollar sign.
    EXPECT_EQ(audits().back(), "cash.closed cash_session " + session_id +
                                   " esperado $150.000, contado $140.000, diferencia -$10.000");

    // After the close there is no session, so movements are refused until a new open, which gets a
    // new id.
    EXPECT_EQ(ok("cash_status"), Json(nullptr));
    EXPECT_EQ(call("cash_add_movement", movement("in", 1, "x")).error(),
              AppError::validation("Abre la caja primero."));
    const std::string next = ok("cash_open", {{"openingFloat", 0}})["session"]["id"];
    EXPECT_NE(next, session_id);
    // 300 é with blanks around them is at the limit once trimmed and is kept without the blanks.
    const Json with_notes = ok("cash_close", {{"counted", 0}, {"notes", "  " + repeat("é", 300) + " "}});
    EXPECT_EQ(with_notes["closing"]["notes"], repeat("é", 300));
}

}  // namespace
}  // namespace tarvel
