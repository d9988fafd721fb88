/*
 * Checks the receipt commands (preview, print, PDF and printer listing) through the
 * DocumentCommandTest fixture, which supplies the receipts store, a recording printer port,
 * sign-in and the audit log. Before each test the fixture records one cash sale by the signed-in
 * cashier. Tests then change the paper format, the printer name or an injected failure, and
 * compare the answers with golden row files. For print, the expected printer job is rebuilt by
 * hand with cp858 and expected_job, apart from the encoder under test, so any change in the
 * command's bytes shows as a mismatch. Each test also checks which audit entries were written.
 */
#include "presentation/receipt_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/document_command_test.hpp"
#include "support/golden_rows.hpp"

namespace tarvel {
namespace {

// The cashier id used for the session, the sale and sign-in; it shows up as "by 7" in the audit
// texts below.
constexpr std::int64_t CASHIER = 7;
// Id signed in with the Admin role in the printer-listing test.
constexpr std::int64_t ADMIN = 1;

// Code page 858 bytes of the few letters these receipts use, written out here rather than taken from the
// encoder under test.
Bytes cp858(std::string_view text) {
    // Multi-byte UTF-8 letters are tried before falling back to a single byte, so "é" becomes the
    // one byte 0x82 rather than two.
    static const std::vector<std::pair<std::string_view, std::uint8_t>> table = {
        {"¡", 0xAD}, {"á", 0xA0}, {"é", 0x82}, {"í", 0xA1}, {"ó", 0xA2},
        {"ú", 0xA3}, {"ñ", 0xA4}, {"Ñ", 0xA5}, {"€", 0xD5},
    };
    Bytes bytes;
    // i advances by the matched letter's UTF-8 length or else by one byte, so a non-ASCII letter
    // missing from the table fails the EXPECT once per byte.
    for (std::size_t i = 0; i < text.size();) {
        bool matched = false;
        for (const auto& [letter, byte] : table) {
            // starts_with compares the UTF-8 bytes at position i; e.g. in "Ñandú", "Ñ" matches at
            // 0, 0xA5 is pushed and i moves past its two bytes.
            if (text.substr(i).starts_with(letter)) {
                bytes.push_back(byte);
                i += letter.size();
                matched = true;
                break;
            }
        }
        if (matched) continue;
        const auto c = static_cast<std::uint8_t>(text[i++]);
        EXPECT_LT(c, 0x80) << "letter missing from the test's table";
        // Bytes below 0x20 become '?'; e.g. "€\x1B@" gives 0xD5, '?', '@', the tail of product_row
        // in the print test.
        bytes.push_back(c < 0x20 ? '?' : c);
    }
    return bytes;
}

// The job a receipt printer must receive for these rows, built by hand.
Bytes expected_job(const DocumentLines& rows) {
    // Every job starts with these fixed bytes; whole jobs are compared, so a change here or in the
    // command's header fails the print test.
    Bytes job = {0x1B, 0x40, 0x1B, 0x74, 0x13};
    for (const DocumentLine& row : rows) {
        // A bold row gets a three-byte sequence ending in 0x01 before its text and one ending in
        // 0x00 after its 0x0A; plain rows get neither.
        if (row.bold) job.insert(job.end(), {0x1B, 0x45, 0x01});
        const Bytes text = cp858(row.text);
        job.insert(job.end(), text.begin(), text.end());
        job.push_back(0x0A);
        if (row.bold) job.insert(job.end(), {0x1B, 0x45, 0x00});
    }
    // Fixed bytes that close every job after its last row.
    job.insert(job.end(), {0x1B, 0x64, 0x04, 0x1D, 0x56, 0x42, 0x00});
    return job;
}

// Fixture that records one cash sale with an open session and a fixed clock, then signs the
// cashier in; sale_id holds that sale's id.
class ReceiptCommands : public testing::DocumentCommandTest {
  protected:
    ReceiptCommands() {
        receipts.store.business->set_business(
            Business{"biz-1", "tienda doña rosa", "900123456-7", "", "", "¡Gracias!", false, true});
        receipts.add_user(CASHIER, "Marta Gómez");
        // A fixed clock keeps the sale's time, and so the golden rows, the same on every run.
        receipts.store.clock->set(testing::SALE_TIME);
        receipts.store.open_session(CASHIER);
        sale_id = receipts.record_cash_sale(CASHIER, 15000, 20000);
        // Sign-in comes after the store setup; tests that need another role, or none, sign in or
        // out again.
        auth.sign_in(Role::Cashier, CASHIER);
    }

