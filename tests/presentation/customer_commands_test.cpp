/*
 * Runs the customer commands (list, save, activation, account view and receiving payments) against
 * a real SQLite database in a temporary directory, with a fake clock, id generator and audit
 * store. Each call takes the two steps the command table uses. prepare decodes the JSON arguments
 * into a body, or into a rejection string. run then executes that body, which checks sign-in and
 * role, validates, writes and audits. Tests read tables back with raw SQL to confirm what was or
 * was not written. One test swaps the repository for a wrapper that holds two payments at a
 * barrier, to show concurrent payments cannot overdraw a debt.
 */
#include "presentation/customer_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "application/customers_state.hpp"
#include "fakes/fake_audit_repository.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_id_generator.hpp"
#include "infrastructure/sqlite/sqlite_customer_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/credit_ledger_rows.hpp"
#include "support/temp_dir.hpp"
#include "support/test_auth.hpp"

namespace tarvel {
namespace {

// With a multi-byte piece such as ñ the byte length exceeds the character count, which the
// length-limit cases rely on.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Names of the listed customers in the order the answer gives them.
std::vector<std::string> names_in(const Json& list) {
    std::vector<std::string> names;
    for (const auto& item : list) names.push_back(item.at("name").get<std::string>());
    return names;
}

class CustomerCommandsTest : public ::testing::Test {
  protected:
    // The terminal row ties terminal-1 to business biz-1, which saved customers then carry. Both
    // states are registered so command handlers can look them up.
    void SetUp() override {
        raw.exec(
            "INSERT INTO terminal (terminal_id, business_id, created_at, updated_at) "
            "VALUES ('terminal-1', 'biz-1', 1, 1)");
        states.manage(auth.service());
        states.manage(customers);
    }

    // Lets the handler decode the arguments; a decoding failure returns the rejection without
    // running anything.
    Read<CommandBody> prepare(std::string_view command, const Json& args) {
        for (const auto& entry : customer_commands()) {
            if (entry.name == command) return entry.handler(CommandCall(command, args, states));
        }
        ADD_FAILURE() << "no command " << command;
        return std::unexpected(Rejection("no command"));
    }

    Result<Json> run(std::string_view command, const Json& args) {
        auto body = prepare(command, args);
        // Tests that mean to see a decoding failure call prepare, so here it fails the test and
        // becomes an internal error.
        if (!body) {
            ADD_FAILURE() << body.error();
            return std::unexpected(AppError::internal(body.error()));
        }
        return (*body)();
    }

    // Stores a customer through the command as an admin would; answers its id.
    std::string add_customer(Json customer) {
        auth.sign_in(Role::Admin, 1);
        const auto saved = run("customer_save", {{"customer", std::move(customer)}});
        EXPECT_TRUE(saved) << saved.error().debug_string();
        return saved ? saved->at("id").get<std::string>() : std::string();
    }

    // Row count as text, the way raw.value answers.
    std::string count(std::string_view table) {
        return raw.value("SELECT COUNT(*) FROM " + std::string(table));
    }

