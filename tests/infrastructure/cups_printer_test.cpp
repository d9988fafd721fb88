#include "infrastructure/printer/cups_printer.hpp"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "application/documents/escpos_stream.hpp"
#include "application/documents/print_document.hpp"
#include "domain/document_layout.hpp"
#include "support/cups_server.hpp"
#include "support/fake_ipp_server.hpp"

namespace tarvel {
namespace {

Bytes every_byte_value() {
    Bytes bytes;
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class CupsPrinterTest : public ::testing::Test {
  protected:
    void SetUp() override { server_ = std::make_unique<CupsServer>(); }
    void TearDown() override { server_.reset(); }

    std::unique_ptr<CupsServer> server_;
    CupsPrinter printer_;
};

TEST_F(CupsPrinterTest, WithoutQueuesThereAreNoPrintersAndNoDefault) {
    const auto printers = printer_.list_printers();
    ASSERT_TRUE(printers.has_value()) << printers.error().debug_string();
    EXPECT_TRUE(printers->empty());
    EXPECT_EQ(printer_.default_printer(), std::nullopt);
}

TEST_F(CupsPrinterTest, ListsQueuesByUnicodeLowerCaseAndNamesTheDefault) {
    server_->add_queue("zebra");
    server_->add_queue("Épson");
    server_->add_queue("Caja");
    EXPECT_EQ(printer_.default_printer(), std::nullopt);

    server_->set_default("zebra");
    const auto printers = printer_.list_printers();
    ASSERT_TRUE(printers.has_value()) << printers.error().debug_string();
    EXPECT_EQ(*printers, (std::vector<std::string>{"Caja", "zebra", "Épson"}));
    EXPECT_EQ(printer_.default_printer(), "zebra");
}

TEST_F(CupsPrinterTest, RawJobArrivesByteForByteUnderItsName) {
    const auto capture = server_->add_queue("Caja");
    const Bytes bytes = every_byte_value();
    const auto printed = printer_.print_raw("Caja", "A-000123", bytes);
    ASSERT_TRUE(printed.has_value()) << printed.error().debug_string();
    const auto job = server_->wait_for_job(capture);
    EXPECT_EQ(job.bytes, text_of(bytes));
    EXPECT_EQ(job.title, "A-000123");
}

TEST_F(CupsPrinterTest, DocumentGoesToTheDefaultPrinterAsEscposBytes) {
    server_->add_queue("Caja");
    const auto capture = server_->add_queue("Térmica");
    server_->set_default("Térmica");
    const DocumentLines rows = {
        {center_text("Año €", 32), true}, {two_columns("Café", "$1.500", 32), false}, separator_line(32)};
    TerminalSettings settings;
    settings.paper = PaperFormat::thermal58;
    const auto printed = print_document(printer_, settings, rows, "A-000007");
    ASSERT_TRUE(printed.has_value()) << printed.error().debug_string();
    EXPECT_EQ(server_->wait_for_job(capture).bytes, text_of(escpos_stream(rows)));
}

TEST_F(CupsPrinterTest, FailingStepsAnswerTheirSpanishTextWithTheSchedulersWords) {
    server_->add_queue("Cerrada");
    server_->reject_jobs("Cerrada");
    struct Case {
        std::string_view name;
        std::string printer;
        std::string message;
    };
    const Case cases[] = {
        {"no such printer", "Nadie",
         "No se pudo abrir la impresora «Nadie»: The printer or class does not exist. "
         "(client-error-not-found)"},
        {"queue that refuses jobs", "Cerrada",
         "No se pudo iniciar la impresión: Destination \"Cerrada\" is not accepting jobs. "
         "(server-error-not-accepting-jobs)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto printed = printer_.print_raw(c.printer, "A-000001", Bytes{0x1B, 0x40});
        ASSERT_FALSE(printed.has_value());
        EXPECT_EQ(printed.error(), AppError::validation(c.message));
    }
}

TEST(CupsPrinterJobs, AJobWhoseDocumentCannotStartIsCancelledAtOnce) {
    FakeIppServer server("Caja");
    CupsPrinter printer;
    const auto printed = printer.print_raw("Caja", "A-000001", Bytes{0x1B, 0x40});
    ASSERT_FALSE(printed.has_value());
    EXPECT_EQ(printed.error().kind(), AppError::Kind::Validation);
    EXPECT_TRUE(printed.error().text().starts_with("No se pudo iniciar la página: "))
        << printed.error().text();
    // The job is ended at once instead of waiting for a document until the scheduler gives up on it.
    const auto operations = server.operations();
    ASSERT_FALSE(operations.empty());
    EXPECT_EQ(operations.back(), (FakeIppServer::Operation{IPP_OP_CANCEL_JOB, FakeIppServer::kJobId}));
}

TEST_F(CupsPrinterTest, WithTheSchedulerGoneListingFailsAndThereIsNoDefault) {
    server_->add_queue("Caja");
    server_->set_default("Caja");
    server_->stop();

    const auto printers = printer_.list_printers();
    ASSERT_FALSE(printers.has_value());
    EXPECT_EQ(printers.error().kind(), AppError::Kind::Validation);
    EXPECT_TRUE(printers.error().text().starts_with("No se pudo listar las impresoras: "))
        << printers.error().text();
    EXPECT_TRUE(printers.error().text().ends_with(" (server-error-service-unavailable)"))
        << printers.error().text();

    EXPECT_EQ(printer_.default_printer(), std::nullopt);

    const auto printed = printer_.print_raw("Caja", "A-000001", Bytes{0x0A});
    ASSERT_FALSE(printed.has_value());
    EXPECT_TRUE(printed.error().text().starts_with("No se pudo abrir la impresora «Caja»: "))
        << printed.error().text();
}

}  // namespace
}  // namespace tarvel
