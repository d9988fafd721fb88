/*
 * Checks the three statement commands (preview, print and PDF) through the shared document-command
 * fixture. It covers refusal of signed-out callers and of roles without the permission, how the
 * configured paper sets the columns, row layout and PDF media box, and that printing sends the
 * ESC/POS encoding of the preview rows and writes one audit. It also covers the order in which
 * each command reports a missing customer or a failing settings read. Every test starts with a
 * fixed sale time, customer "c-1" whose stored name holds two blanks, and cashier 7 signed in.
 */
#include "presentation/statement_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/documents/escpos_stream.hpp"
#include "support/document_command_test.hpp"

namespace tarvel {
namespace {

// The cashier's id shows up at the end of the print audit as "by 7".
constexpr std::int64_t CASHIER = 7;

class StatementCommands : public testing::DocumentCommandTest {
  protected:
    StatementCommands() {
        receipts.store.clock->set(testing::SALE_TIME);
        // The doubled blank is kept on purpose: the preview reflows it to one blank, while the PDF
        // file name and the audit keep both.
        receipts.store.add_customer("c-1", "ANA  MARÍA", std::nullopt);
        auth.sign_in(Role::Cashier, CASHIER);
    }

    Result<Json> call(std::string_view name, const Json& args) {
        return DocumentCommandTest::call(statement_commands(), name, args);
    }
    static Json customer_args(std::string id = "c-1") { return Json{{"customerId", std::move(id)}}; }
};

TEST_F(StatementCommands, RefuseSignedOutCallersAndRolesWithoutThePermission) {
    for (const std::string_view command : {"statement_preview", "statement_print", "statement_pdf"}) {
        SCOPED_TRACE(command);
        auth.sign_out();
        EXPECT_EQ(call(command, customer_args()).error(), AppError::not_authenticated());
        // A super admin is refused as forbidden, so the permission is not granted by role rank
        // alone.
        auth.sign_in(Role::SuperAdmin, 9);
        EXPECT_EQ(call(command, customer_args()).error(), AppError::forbidden());
        auth.sign_in(Role::Admin, 1);
        // Only the two refusals are required for print; for the admin the test asserts success
        // just for preview and PDF.
        EXPECT_TRUE(call(command, customer_args()).has_value() || command == "statement_print");
    }
    // Neither refusals, previews nor PDFs write audits.
    EXPECT_TRUE(audits().empty());
}

TEST_F(StatementCommands, PreviewAndPdfFollowThePaperInLocalTime) {
    struct Case {
        PaperFormat paper;
        std::string_view paper_text;
        std::size_t columns;
        std::string_view media_box;
    };
    // The media box is matched only by its prefix, so its height can follow the number of rows.
    const Case cases[] = {
        {PaperFormat::thermal58, "thermal58", 32, "0 0 164.41 "},
        {PaperFormat::pdf, "pdf", 48, "0 0 226.77 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paper_text);
        receipts.set_paper(c.paper);
        const Json preview = call("statement_preview", customer_args()).value();
        EXPECT_EQ(preview.at("paper"), c.paper_text);
        EXPECT_EQ(preview.at("columns"), c.columns);
        const DocumentLines rows = rows_of(preview);
        ASSERT_GE(rows.size(), 6u);
        EXPECT_EQ(rows[2].text, "Cliente: ANA MARÍA");  // reflowed: wrapped rows join words by one blank
        // The fixed sale time is rendered in local time as day/month/year and hour:minute.
        EXPECT_EQ(rows[3].text, "05/03/2025 14:30");
        EXPECT_EQ(rows[5].text, "Sin movimientos.");

        const Json file = call("statement_pdf", customer_args()).value();
        // The name is lowercased with its accent kept, and each blank becomes a dash, so the two
        // blanks give "--".
        EXPECT_EQ(file.at("fileName"), "estado-de-cuenta-ana--maría.pdf");
        EXPECT_TRUE(media_box_of(bytes_of(file)).starts_with(c.media_box));
    }
    EXPECT_TRUE(audits().empty());
}

TEST_F(StatementCommands, PrintNamesTheJobAlikeForEveryoneAndAuditsTheCustomer) {
    receipts.set_paper(PaperFormat::thermal80, "Caja");
    // A successful print answers JSON null; the job's printer name is the one given to set_paper.
    ASSERT_EQ(call("statement_print", customer_args()).value(), Json(nullptr));
    const auto jobs = receipts.printer->jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].printer_name, "Caja");
    EXPECT_EQ(jobs[0].document_name, "Estado de cuenta");
    // The print bytes equal the ESC/POS stream built from the preview's rows, so both share one
    // layout.
    EXPECT_EQ(jobs[0].bytes, escpos_stream(rows_of(call("statement_preview", customer_args()).value())));
    EXPECT_EQ(audits(), (std::vector<std::string>{"statement.printed customer c-1 ANA  MARÍA by 7"}));
}

// A leading blank in the id is not trimmed, so " c-1" is an unknown customer. With settings
// failing, preview and PDF read settings first, while print looks up the customer first. Print
// with PDF paper is then refused without a job or an audit.
TEST_F(StatementCommands, ErrorsInTheOrderOfEachCommand) {
    for (const std::string_view command : {"statement_preview", "statement_print", "statement_pdf"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(call(command, customer_args(" c-1")).error(),
                  AppError::validation("El cliente ya no existe."));
        receipts.store.settings->fail_with(AppError::internal("papel desconocido: a4"));
        const AppError expected = command == "statement_print"
                                      ? AppError::validation("El cliente ya no existe.")
                                      : AppError::internal("papel desconocido: a4");
        EXPECT_EQ(call(command, customer_args(" c-1")).error(), expected);
        receipts.store.settings->fail_with(std::nullopt);
    }
    receipts.set_paper(PaperFormat::pdf, "Caja");
    EXPECT_EQ(
        call("statement_print", customer_args()).error(),
        AppError::validation("El formato del comprobante es PDF. Usa «Guardar PDF» o elige una impresora "
                             "térmica en Ajustes."));
    EXPECT_TRUE(receipts.printer->jobs().empty());
    EXPECT_TRUE(audits().empty());
}

}  // namespace
}  // namespace tarvel