    // Declared before database and raw, which both open files under its path; members initialise
    // in declaration order.
    TempDir dir;
    std::shared_ptr<LocalDatabase> database = testing::open_or_fail(dir.path());
    testing::RawDatabase raw{dir.path()};
    testing::TestAuth auth;
    // Fixed start in milliseconds; stored created_at and updated_at values below are compared
    // against it.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'700'000'000'000);
    std::shared_ptr<FakeIdGenerator> ids = std::make_shared<FakeIdGenerator>();
    std::shared_ptr<FakeAuditRepository> audits = std::make_shared<FakeAuditRepository>();
    // The repository and the audit log share the fake id generator, and the state and audit log
    // share the clock, so ids and times follow the fakes.
    std::shared_ptr<CustomersState> customers = std::make_shared<CustomersState>(
        CustomersState{"terminal-1", std::make_shared<SqliteCustomerRepository>(database, ids),
                       std::make_shared<AuditLog>("terminal-1", audits, clock, ids), clock, ids});
    StateRegistry states;
};

TEST_F(CustomerCommandsTest, EveryCommandRefusesASignedOutCallAndARoleWithoutItsPermission) {
    const std::string ana = add_customer({{"name", "Ana"}});
    // Ana owes 5000, so the card payment of 100 is not refused for lack of debt; only sign-in and
    // role stop it here.
    testing::insert_credit_entry(raw, "charge", ana, "charge", 5000, 1);
    const auto audits_before = audits->entries().size();
    struct Case {
        std::string_view command;
        Json args;
        Role role_without_permission;
    };
    // SuperAdmin is the refused role for four commands and Cashier for set-active; cashiers run
    // the other four successfully elsewhere in this file.
    const Case cases[] = {
        {"customer_list", {{"query", Json::object()}}, Role::SuperAdmin},
        {"customer_save", {{"customer", {{"name", "Beto"}}}}, Role::SuperAdmin},
        {"customer_set_active", {{"id", ana}, {"active", false}}, Role::Cashier},
        {"customer_account", {{"id", ana}}, Role::SuperAdmin},
        {"customer_receive_payment",
         {{"customerId", ana}, {"amount", 100}, {"method", "card"}},
         Role::SuperAdmin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Signed out must give not_authenticated rather than forbidden, so the sign-in check comes
        // before the role check.
        auth.sign_out();
        const auto signed_out = run(c.command, c.args);
        ASSERT_FALSE(signed_out);
        EXPECT_EQ(signed_out.error(), AppError::not_authenticated());

        auth.sign_in(c.role_without_permission, 2);
        const auto forbidden = run(c.command, c.args);
        ASSERT_FALSE(forbidden);
        EXPECT_EQ(forbidden.error(), AppError::forbidden());
    }
    // Nothing changed: one customer, one credit entry, still active, no new audit entries.
    EXPECT_EQ(count("customers"), "1");
    EXPECT_EQ(count("credit_entries"), "1");
    EXPECT_EQ(raw.value("SELECT active FROM customers"), "1");
    EXPECT_EQ(audits->entries().size(), audits_before);
}

TEST_F(CustomerCommandsTest, SaveRefusesWithTheFirstFailingRuleInItsOrderAndWritesNothing) {
    add_customer({{"name", "Ana"}, {"document", "123"}});
    // 31 characters, one past the 30 allowed for document and phone.
    const std::string long31 = repeat("9", 31);
    struct Case {
        std::string_view name;
        Json customer;
        std::string expected;
    };
    // Each case breaks two rules, proving which is checked first: name, document, phone, notes,
    // credit limit, existence of the id, then a taken document. 121 ñ are 242 bytes, and 120 é
    // pass later, so length counts characters. " 123 " still clashes with Ana, so documents are
    // trimmed first.
    const Case cases[] = {
        {"blank name before a long document",
         {{"name", " \t "}, {"document", long31}},
         "Escribe el nombre del cliente."},
        {"name of 121", {{"name", repeat("ñ", 121)}}, "El nombre no puede pasar de 120 caracteres."},
        {"document before phone",
         {{"name", "B"}, {"document", long31}, {"phone", long31}},
         "El documento no puede pasar de 30 caracteres."},
        {"phone before notes",
         {{"name", "B"}, {"phone", long31}, {"notes", repeat("x", 301)}},
         "El teléfono no puede pasar de 30 caracteres."},
        {"notes before the limit",
         {{"name", "B"}, {"notes", repeat("x", 301)}, {"creditLimit", -1}},
         "Las notas no puede pasar de 300 caracteres."},
        {"limit before a missing id",
         {{"id", "nobody"}, {"name", "B"}, {"creditLimit", 1'000'000'000}},
         "El cupo de fiado no es válido."},
        {"a missing id before a taken document",
         {{"id", "nobody"}, {"name", "B"}, {"document", "123"}},
         "El cliente ya no existe."},
        {"a taken document", {{"name", "B"}, {"document", " 123 "}}, "El documento «123» ya lo tiene «Ana»."},
    };
    auth.sign_in(Role::Admin, 1);
    const auto audits_before = audits->entries().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = run("customer_save", {{"customer", c.customer}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), AppError::validation(c.expected));
    }
    EXPECT_EQ(count("customers"), "1");
    EXPECT_EQ(audits->entries().size(), audits_before);
}

TEST_F(CustomerCommandsTest, OnlyAnAdminSetsTheCreditLimit) {
    struct Case {
        std::string_view name;
        Role role;
        std::optional<Money> stored_limit;  // none: the customer is new
        Json sent_limit;
        Json expected_limit;
    };
    // Admins set, zero or clear the limit. A cashier's limit is ignored: none on create, the
    // stored one kept on edit. 999,999,999 is the largest accepted.
    const Case cases[] = {
        {"admin creates with a limit", Role::Admin, std::nullopt, 50000, 50000},
        {"admin creates with 0, kept as 0", Role::Admin, std::nullopt, 0, 0},
        {"admin creates with the largest amount", Role::Admin, std::nullopt, 999'999'999, 999'999'999},
        {"admin takes a limit away", Role::Admin, 100000, nullptr, nullptr},
        {"cashier creates: no limit", Role::Cashier, std::nullopt, 50000, nullptr},
        {"cashier edits with 0: limit kept", Role::Cashier, 100000, 0, 100000},
        {"cashier edits with null: limit kept", Role::Cashier, 100000, nullptr, 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json customer = {{"name", std::string(c.name)}, {"creditLimit", c.sent_limit}};
        // For edits, an admin first creates the customer with the stored limit, and its id goes
        // into the record sent.
        if (c.stored_limit)
            customer["id"] = add_customer({{"name", "Antes"}, {"creditLimit", *c.stored_limit}});
        // Signs in again after add_customer, which signs in as admin, so the save runs under the
        // case's role.
        auth.sign_in(c.role, 5);
        const auto saved = run("customer_save", {{"customer", customer}});
        ASSERT_TRUE(saved) << saved.error().debug_string();
        EXPECT_EQ(saved->at("creditLimit"), c.expected_limit);
        const std::string id = saved->at("id").get<std::string>();
        // quote() shows NULL apart from 0, so a cleared limit and a zero limit are told apart.
        EXPECT_EQ(raw.value("SELECT quote(credit_limit) FROM customers WHERE id = '" + id + "'"),
                  c.expected_limit.is_null() ? "NULL" : c.expected_limit.dump());
    }

    auth.sign_in(Role::Cashier, 5);
    // The limit is still validated for a cashier, even though a cashier's value is never stored.
    const auto refused = run("customer_save", {{"customer", {{"name", "Caro"}, {"creditLimit", -1}}}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::validation("El cupo de fiado no es válido."));
}

TEST_F(CustomerCommandsTest, SaveTrimsCreatesAndUpdatesWithTheirAuditEntries) {
    auth.sign_in(Role::Admin, 1);
    // 120 two-byte characters, exactly at the limit.
    const std::string name = repeat("é", 120);
    // A blank id counts as none, so this creates. Text is trimmed, a blank phone becomes null, and
    // the unknown key is ignored.
    const auto created = run("customer_save", {{"customer",
                                                {{"id", "  "},
                                                 {"name", "  " + name + " "},
                                                 {"document", " 55 "},
                                                 {"phone", "   "},
                                                 {"notes", nullptr},
                                                 {"unknownKey", 1}}}});
    ASSERT_TRUE(created) << created.error().debug_string();
    const std::string id = created->at("id").get<std::string>();
    // New ids are 36 characters long.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(created->dump(), Json({{"id", id},
                                     {"name", name},
                                     {"document", "55"},
                                     {"phone", nullptr},
                                     {"creditLimit", nullptr},
                                     {"notes", nullptr},
                                     {"active", true}})
                                   .dump());
    // created_at is the fake clock's start, and business_id comes from the terminal row.
    EXPECT_EQ(raw.value("SELECT quote(phone) || '/' || business_id || '/' || created_at FROM customers"),
              "NULL/biz-1/1700000000000");

    // One second later, the update keeps created_at and moves updated_at.
    clock->advance(1000);
    const auto updated =
        run("customer_save",
            {{"customer", {{"id", id}, {"name", "Eva"}, {"document", "55"}, {"active", false}}}});
    ASSERT_TRUE(updated) << updated.error().debug_string();
    EXPECT_EQ(updated->at("active"), false);
    EXPECT_EQ(raw.value("SELECT active || '/' || created_at || '/' || updated_at FROM customers"),
              "0/1700000000000/1700000001000");

    // One entry per save, whose detail is the saved name; the update is attributed to user 1, the
    // signed-in admin.
    const auto entries = audits->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].action, "customer.created");
    EXPECT_EQ(entries[0].detail, name);
    EXPECT_EQ(entries[1].action, "customer.updated");
    EXPECT_EQ(entries[1].entity, "customer");
    EXPECT_EQ(entries[1].entity_id, id);
    EXPECT_EQ(entries[1].detail, "Eva");
    EXPECT_EQ(entries[1].user_id, 1);
}

TEST_F(CustomerCommandsTest, BlankDocumentsAreNotComparedAndAFailedAuditLeavesTheCustomerStored) {
    add_customer({{"name", "Ana"}, {"document", "  "}});
    add_customer({{"name", "Beto"}, {"document", ""}});
    // Blank documents are stored as NULL, so two of them do not clash as a duplicate.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM customers WHERE document IS NULL"), "2");

    // An audit failure after the write neither undoes the save nor fails the command.
    audits->fail_with(AppError::internal("disco lleno"));
    const auto saved = run("customer_save", {{"customer", {{"name", "Caro"}}}});
    ASSERT_TRUE(saved) << saved.error().debug_string();
    EXPECT_EQ(saved->at("name"), "Caro");
    EXPECT_EQ(count("customers"), "3");
}

TEST_F(CustomerCommandsTest, RecordsThatDoNotDecodeAreRefusedBeforeTheBody) {
    struct Case {
        std::string_view command;
        Json args;
        std::string expected;
    };
    // These fail in prepare, so no body runs. The rejection names the argument and the command,
    // and values are not coerced: a null boolean or a numeric string is refused.
    const Case cases[] = {
        {"customer_save",
         {{"customer", {{"id", "x"}}}},
         "invalid args `customer` for command `customer_save`: missing field `name`"},
        {"customer_save",
         {{"customer", {{"name", "Ana"}, {"active", nullptr}}}},
         "invalid args `customer` for command `customer_save`: invalid type: null, expected a boolean"},
        {"customer_save",
         {{"customer", {{"name", "Ana"}, {"creditLimit", "5"}}}},
         "invalid args `customer` for command `customer_save`: invalid type: string \"5\", expected i64"},
        {"customer_list",
         {{"query", {{"text", nullptr}}}},
         "invalid args `query` for command `customer_list`: invalid type: null, expected a string"},
        {"customer_receive_payment",
         {{"customerId", "c"}, {"method", "card"}},
         "invalid args `amount` for command `customer_receive_payment`: command customer_receive_payment "
         "missing "
         "required key amount"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto body = prepare(c.command, c.args);
        ASSERT_FALSE(body);
        EXPECT_EQ(body.error(), c.expected);
    }
}

TEST_F(CustomerCommandsTest, SetActiveWritesAndAuditsEvenWhenTheFlagIsAlreadySet) {
    const std::string id = add_customer({{"name", "Ana"}, {"creditLimit", 300}});
    auth.sign_in(Role::Admin, 1);
    // An unknown id is a validation error.
    const auto missing = run("customer_set_active", {{"id", "nobody"}, {"active", true}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), AppError::validation("El cliente ya no existe."));

    clock->advance(500);
    const auto same = run("customer_set_active", {{"id", id}, {"active", true}});
    ASSERT_TRUE(same);
    // 500 ms past the start shows the row was rewritten though active was already true, and entry
    // 1 below is its audit; entry 0 is the creation by add_customer.
    EXPECT_EQ(raw.value("SELECT updated_at FROM customers"), "1700000000500");
    const auto off = run("customer_set_active", {{"id", id}, {"active", false}});
    ASSERT_TRUE(off);
    EXPECT_EQ(off->at("active"), false);
    // The answer is the full customer, keeping the credit limit set at creation.
    EXPECT_EQ(off->at("creditLimit"), 300);

    const auto entries = audits->entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].action, "customer.activated");
    EXPECT_EQ(entries[2].action, "customer.deactivated");
    EXPECT_EQ(entries[2].entity_id, id);
    EXPECT_EQ(entries[2].detail, "Ana");
}

