/*
 * Checks the customer statement: its printed rows, its PDF file name and the loading of its data.
 * A sample StatementData with newest-first credit entries is formatted by format_statement and
 * compared with golden files at 32 and 48 columns. Other tests pin down the balance row, the rows
 * of an empty statement and how statement_pdf_file_name builds its name. The StatementLoading
 * fixture inserts credit entries straight into the database under the Bogotá zone, then checks
 * which entries load_statement_data keeps, how it sums the balance and which errors it passes on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/documents/customer_statement.hpp"
#include "support/golden_rows.hpp"
#include "support/receipts_test_store.hpp"

namespace tarvel {
namespace {

using testing::expect_golden_rows;

// Builds an entry from its date text and a CreditEntry; charges carry positive amounts, and
// payments and voids carry negative ones.
StatementEntry entry(std::string date, CreditEntryKind kind, Money amount,
                     std::optional<std::string> receipt_no = std::nullopt,
                     std::optional<PaymentMethod> method = std::nullopt) {
    CreditEntry credit;
    credit.kind = kind;
    credit.amount = amount;
    credit.receipt_no = std::move(receipt_no);
    credit.method = method;
    return StatementEntry{std::move(date), std::move(credit)};
}

StatementData statement() {
    StatementData data;
    data.business_name = "tienda doña rosa";
    data.business_tax_id = "900123456-7";
    data.customer_name = "María José Pérez Rodríguez de la Torre";
    data.customer_document = "52.123.456";
    data.generated_at_text = "05/03/2025 18:00";
    // Entries are newest first, and their amounts −5000 − 8000 + 8000 − 2000 + 12000 − 1000 sum to
    // the 4000 balance.
    data.entries = {
        entry("05/03/2025 12:10", CreditEntryKind::Payment, -5000, std::nullopt, PaymentMethod::Transfer),
        entry("04/03/2025 10:00", CreditEntryKind::Void, -8000, "A-000122"),
        entry("03/03/2025 19:45", CreditEntryKind::Charge, 8000, "A-000122"),
        entry("02/03/2025 09:30", CreditEntryKind::Payment, -2000, std::nullopt, PaymentMethod::Cash),
        entry("01/03/2025 08:15", CreditEntryKind::Charge, 12000),
        entry("28/02/2025 17:00", CreditEntryKind::Void, -1000),
    };
    data.balance = 4000;
    return data;
}

TEST(StatementDocument, MatchesTheGoldenStatementAtBothWidths) {
    for (const std::size_t width : {32, 48}) {
        expect_golden_rows(format_statement(statement(), width),
                           "statement_" + std::to_string(width) + ".txt");
    }
}

TEST(StatementDocument, BalanceRowNamesWhoOwesAndShowsThePositiveAmount) {
    struct Case {
        std::string_view name;
        Money balance;
        std::string row;
    };
    // Each row fills exactly 32 columns with the amount pushed right: 4 + 22 + 6 for "$4.000", and
    // 13 + 13 + 6 for the favour case; a negative balance is printed as positive, with "."
    // grouping thousands.
    const Case cases[] = {
        {"owes", 4000, "DEBE" + std::string(22, ' ') + "$4.000"},
        {"nothing owed", 0, "DEBE" + std::string(26, ' ') + "$0"},
        {"money in favour", -2500, "SALDO A FAVOR" + std::string(13, ' ') + "$2.500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatementData data = statement();
        data.balance = c.balance;
        const DocumentLines rows = format_statement(data, 32);
        ASSERT_GE(rows.size(), 2u);
        // The balance is the second-to-last row because the centred footer comes last.
        EXPECT_EQ(rows[rows.size() - 2], (DocumentLine{c.row, true}));
    }
}

TEST(StatementDocument, WithoutEntriesOrDocumentSaysSoAndOwesNothing) {
    StatementData data = statement();
    data.business_tax_id.clear();
    data.customer_name = "Ana";
    data.customer_document.reset();
    data.entries.clear();
    data.balance = 0;
    const std::string separator(32, '-');
    // The business name is uppercased, Ñ included, and centred with (32 − 16) / 2 = 8 spaces; with
    // no tax id or document those rows are left out, and "Comprobante interno." gets (32 − 20) / 2
    // = 6.
    EXPECT_EQ(format_statement(data, 32), (DocumentLines{
                                              {"        TIENDA DOÑA ROSA", true},
                                              {separator, false},
                                              {"        ESTADO DE CUENTA", true},
                                              {"Cliente: Ana", false},
                                              {"05/03/2025 18:00", false},
                                              {separator, false},
                                              {"Sin movimientos.", false},
                                              {separator, false},
                                              {"DEBE" + std::string(26, ' ') + "$0", true},
                                              {"      Comprobante interno.", false},
                                          }));
}

TEST(StatementDocument, FileNameLowersTheNameAndTurnsEachBlankIntoAHyphen) {
    struct Case {
        std::string name;
        std::string file_name;
    };
    // Lowercasing reaches non-ASCII letters (the last Σ becomes ς), each blank becomes one hyphen
    // so two blanks give two, and dots and slashes are kept.
    const Case cases[] = {
        {"María José Pérez", "estado-de-cuenta-maría-josé-pérez.pdf"},
        {"ANA  MARÍA", "estado-de-cuenta-ana--maría.pdf"},
        {"Ñandú S.A.S/Norte", "estado-de-cuenta-ñandú-s.a.s/norte.pdf"},
        {"ΟΔΥΣΣΕΥΣ", "estado-de-cuenta-οδυσσευς.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatementData data;
        data.customer_name = c.name;
        EXPECT_EQ(statement_pdf_file_name(data), c.file_name);
    }
}

class StatementLoading : public ::testing::Test {
  protected:
    testing::ScopedTimeZone zone{testing::BOGOTA};
    testing::ReceiptsTestStore receipts;
};

TEST_F(StatementLoading, ListsTheThirtyNewestEntriesInLocalTimeAndSumsThemAll) {
    receipts.store.business->set_business(Business{"biz-1", "Tienda", "900", "", "", "", false, true});
    Customer customer;
    customer.id = "c-1";
    customer.name = "Ana Ruiz";
    customer.document = "52.123.456";
    ASSERT_TRUE(receipts.store.customers->save_customer(customer, 1));
    // Inserts 45 charges e-0…e-44 of 100 + i, one minute apart from SALE_TIME.
    for (int i = 0; i < 45; ++i) {
        receipts.store.raw().exec(
            "INSERT INTO credit_entries (id, customer_id, kind, amount, user_id, created_at, updated_at) "
            "VALUES ('e-" +
            std::to_string(i) + "', 'c-1', 'charge', " + std::to_string(100 + i) + ", 7, " +
            std::to_string(testing::SALE_TIME + i * 60'000) + ", 1)");
    }
    // One hour after SALE_TIME, which the generated text shows as 15:30 local.
    receipts.store.clock->set(testing::SALE_TIME + 3'600'000);

    const auto data = load_statement_data(*receipts.state, "c-1");
    ASSERT_TRUE(data) << data.error().debug_string();
    EXPECT_EQ(data->business_name, "Tienda");
    EXPECT_EQ(data->business_tax_id, "900");
    EXPECT_EQ(data->customer_name, "Ana Ruiz");
    EXPECT_EQ(data->customer_document, "52.123.456");
    EXPECT_EQ(data->generated_at_text, "05/03/2025 15:30");
    ASSERT_EQ(data->entries.size(), 30u);
    // Only the 30 newest are listed, newest first: e-44 at SALE_TIME + 44 minutes (15:14) down to
    // e-15.
    EXPECT_EQ(data->entries.front().entry.id, "e-44");
    EXPECT_EQ(data->entries.front().date_text, "05/03/2025 15:14");
    EXPECT_EQ(data->entries.back().entry.id, "e-15");
    // The balance covers all 45 entries, not just the listed 30: 45 × 100 + (0 + … + 44) = 5490.
    Money all = 0;
    for (int i = 0; i < 45; ++i) all += 100 + i;
    EXPECT_EQ(data->balance, all);
}

TEST_F(StatementLoading, RefusesAMissingCustomerAndPassesRepositoryErrorsOn) {
    receipts.store.add_customer("c-1", "Ana Ruiz", std::nullopt);
    // A trailing blank finds no customer, so ids are matched exactly.
    EXPECT_EQ(load_statement_data(*receipts.state, "c-1 ").error(),
              AppError::validation("El cliente ya no existe."));
    receipts.store.business->fail_with(AppError::internal("negocio"));
    EXPECT_EQ(load_statement_data(*receipts.state, "c-1").error(), AppError::internal("negocio"));
}

}  // namespace
}  // namespace tarvel
