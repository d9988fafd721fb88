/*
 * Tests SqliteCustomerRepository against a SQLite database in a temporary directory. A second raw
 * connection seeds rows the repository never writes, such as terminals, cash sessions, sales and
 * credit entries, and reads back columns the repository does not return. Every test starts with
 * terminal-1 of biz-1, and the tests rely on that business being stamped on saved rows.
 * RecordCreditPaymentTest also starts each test with a customer who owes 20000.
 */
#include "infrastructure/sqlite/sqlite_customer_repository.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_id_generator.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/credit_ledger_rows.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

// Only id, name and document are set; the rest keep Customer's defaults, and the listing test
// relies on the default being an active customer.
Customer make_customer(std::string id, std::string name, std::optional<std::string> document = std::nullopt) {
    Customer customer;
    customer.id = std::move(id);
    customer.name = std::move(name);
    customer.document = std::move(document);
    return customer;
}

// Keeps list order, so comparing the result checks both which customers are listed and how they
// are sorted.
std::vector<std::string> names_of(const std::vector<CustomerListRow>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.customer.name);
    return names;
}

class SqliteCustomerRepositoryTest : public ::testing::Test {
  protected:
    // The terminal row is where saves take their business: the first test expects biz-1 on a
    // customer saved here.
    void SetUp() override {
        raw.exec(
            "INSERT INTO terminal (terminal_id, business_id, created_at, updated_at) VALUES ('terminal-1', "
            "'biz-1', 1, 1)");
    }

    // Member order matters: the directory exists before database and raw open files in it, and
    // database is built before customers, which is handed it.
    TempDir dir;
    std::shared_ptr<LocalDatabase> database = testing::open_or_fail(dir.path());
    testing::RawDatabase raw{dir.path()};
    SqliteCustomerRepository customers{database, std::make_shared<FakeIdGenerator>()};
};

TEST_F(SqliteCustomerRepositoryTest, SavingAgainReplacesTheFieldsAndKeepsBusinessAndCreationTime) {
    Customer ana{"c1", "Ana", "123", "300 111", 50000, "buena clienta", true};
    ASSERT_TRUE(customers.save_customer(ana, 1000));
    EXPECT_EQ(customers.get_customer("c1").value(), ana);

    // Moving the terminal to biz-2 before the second save shows that the saved row keeps its first
    // business and creation time (1000) while updated_at becomes 2000 and the document becomes
    // NULL.
    raw.exec("UPDATE terminal SET business_id = 'biz-2'");
    Customer changed{"c1", "Ana María", std::nullopt, std::nullopt, 0, std::nullopt, false};
    ASSERT_TRUE(customers.save_customer(changed, 2000));
    EXPECT_EQ(customers.get_customer("c1").value(), changed);
    EXPECT_EQ(
        raw.value("SELECT business_id || '/' || created_at || '/' || updated_at || '/' || quote(document) || "
                  "'/' || credit_limit FROM customers WHERE id = 'c1'"),
        "biz-1/1000/2000/NULL/0");
    // Ids compare case-sensitively, and a missing id reads as an empty optional rather than a
    // failed read.
    EXPECT_EQ(customers.get_customer("C1").value(), std::nullopt);
}

TEST_F(SqliteCustomerRepositoryTest, ListsByAsciiFoldedNameWithBalancesAndHidesInactiveUnlessAsked) {
    ASSERT_TRUE(customers.save_customer(make_customer("c1", "Beatriz"), 1));
    ASSERT_TRUE(customers.save_customer(make_customer("c2", "Ábel"), 1));
    ASSERT_TRUE(customers.save_customer(make_customer("c3", "alberto"), 1));
    Customer zoe = make_customer("c4", "Zoe");
    zoe.active = false;
    ASSERT_TRUE(customers.save_customer(zoe, 1));
    // Balances sum the entries: c1 owes 7000 - 2000 = 5000, c2 and c3 have no entries and show 0,
    // and c4's 10 appears only when inactive customers are listed.
    testing::insert_credit_entry(raw, "e1", "c1", "charge", 7000, 1);
    testing::insert_credit_entry(raw, "e2", "c1", "payment", -2000, 2);
    testing::insert_credit_entry(raw, "e3", "c4", "charge", 10, 3);

    const auto active = customers.list_customers(false).value();
    // Only ASCII case is folded, so alberto sorts before Beatriz, while Ábel sorts after every
    // ASCII-letter name, because its first UTF-8 byte is above 'z'.
    EXPECT_EQ(names_of(active), (std::vector<std::string>{"alberto", "Beatriz", "Ábel"}));
    EXPECT_EQ(active[1].balance, 5000);
    EXPECT_EQ(active[2].balance, 0);

    const auto all = customers.list_customers(true).value();
    EXPECT_EQ(names_of(all), (std::vector<std::string>{"alberto", "Beatriz", "Zoe", "Ábel"}));
    EXPECT_EQ(all[2].balance, 10);
}