TEST_F(CustomerCommandsTest, ListFiltersByFoldedTextAndDebtInNameOrder) {
    const std::string jose = add_customer({{"name", "José Pérez"}, {"phone", "3001234567"}});
    const std::string bea = add_customer({{"name", "Beatriz"}, {"document", "CC-1300"}});
    const std::string carla = add_customer({{"name", "carla"}});
    const std::string zoe = add_customer({{"name", "Zoe"}, {"active", false}});
    // Balances: Beatriz 7000, carla 100 - 200 = -100, Zoe 500 though inactive, José 900 - 900 = 0.
    testing::insert_credit_entry(raw, "e1", bea, "charge", 7000, 1);
    testing::insert_credit_entry(raw, "e2", carla, "charge", 100, 2);
    testing::insert_credit_entry(raw, "e3", carla, "void", -200, 3);
    testing::insert_credit_entry(raw, "e4", zoe, "charge", 500, 4);
    testing::insert_credit_entry(raw, "e5", jose, "charge", 900, 5);
    testing::insert_credit_entry(raw, "e6", jose, "payment", -900, 6);

    struct Case {
        Json query;
        std::vector<std::string> expected;
    };
    // Zoe appears only with includeInactive; carla sorts between Beatriz and José, so not by raw
    // bytes. Text is trimmed and compared without case or accents, and also matches document and
    // phone: 300 finds CC-1300 and 3001234567. % is literal. onlyDebtors keeps only positive
    // balances.
    const Case cases[] = {
        {Json::object(), {"Beatriz", "carla", "José Pérez"}},
        {{{"text", "   "}}, {"Beatriz", "carla", "José Pérez"}},
        {{{"text", "JOSE"}}, {"José Pérez"}},
        {{{"text", " perez"}}, {"José Pérez"}},
        {{{"text", "300"}}, {"Beatriz", "José Pérez"}},
        {{{"text", "%"}}, {}},
        {{{"onlyDebtors", true}}, {"Beatriz"}},
        {{{"onlyDebtors", true}, {"includeInactive", true}}, {"Beatriz", "Zoe"}},
        {{{"includeInactive", true}, {"text", "o"}}, {"José Pérez", "Zoe"}},
    };
    auth.sign_in(Role::Cashier, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.dump());
        const auto listed = run("customer_list", {{"query", c.query}});
        ASSERT_TRUE(listed) << listed.error().debug_string();
        EXPECT_EQ(names_in(*listed), c.expected);
    }
    // With inactive customers included, each row carries the customer's fields plus its balance;
    // indexes 1 and 2 are carla and José.
    const auto all = run("customer_list", {{"query", {{"includeInactive", true}}}}).value();
    EXPECT_EQ(all[0].dump(), Json({{"id", bea},
                                   {"name", "Beatriz"},
                                   {"document", "CC-1300"},
                                   {"phone", nullptr},
                                   {"creditLimit", nullptr},
                                   {"notes", nullptr},
                                   {"active", true},
                                   {"balance", 7000}})
                                 .dump());
    EXPECT_EQ(all[1].at("balance"), -100);
    EXPECT_EQ(all[2].at("balance"), 0);
}

