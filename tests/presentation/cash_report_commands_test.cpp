#include "presentation/cash_report_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/documents/escpos_stream.hpp"
#include "support/document_command_test.hpp"

namespace tarvel {
namespace {

constexpr std::int64_t CASHIER = 7;
constexpr std::int64_t OTHER_CASHIER = 8;
constexpr std::int64_t ADMIN = 1;

class CashReportCommands : public testing::DocumentCommandTest {
  protected:
    CashReportCommands() {
        receipts.store.business->set_business(Business{"biz-1", "Tienda", "", "", "", "", false, true});
        receipts.add_user(CASHIER, "Marta Gómez");
        receipts.store.clock->set(testing::SALE_TIME);
        session_id = receipts.store.open_session(CASHIER);
        auth.sign_in(Role::Cashier, CASHIER);
    }

    Result<Json> call(std::string_view name, const Json& args) {
        return DocumentCommandTest::call(cash_report_commands(), name, args);
    }
    Json session_args() const { return Json{{"sessionId", session_id}}; }

    std::string session_id;
};

TEST_F(CashReportCommands, RefuseSignedOutCallersRolesWithoutThePermissionAndOtherCashiers) {
    for (const std::string_view command : {"cash_report_preview", "cash_report_print", "cash_report_pdf"}) {
        SCOPED_TRACE(command);
        auth.sign_out();
        EXPECT_EQ(call(command, session_args()).error(), AppError::not_authenticated());
        auth.sign_in(Role::SuperAdmin, 9);
        EXPECT_EQ(call(command, session_args()).error(), AppError::forbidden());
        auth.sign_in(Role::Cashier, OTHER_CASHIER);
        EXPECT_EQ(call(command, session_args()).error(),
                  AppError::validation("Ese turno lo abrió otra persona."));
        for (const std::string& missing : std::vector<std::string>{"", " " + session_id, "nope"}) {
            EXPECT_EQ(call(command, Json{{"sessionId", missing}}).error(),
                      AppError::validation("Ese turno ya no existe."));
        }
    }
    EXPECT_TRUE(receipts.printer->jobs().empty());
    EXPECT_TRUE(audits().empty());
}

TEST_F(CashReportCommands, OpenSessionGivesThePartialCountAndTheClosedOneTheClosingReport) {
    receipts.set_paper(PaperFormat::thermal58);
    auth.sign_in(Role::Admin, ADMIN);
    Json preview = call("cash_report_preview", session_args()).value();
    EXPECT_EQ(preview.at("paper"), "thermal58");
    EXPECT_EQ(preview.at("columns"), 32);
    EXPECT_EQ(preview.at("rows").at(1).dump(), R"json({"text":"       ARQUEO PARCIAL (X)","bold":true})json");
    EXPECT_EQ(preview.at("rows").at(3).at("text"), "Abrió: 05/03/2025 14:30");
    Json file = call("cash_report_pdf", session_args()).value();
    EXPECT_EQ(file.at("fileName"), "arqueo-de-caja-05-03-2025.pdf");
    EXPECT_TRUE(media_box_of(bytes_of(file)).starts_with("0 0 164.41 "));

    // Closed after midnight local time: the file still carries the opening day.
    ASSERT_TRUE(receipts.store.cash->close_cash_session(session_id, CASHIER, 0, std::nullopt,
                                                        testing::SALE_TIME + 10 * 3'600'000));
    receipts.set_paper(PaperFormat::pdf);
    preview = call("cash_report_preview", session_args()).value();
    EXPECT_EQ(preview.at("paper"), "pdf");
    EXPECT_EQ(preview.at("columns"), 48);
    EXPECT_EQ(preview.at("rows").at(1).at("text"), std::string(15, ' ') + "CIERRE DE CAJA (Z)");
    EXPECT_EQ(preview.at("rows").at(5).at("text"), "Cerró: 06/03/2025 00:30");
    file = call("cash_report_pdf", session_args()).value();
    EXPECT_EQ(file.at("fileName"), "cierre-de-caja-05-03-2025.pdf");
    EXPECT_TRUE(media_box_of(bytes_of(file)).starts_with("0 0 226.77 "));
    EXPECT_TRUE(audits().empty());
}

TEST_F(CashReportCommands, EveryPrintIsAJobAndAnAuditEntryWithoutDetail) {
    receipts.set_paper(PaperFormat::thermal80);
    receipts.printer->set_default_printer("Térmica");
    for (int i = 0; i < 2; ++i) ASSERT_EQ(call("cash_report_print", session_args()).value(), Json(nullptr));
    const auto jobs = receipts.printer->jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].printer_name, "Térmica");
    EXPECT_EQ(jobs[0].document_name, "Cierre de caja");
    EXPECT_EQ(jobs[0].bytes, escpos_stream(rows_of(call("cash_report_preview", session_args()).value())));
    const std::string entry = "cash.report_printed cash_session " + session_id + " - by 7";
    EXPECT_EQ(audits(), (std::vector<std::string>{entry, entry}));
}

TEST_F(CashReportCommands, ErrorsInTheOrderOfEachCommand) {
    for (const std::string_view command : {"cash_report_preview", "cash_report_print", "cash_report_pdf"}) {
        SCOPED_TRACE(command);
        receipts.store.settings->fail_with(AppError::internal("papel desconocido: a4"));
        const AppError expected = command == "cash_report_print"
                                      ? AppError::validation("Ese turno ya no existe.")
                                      : AppError::internal("papel desconocido: a4");
        EXPECT_EQ(call(command, Json{{"sessionId", "nope"}}).error(), expected);
        receipts.store.settings->fail_with(std::nullopt);
    }
    receipts.set_paper(PaperFormat::pdf, "Caja");
    EXPECT_EQ(
        call("cash_report_print", session_args()).error().text(),
        "El formato del comprobante es PDF. Usa «Guardar PDF» o elige una impresora térmica en Ajustes.");
    EXPECT_TRUE(receipts.printer->jobs().empty());
    EXPECT_TRUE(audits().empty());
}

}  // namespace
}  // namespace tarvel