    Result<Json> call(std::string_view name, const Json& args) {
        return DocumentCommandTest::call(receipt_commands(), name, args);
    }
    // copy=true asks for a copy: the preview test shows its bold "*** COPIA ***" first row, and
    // printing one audits receipt.reprinted.
    Json sale_args(bool copy = false) const { return Json{{"saleId", sale_id}, {"copy", copy}}; }

    std::string sale_id;
};

// Each command is called once signed out, which must answer not_authenticated, and once with a
// role lacking its permission, which must answer forbidden; none may reach the printer or the
// audit log.
TEST_F(ReceiptCommands, RefuseSignedOutCallersAndRolesWithoutThePermission) {
    struct Case {
        std::string_view command;
        Json args;
        Role role_without;
    };
    const std::vector<Case> cases = {
        {"receipt_preview", sale_args(), Role::SuperAdmin},
        {"receipt_print", sale_args(), Role::SuperAdmin},
        {"receipt_pdf", sale_args(), Role::SuperAdmin},
        {"receipt_printers", Json::object(), Role::Cashier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auth.sign_out();
        EXPECT_EQ(call(c.command, c.args).error(), AppError::not_authenticated());
        auth.sign_in(c.role_without, 9);
        EXPECT_EQ(call(c.command, c.args).error(), AppError::forbidden());
    }
    EXPECT_TRUE(receipts.printer->jobs().empty());
    EXPECT_TRUE(audits().empty());
}

TEST_F(ReceiptCommands, PreviewLaysTheStoredSaleOutForTheTerminalsPaper) {
    struct Case {
        PaperFormat paper;
        std::string_view paper_text;
        std::size_t columns;
        std::string_view golden;
    };
    // 32 columns on thermal58, 48 on thermal80 and pdf, so the pdf preview shares the 48-column
    // golden file.
    const Case cases[] = {
        {PaperFormat::thermal58, "thermal58", 32, "receipt_preview_32.txt"},
        {PaperFormat::thermal80, "thermal80", 48, "receipt_preview_48.txt"},
        {PaperFormat::pdf, "pdf", 48, "receipt_preview_48.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paper_text);
        receipts.set_paper(c.paper);
        const Json preview = call("receipt_preview", sale_args()).value();
        EXPECT_EQ(preview.at("paper"), c.paper_text);
        EXPECT_EQ(preview.at("columns"), c.columns);
        testing::expect_golden_rows(rows_of(preview), c.golden);
    }
    // The last paper set is pdf with 48 columns; centring the 13-character banner gives (48 − 13)
    // / 2 = 17 spaces, rounded down.
    const Json preview = call("receipt_preview", sale_args(true)).value();
    EXPECT_EQ(preview.at("rows").at(0).dump(), R"({"text":"                 *** COPIA ***","bold":true})");
    // The answer's first key must be "paper", so key order is part of what callers get.
    EXPECT_EQ(preview.begin().key(), "paper");
    EXPECT_TRUE(audits().empty());
}

// A sale id padded with spaces is not trimmed and so is unknown. With settings failing, preview
// and pdf answer the settings error, so they read settings before the sale, while print still
// answers the unknown sale.
TEST_F(ReceiptCommands, UnknownSaleIsRefusedAndTheSettingsErrorWinsWhereTheyAreReadFirst) {
    for (const std::string_view command : {"receipt_preview", "receipt_print", "receipt_pdf"}) {
        SCOPED_TRACE(command);
        const Json padded{{"saleId", " " + sale_id + " "}, {"copy", false}};
        EXPECT_EQ(call(command, padded).error(), AppError::validation("Esa venta ya no existe."));
        receipts.store.settings->fail_with(AppError::internal("papel desconocido: a4"));
        const AppError expected = command == "receipt_print" ? AppError::validation("Esa venta ya no existe.")
                                                             : AppError::internal("papel desconocido: a4");
        EXPECT_EQ(call(command, padded).error(), expected);
        receipts.store.settings->fail_with(std::nullopt);
    }
    // Without "copy" the arguments are refused with a text starting "rejected: ".
    EXPECT_TRUE(call("receipt_print", Json{{"saleId", sale_id}}).error().text().starts_with("rejected: "));
}

// One sale whose product name holds every non-ASCII letter of the cp858 table plus ESC is
// previewed and printed on both thermal papers; each job must equal its golden rows run through
// expected_job.
TEST_F(ReceiptCommands, PrintSendsTheExactEscposJobAndAuditsPrintThenReprint) {
    struct Case {
        PaperFormat paper;
        std::string_view golden;
    };
    const Case cases[] = {{PaperFormat::thermal58, "receipt_print_32.txt"},
                          {PaperFormat::thermal80, "receipt_print_48.txt"}};
    // Every letter the printer's code page gains here, and a control character typed into a name.
    NewSale sale;
    sale.user_id = CASHIER;
    sale.gross = sale.total = sale.paid = 9900;
    sale.created_at = testing::SALE_TIME;
    SaleLine line;
    line.line_no = 1;
    line.product_id = "p-2";
    line.name = "Ñandú ñáéíóú €\x1B@";
    line.quantity_milli = 1000;
    line.unit_price = line.gross = line.total = 9900;
    sale.lines = {line};
    sale.payments = {SalePayment{PaymentMethod::Card, 9900, 9900, 0, "1234"}};
    const std::string id = receipts.record_sale(sale);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        receipts.set_paper(c.paper, "Caja");
        testing::expect_golden_rows(
            rows_of(call("receipt_preview", Json{{"saleId", id}, {"copy", false}}).value()), c.golden);
        ASSERT_EQ(call("receipt_print", Json{{"saleId", id}, {"copy", false}}).value(), Json(nullptr));
        const auto jobs = receipts.printer->jobs();
        ASSERT_FALSE(jobs.empty());
        EXPECT_EQ(jobs.back().printer_name, "Caja");
        // The fixture's sale is A-000001 (see the PDF test), so this second sale is A-000002.
        EXPECT_EQ(jobs.back().document_name, "A-000002");
        const DocumentLines golden = testing::read_golden_rows(c.golden);
        EXPECT_EQ(jobs.back().bytes, expected_job(golden));
        // Traced through cp858: "Ñ"→0xA5, "and", "ú"→0xA3, space, "ñáéíóú"→0xA4 0xA0 0x82 0xA1
        // 0xA2 0xA3, space, "€"→0xD5, ESC→'?', '@', then the row's 0x0A.
        const Bytes product_row = {0xA5, 'a',  'n',  'd', 0xA3, ' ', 0xA4, 0xA0, 0x82,
                                   0xA1, 0xA2, 0xA3, ' ', 0xD5, '?', '@',  0x0A};
        EXPECT_NE(std::ranges::search(jobs.back().bytes, product_row).begin(), jobs.back().bytes.end());
    }
    // Two prints and one copy give two receipt.printed entries and one receipt.reprinted; a
    // printer name was set, so the default printer is never asked for.
    ASSERT_EQ(call("receipt_print", Json{{"saleId", id}, {"copy", true}}).value(), Json(nullptr));
    EXPECT_EQ(receipts.printer->default_printer_calls(), 0);
    EXPECT_EQ(audits(), (std::vector<std::string>{"receipt.printed sale " + id + " A-000002 by 7",
                                                  "receipt.printed sale " + id + " A-000002 by 7",
                                                  "receipt.reprinted sale " + id + " A-000002 by 7"}));
}

// With no printer name set, the job goes to the port's default printer.
TEST_F(ReceiptCommands, PrintFallsBackToTheDefaultPrinter) {
    receipts.set_paper(PaperFormat::thermal80);
    receipts.printer->set_default_printer("Térmica");
    ASSERT_EQ(call("receipt_print", sale_args()).value(), Json(nullptr));
    ASSERT_EQ(receipts.printer->jobs().size(), 1u);
    EXPECT_EQ(receipts.printer->jobs()[0].printer_name, "Térmica");
}

// pdf paper refuses to print even when a printer is named, no name and no default is refused, and
// a spooler failure is passed on as is; none sends a job or writes an audit entry.
TEST_F(ReceiptCommands, FailedPrintsAnswerTheirTextAndLeaveNoAuditEntry) {
    struct Case {
        std::string_view name;
        PaperFormat paper;
        std::optional<std::string> printer_name;
        std::optional<AppError> spooler_failure;
        AppError error;
    };
    const Case cases[] = {
        {"pdf paper even with a printer", PaperFormat::pdf, "Caja", std::nullopt,
         AppError::validation("El formato del comprobante es PDF. Usa «Guardar PDF» o elige una impresora "
                              "térmica en Ajustes.")},
        {"no printer and no default", PaperFormat::thermal58, std::nullopt, std::nullopt,
         AppError::validation("No hay impresora predeterminada. Elige una en Ajustes → Comprobante.")},
        {"spooler refuses", PaperFormat::thermal58, "Caja",
         AppError::validation("No se pudo iniciar la impresión: refused"),
         AppError::validation("No se pudo iniciar la impresión: refused")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so each set_paper and fail_printing_with replaces the
        // previous case's settings.
        receipts.set_paper(c.paper, c.printer_name);
        receipts.printer->fail_printing_with(c.spooler_failure);
        EXPECT_EQ(call("receipt_print", sale_args()).error(), c.error);
    }
    EXPECT_TRUE(receipts.printer->jobs().empty());
    EXPECT_TRUE(audits().empty());
}

// An audit failure after the job was sent is not reported: the call still answers null and the one
// job stays sent.
TEST_F(ReceiptCommands, AuditFailureAfterAPrintLeavesThePrintAnsweredAsDone) {
    receipts.set_paper(PaperFormat::thermal58, "Caja");
    receipts.store.audit_entries->fail_with(AppError::internal("audit"));
    EXPECT_EQ(call("receipt_print", sale_args()), Result<Json>(Json(nullptr)));
    EXPECT_EQ(receipts.printer->jobs().size(), 1u);
}

// For the original and the copy alike, the file is named after the receipt number. The media box
// starts with width 164.41 on thermal58 and 226.77 otherwise, and the PDF's text lines must match
// the golden rows passed through words_of.
TEST_F(ReceiptCommands, PdfIsNamedAfterTheReceiptAndReadsBackAsTheRows) {
    struct Case {
        PaperFormat paper;
        std::string_view media_box;
        std::string_view golden;
    };
    const Case cases[] = {
        {PaperFormat::thermal58, "0 0 164.41 ", "receipt_preview_32.txt"},
        {PaperFormat::thermal80, "0 0 226.77 ", "receipt_preview_48.txt"},
        {PaperFormat::pdf, "0 0 226.77 ", "receipt_preview_48.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        receipts.set_paper(c.paper);
        for (const bool copy : {false, true}) {
            const Json file = call("receipt_pdf", sale_args(copy)).value();
            EXPECT_EQ(file.begin().key(), "fileName");
            EXPECT_EQ(file.at("fileName"), "A-000001.pdf");
            const Bytes pdf = bytes_of(file);
            EXPECT_TRUE(media_box_of(pdf).starts_with(c.media_box)) << media_box_of(pdf);
            // Copies are only checked for name and media box; their extra banner row would not
            // match the golden file.
            if (copy) continue;
            std::vector<std::string> expected;
            for (const DocumentLine& row : testing::read_golden_rows(c.golden))
                expected.push_back(words_of(row.text));
            EXPECT_EQ(pdf_text_lines(pdf), expected);
        }
    }
    EXPECT_TRUE(audits().empty());
}

// No printers gives an empty array; names keep the port's order rather than being sorted, and a
// listing failure is passed on unchanged.
TEST_F(ReceiptCommands, PrintersAreListedForAdminsAsThePortGivesThem) {
    auth.sign_in(Role::Admin, ADMIN);
    EXPECT_EQ(call("receipt_printers", Json::object()).value(), Json::array());
    receipts.printer->set_printers({"Caja", "zebra", "Épson"});
    EXPECT_EQ(call("receipt_printers", Json::object()).value(), (Json{"Caja", "zebra", "Épson"}));
    receipts.printer->fail_listing_with(AppError::validation("No se pudo listar las impresoras: x"));
    EXPECT_EQ(call("receipt_printers", Json::object()).error(),
              AppError::validation("No se pudo listar las impresoras: x"));
}

}  // namespace
}  // namespace tarvel