TEST_F(CustomerCommandsTest, TheAccountListsTheNewest100EntriesWhileItsBalanceSumsThemAll) {
    const std::string ana = add_customer({{"name", "Ana"}});
    // The sale, inside its session, gives the oldest entry a sale to point at.
    testing::insert_cash_session(raw, "s1", "terminal-1", true);
    testing::insert_sale(raw, "sale-1", "s1", "A-000001", 1);
    testing::insert_credit_entry(raw, "oldest", ana, "charge", 1000, 1, "sale-1");
    // 104 more charges of 10 at times 2 to 105 follow the 1000 at time 1.
    for (int i = 2; i <= 105; ++i)
        testing::insert_credit_entry(raw, "e" + std::to_string(i), ana, "charge", 10, i);

    auth.sign_in(Role::Cashier, 3);
    const auto account = run("customer_account", {{"id", ana}});
    ASSERT_TRUE(account) << account.error().debug_string();
    // The balance sums all 105 entries, 1000 + 104 × 10 = 2040, though only 100 are listed.
    EXPECT_EQ(account->at("balance"), 1000 + 104 * 10);
    ASSERT_EQ(account->at("entries").size(), 100u);
    // Newest first: e105 heads the list and e6 ends it (105 - 100 + 1), so the oldest entry, with
    // its sale, is cut off.
    EXPECT_EQ(account->at("entries").front().dump(), Json({{"id", "e105"},
                                                           {"kind", "charge"},
                                                           {"amount", 10},
                                                           {"receiptNo", nullptr},
                                                           {"method", nullptr},
                                                           {"reference", nullptr},
                                                           {"userId", 3},
                                                           {"createdAt", 105}})
                                                         .dump());
    EXPECT_EQ(account->at("entries").back().at("id"), "e6");
    EXPECT_EQ(account->at("customer").at("name"), "Ana");

    // An unknown id is a validation error, not an empty account.
    const auto missing = run("customer_account", {{"id", "nobody"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), AppError::validation("El cliente ya no existe."));
    EXPECT_EQ(audits->entries().size(), 1u);  // only the customer's creation
}

class ReceivePaymentTest : public CustomerCommandsTest {
  protected:
    // Ana owes 25000 and Saldada, inactive, owes nothing. The only open cash session is on
    // terminal-2, so cash on terminal-1 has no drawer. Payments run as cashier 3.
    void SetUp() override {
        CustomerCommandsTest::SetUp();
        ana = add_customer({{"name", "Ana"}});
        settled = add_customer({{"name", "Saldada"}, {"active", false}});
        testing::insert_credit_entry(raw, "debt", ana, "charge", 25000, 1);
        testing::insert_cash_session(raw, "other-terminal", "terminal-2", true);
        auth.sign_in(Role::Cashier, 3);
    }

    // reference stays null unless a case passes one.
    Result<Json> pay(const std::string& customer_id, Json amount, std::string method,
                     Json reference = nullptr) {
        return run(
            "customer_receive_payment",
            {{"customerId", customer_id}, {"amount", amount}, {"method", method}, {"reference", reference}});
    }

    std::string ana;
    std::string settled;
};

TEST_F(ReceivePaymentTest, RefusesWithTheFirstFailingRuleInItsOrderAndWritesNothing) {
    struct Case {
        std::string_view name;
        std::string customer;
        Money amount;
        std::string method;
        Json reference;
        std::string expected;
    };
    // 61 characters, one past the 60 allowed for a reference.
    const std::string long61 = repeat("r", 61);
    // Each case breaks two rules, proving which comes first: method spelled exactly, customer
    // exists, method is not credit, amount in range, some debt, amount within the debt, reference
    // length, then an open session on this terminal for cash.
    const Case cases[] = {
        {"a capitalised method before a missing customer", "nobody", 100, "Cash", nullptr,
         "El medio de pago no es válido."},
        {"an untrimmed method", ana, 100, "cash ", nullptr, "El medio de pago no es válido."},
        {"a missing customer before credit", "nobody", 100, "credit", nullptr, "El cliente ya no existe."},
        {"credit before a bad amount", ana, 0, "credit", nullptr, "Un abono no puede ser a fiado."},
        {"a zero amount before a settled account", settled, 0, "card", nullptr,
         "El monto del abono no es válido."},
        {"an amount above the largest", ana, 1'000'000'000, "card", nullptr,
         "El monto del abono no es válido."},
        {"a settled account", settled, 100, "card", nullptr, "Este cliente no tiene deuda."},
        {"an overpayment before a long reference", ana, 25001, "card", long61,
         "El abono supera lo que el cliente debe ($25.000)."},
        {"a long reference before the drawer", ana, 100, "cash", long61,
         "La referencia no puede pasar de 60 caracteres."},
        {"cash with no session open on this terminal", ana, 100, "cash", nullptr,
         "Abre la caja para recibir abonos en efectivo."},
    };
    const auto audits_before = audits->entries().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = pay(c.customer, c.amount, c.method, c.reference);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), AppError::validation(c.expected));
    }
    // Only the setup's debt remains and no audit entry was added.
    EXPECT_EQ(count("credit_entries"), "1");
    EXPECT_EQ(audits->entries().size(), audits_before);
}