TEST_F(SqliteCustomerRepositoryTest, FindsADocumentByExactTextOverInactiveCustomersToo) {
    Customer gone = make_customer("c1", "Ana", "AB-12");
    gone.active = false;
    ASSERT_TRUE(customers.save_customer(gone, 1));
    EXPECT_EQ(customers.find_customer_by_document("AB-12").value(), gone);
    // A lower-case copy and a prefix both miss, so the document must match byte for byte.
    EXPECT_EQ(customers.find_customer_by_document("ab-12").value(), std::nullopt);
    EXPECT_EQ(customers.find_customer_by_document("AB-1").value(), std::nullopt);
}

TEST_F(SqliteCustomerRepositoryTest, AUniqueDocumentSaveRefusesAnotherHolderAndWritesNothing) {
    ASSERT_TRUE(customers.save_customer(make_customer("c1", "Ana", "123"), 1));

    const auto refused = customers.save_customer_with_unique_document(make_customer("c2", "Beto", "123"), 2);
    // A refusal is a successful result holding the customer who already has the document, and the
    // refused customer is not written.
    ASSERT_TRUE(refused);
    ASSERT_TRUE(refused->has_value());
    EXPECT_EQ((*refused)->name, "Ana");
    EXPECT_EQ(customers.get_customer("c2").value(), std::nullopt);

    // Resaving the holder with its own document passes, and so does a customer with no document.
    EXPECT_EQ(customers.save_customer_with_unique_document(make_customer("c1", "Ana B.", "123"), 3).value(),
              std::nullopt);
    EXPECT_EQ(customers.get_customer("c1").value()->name, "Ana B.");
    EXPECT_EQ(customers.save_customer_with_unique_document(make_customer("c3", "Caro"), 4).value(),
              std::nullopt);
    EXPECT_TRUE(customers.get_customer("c3").value().has_value());
}

TEST_F(SqliteCustomerRepositoryTest, EntriesComeNewestFirstWithTheirSalesReceiptAndTheBalanceSumsThemAll) {
    ASSERT_TRUE(customers.save_customer(make_customer("c1", "Ana"), 1));
    testing::insert_cash_session(raw, "s1", "terminal-1", true);
    testing::insert_sale(raw, "sale-1", "s1", "A-000001", 1);
    // The charge and the void both point at sale-1, so both read back that sale's receipt number.
    testing::insert_credit_entry(raw, "charge", "c1", "charge", 10000, 100, "sale-1");
    testing::insert_credit_entry(raw, "payment", "c1", "payment", -10000, 200);
    testing::insert_credit_entry(raw, "void", "c1", "void", -10000, 200, "sale-1");
    // The method is stored as lower-case text and reads back as PaymentMethod::Transfer.
    raw.exec("UPDATE credit_entries SET method = 'transfer', reference = 'ref 9' WHERE id = 'payment'");

    const auto entries = customers.list_credit_entries("c1", 100).value();
    ASSERT_EQ(entries.size(), 3u);
    // Same millisecond: the later insert first.
    EXPECT_EQ(entries[0], (CreditEntry{"void", "c1", CreditEntryKind::Void, -10000, "A-000001", std::nullopt,
                                       std::nullopt, 3, 200}));
    EXPECT_EQ(entries[1], (CreditEntry{"payment", "c1", CreditEntryKind::Payment, -10000, std::nullopt,
                                       PaymentMethod::Transfer, "ref 9", 3, 200}));
    EXPECT_EQ(entries[2].receipt_no, "A-000001");
    // 10000 - 10000 - 10000 = -10000. An unknown customer has a balance of 0 rather than an error.
    EXPECT_EQ(customers.customer_balance("c1").value(), -10000);
    EXPECT_EQ(customers.customer_balance("nobody").value(), 0);
}

TEST_F(SqliteCustomerRepositoryTest, AnUnknownKindFailsTheReadWhileAnUnknownMethodReadsAsNone) {
    ASSERT_TRUE(customers.save_customer(make_customer("c1", "Ana"), 1));
    testing::insert_credit_entry(raw, "e1", "c1", "payment", -5, 1);
    // 'Cash' differs in case from the stored form, so it is not recognised and reads as no method
    // without failing the read.
    raw.exec("UPDATE credit_entries SET method = 'Cash'");
    EXPECT_EQ(customers.list_credit_entries("c1", 100).value().at(0).method, std::nullopt);

    // An unrecognised kind, by contrast, fails the whole list with an Internal error.
    testing::insert_credit_entry(raw, "e2", "c1", "refund", -5, 2);
    const auto failed = customers.list_credit_entries("c1", 100);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), AppError::Kind::Internal);
}