TEST_F(ReceivePaymentTest, APaymentIsStoredAuditedAndAnsweredWithTheAccountAfterIt) {
    clock->set(9000);
    // A blank reference is stored as null. A payment is a negative entry, and one not in cash gets
    // no cash session.
    const auto paid = pay(ana, 5000, "transfer", "  ");
    ASSERT_TRUE(paid) << paid.error().debug_string();
    // 25000 - 5000 = 20000 left; the answer is the account after the payment, newest entry first.
    EXPECT_EQ(paid->at("balance"), 20000);
    const Json& first = paid->at("entries").front();
    EXPECT_EQ(first.at("kind"), "payment");
    EXPECT_EQ(first.at("amount"), -5000);
    EXPECT_EQ(first.at("method"), "transfer");
    EXPECT_EQ(first.at("reference"), nullptr);
    EXPECT_EQ(first.at("userId"), 3);
    EXPECT_EQ(first.at("createdAt"), 9000);
    EXPECT_EQ(raw.value("SELECT quote(cash_session_id) FROM credit_entries WHERE kind = 'payment'"), "NULL");

    const auto entry = audits->entries().back();
    EXPECT_EQ(entry.action, "credit.payment");
    EXPECT_EQ(entry.entity, "customer");
    EXPECT_EQ(entry.entity_id, ana);
    // The detail joins the name, the amount with dot thousands, and the method.
    EXPECT_EQ(entry.detail, "Ana · $5.000 · transfer");

    // The rest in cash with the drawer open settles the account and takes Ana off the debtors.
    testing::insert_cash_session(raw, "open", "terminal-1", true);
    // Paying exactly the remaining 20000 in cash, with a reference of the longest allowed length,
    // succeeds and ties the entry to the open session.
    const auto settled_now = pay(ana, 20000, "cash", repeat("r", 60));
    ASSERT_TRUE(settled_now) << settled_now.error().debug_string();
    EXPECT_EQ(settled_now->at("balance"), 0);
    EXPECT_EQ(settled_now->at("entries").front().at("reference"), repeat("r", 60));
    EXPECT_EQ(raw.value("SELECT cash_session_id FROM credit_entries WHERE method = 'cash'"), "open");
    const auto debtors = run("customer_list", {{"query", {{"onlyDebtors", true}}}});
    ASSERT_TRUE(debtors);
    EXPECT_TRUE(debtors->empty());
    // At a balance of 0 even 1 more is refused.
    const auto more = pay(ana, 1, "card");
    ASSERT_FALSE(more);
    EXPECT_EQ(more.error(), AppError::validation("Este cliente no tiene deuda."));
}

// Lets every caller read a balance only once all of them have read theirs, so both payments pass the
// command's own debt test before either is written.
class BalancesReadTogether : public CustomerRepository {
  public:
    BalancesReadTogether(std::shared_ptr<CustomerRepository> inner, std::ptrdiff_t callers)
        : inner_(std::move(inner)), callers_(callers), barrier_(callers) {}

    // fetch_add answers the count before this call, so only the first callers reads wait. Later
    // reads go straight through instead of blocking on a barrier nobody else will reach.
    Result<Money> customer_balance(std::string_view customer_id) override {
        auto balance = inner_->customer_balance(customer_id);
        if (arrivals_.fetch_add(1) < callers_) barrier_.arrive_and_wait();
        return balance;
    }

    // Every other method delegates unchanged.
    Result<std::vector<CustomerListRow>> list_customers(bool include_inactive) override {
        return inner_->list_customers(include_inactive);
    }
    Result<std::optional<Customer>> get_customer(std::string_view id) override {
        return inner_->get_customer(id);
    }
    Result<std::optional<Customer>> find_customer_by_document(std::string_view document) override {
        return inner_->find_customer_by_document(document);
    }
    Result<void> save_customer(const Customer& customer, EpochMillis now) override {
        return inner_->save_customer(customer, now);
    }
    Result<std::vector<CreditEntry>> list_credit_entries(std::string_view customer_id,
                                                         std::int64_t limit) override {
        return inner_->list_credit_entries(customer_id, limit);
    }
    Result<CreditEntry> record_credit_payment(std::string_view terminal_id, std::string_view customer_id,
                                              Money amount, PaymentMethod method,
                                              const std::optional<std::string>& reference,
                                              std::int64_t user_id, EpochMillis now) override {
        return inner_->record_credit_payment(terminal_id, customer_id, amount, method, reference, user_id,
                                             now);
    }
    Result<std::optional<Customer>> save_customer_with_unique_document(const Customer& customer,
                                                                       EpochMillis now) override {
        return inner_->save_customer_with_unique_document(customer, now);
    }