class RecordCreditPaymentTest : public SqliteCustomerRepositoryTest {
  protected:
    void SetUp() override {
        SqliteCustomerRepositoryTest::SetUp();
        ASSERT_TRUE(customers.save_customer(make_customer("c1", "Ana"), 1));
        testing::insert_credit_entry(raw, "charge", "c1", "charge", 20000, 1);
    }
    // Returns the stored row joined with '/'. quote() shows the nullable columns as NULL or as
    // quoted text.
    std::string stored(const std::string& id) {
        return raw.value(
            "SELECT business_id || '/' || kind || '/' || amount || '/' || quote(cash_session_id) || '/' || "
            "method || '/' || quote(reference) || '/' || user_id || '/' || created_at || '/' || updated_at "
            "FROM credit_entries WHERE id = '" +
            id + "'");
    }
};

TEST_F(RecordCreditPaymentTest, StoresThePaymentNegatedWithTheOpenSessionOfThisTerminalWhateverTheMethod) {
    // Neither a closed session of this terminal nor an open one of another terminal is attached,
    // so the first payment has a NULL session even though it is a transfer.
    testing::insert_cash_session(raw, "closed", "terminal-1", false);
    testing::insert_cash_session(raw, "elsewhere", "terminal-2", true);
    const auto without =
        customers.record_credit_payment("terminal-1", "c1", 5000, PaymentMethod::Transfer, "T-1", 9, 500);
    ASSERT_TRUE(without) << without.error().debug_string();
    EXPECT_EQ(*without, (CreditEntry{without->id, "c1", CreditEntryKind::Payment, -5000, std::nullopt,
                                     PaymentMethod::Transfer, "T-1", 9, 500}));
    EXPECT_EQ(stored(without->id), "biz-1/payment/-5000/NULL/transfer/'T-1'/9/500/500");

    // Once terminal-1 has an open session, it is attached to card and cash payments alike.
    testing::insert_cash_session(raw, "open", "terminal-1", true);
    const auto card =
        customers.record_credit_payment("terminal-1", "c1", 1000, PaymentMethod::Card, std::nullopt, 9, 600);
    ASSERT_TRUE(card);
    EXPECT_EQ(stored(card->id), "biz-1/payment/-1000/'open'/card/NULL/9/600/600");
    const auto cash =
        customers.record_credit_payment("terminal-1", "c1", 2000, PaymentMethod::Cash, std::nullopt, 9, 700);
    ASSERT_TRUE(cash);
    EXPECT_EQ(stored(cash->id), "biz-1/payment/-2000/'open'/cash/NULL/9/700/700");
    // 20000 - 5000 - 1000 - 2000 = 12000.
    EXPECT_EQ(customers.customer_balance("c1").value(), 12000);
}

TEST_F(RecordCreditPaymentTest, RefusalsInsideTheTransactionWriteNothing) {
    testing::insert_cash_session(raw, "elsewhere", "terminal-2", true);
    struct Case {
        std::string_view name;
        Money amount;
        PaymentMethod method;
        std::string expected;
    };
    // The only open session belongs to terminal-2, so cash is refused; 20001 is one above the
    // 20000 owed; 0 is refused as an invalid amount.
    const Case cases[] = {
        {"cash without an open session here", 5000, PaymentMethod::Cash,
         "Abre la caja para recibir abonos en efectivo."},
        {"more than the debt as it stands now", 20001, PaymentMethod::Transfer,
         "El abono supera lo que el cliente debe ($20.000)."},
        {"an amount out of range", 0, PaymentMethod::Card, "El monto del abono no es válido."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused =
            customers.record_credit_payment("terminal-1", "c1", c.amount, c.method, std::nullopt, 9, 5);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), AppError::validation(c.expected));
    }
    // Only the SetUp charge is left, so no refusal wrote a row.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM credit_entries"), "1");
}

TEST_F(RecordCreditPaymentTest, ACustomerWithoutDebtIsRefusedInsideTheTransaction) {
    // The -20000 payment brings the balance to 0, so even an amount of 1 is refused, and with its
    // own message.
    testing::insert_credit_entry(raw, "settled", "c1", "payment", -20000, 2);
    const auto refused =
        customers.record_credit_payment("terminal-1", "c1", 1, PaymentMethod::Card, std::nullopt, 9, 5);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::validation("Este cliente no tiene deuda."));
}

}  // namespace
}  // namespace tarvel