  private:
    std::shared_ptr<CustomerRepository> inner_;
    std::ptrdiff_t callers_;
    std::barrier<> barrier_;
    // Counts balance reads across both threads.
    std::atomic<std::ptrdiff_t> arrivals_{0};
};

TEST_F(ReceivePaymentTest, TwoPaymentsAtOnceThatTogetherExceedTheDebtCannotBothBeTaken) {
    // Installed before prepare, so both bodies use the wrapper; each payment of 15000 fits Ana's
    // 25000 alone but not together.
    customers->repository = std::make_shared<BalancesReadTogether>(customers->repository, 2);
    auto first =
        prepare("customer_receive_payment", {{"customerId", ana}, {"amount", 15000}, {"method", "card"}});
    auto second =
        prepare("customer_receive_payment", {{"customerId", ana}, {"amount", 15000}, {"method", "transfer"}});
    ASSERT_TRUE(first && second);

    // Both start as errors, so a thread that never assigned shows up as a failure.
    Result<Json> outcomes[2] = {std::unexpected(AppError::internal("not run")),
                                std::unexpected(AppError::internal("not run"))};
    std::thread one([&] { outcomes[0] = (*first)(); });
    std::thread two([&] { outcomes[1] = (*second)(); });
    one.join();
    two.join();

    // Exactly one payment succeeds.
    ASSERT_NE(outcomes[0].has_value(), outcomes[1].has_value());
    const auto& refused = outcomes[0] ? outcomes[1] : outcomes[0];
    // The refusal cites 10000, the debt after the other payment, so it rests on a balance read
    // once that payment was stored, not on the value both read at the barrier.
    EXPECT_EQ(refused.error(), AppError::validation("El abono supera lo que el cliente debe ($10.000)."));
    // 25000 - 15000: just one payment was written.
    EXPECT_EQ(raw.value("SELECT SUM(amount) FROM credit_entries"), "10000");
}

}  // namespace
}  // namespace tarvel
