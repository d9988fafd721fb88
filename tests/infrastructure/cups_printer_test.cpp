#include "infrastructure/printer/cups_printer.hpp"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "application/documents/escpos_stream.hpp"
#include "application/documents/print_document.hpp"
#include "domain/document_layout.hpp"
#include "support/cups_server.hpp"
#include "support/fake_ipp_server.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;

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

TEST_F(CupsPrinterTest, WithTheSchedulerGoneEveryCallFailsAndNoneClaimsThereIsNoDefault) {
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

    const auto default_name = printer_.default_printer();
    ASSERT_FALSE(default_name.has_value());
    EXPECT_TRUE(default_name.error().text().starts_with("No se pudo consultar la impresora predeterminada: "))
        << default_name.error().text();

    const auto printed = printer_.print_raw("Caja", "A-000001", Bytes{0x0A});
    ASSERT_FALSE(printed.has_value());
    EXPECT_TRUE(printed.error().text().starts_with("No se pudo abrir la impresora «Caja»: "))
        << printed.error().text();
}

// The scheduler stopped where it is: connections complete and nothing is ever answered.
class PausedPrintingSystemTest : public CupsPrinterTest {
  protected:
    void SetUp() override {
        CupsPrinterTest::SetUp();
        capture_ = server_->add_queue("Caja58");
        server_->set_default("Caja58");
    }

    static constexpr PrintingSystemLimits kLimits{.answer_limit = 2s, .silence_memory = 2s};
    // The limit, then a last wait that began before it, with room for a loaded machine.
    static constexpr auto kBound = kLimits.answer_limit + 3s;
    std::filesystem::path capture_;
};

TEST_F(PausedPrintingSystemTest, EveryCallEndsWithinTheLimitSayingTheSystemDoesNotAnswer) {
    struct Case {
        std::string_view name;
        std::function<std::optional<AppError>(CupsPrinter&)> call;
        std::string message;
    };
    const auto failure_of = [](const auto& result) -> std::optional<AppError> {
        if (result) return std::nullopt;
        return result.error();
    };
    const Case cases[] = {
        {"listing", [&](CupsPrinter& printer) { return failure_of(printer.list_printers()); },
         "No se pudo listar las impresoras: el sistema de impresión no responde"},
        {"default printer", [&](CupsPrinter& printer) { return failure_of(printer.default_printer()); },
         "No se pudo consultar la impresora predeterminada: el sistema de impresión no responde"},
        {"print",
         [&](CupsPrinter& printer) { return failure_of(printer.print_raw("Caja58", "A-1", Bytes{0x0A})); },
         "No se pudo abrir la impresora «Caja58»: el sistema de impresión no responde"},
    };
    server_->pause();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CupsPrinter printer(kLimits);
        const auto started = std::chrono::steady_clock::now();
        const auto failure = c.call(printer);
        EXPECT_LT(std::chrono::steady_clock::now() - started, kBound);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(*failure, AppError::validation(c.message));

        // Once the system is known not to answer, the next call does not wait for it again.
        const auto again = std::chrono::steady_clock::now();
        EXPECT_EQ(c.call(printer), AppError::validation(c.message));
        EXPECT_LT(std::chrono::steady_clock::now() - again, 1s);
    }
    server_->resume();
}

TEST_F(PausedPrintingSystemTest, FortyPrintsAtOnceAllEndWithinTheLimit) {
    CupsPrinter printer(kLimits);
    server_->pause();
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::future<Result<void>>> prints;
    for (int i = 0; i < 40; ++i) {
        prints.push_back(std::async(std::launch::async, [&printer, i] {
            return printer.print_raw("Caja58", "A-" + std::to_string(i), Bytes{0x0A});
        }));
    }
    for (auto& print : prints) {
        const auto printed = print.get();
        ASSERT_FALSE(printed.has_value());
        EXPECT_EQ(printed.error(), AppError::validation(
                                       "No se pudo abrir la impresora «Caja58»: el sistema de impresión no responde"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, kBound);
    server_->resume();
}

TEST_F(PausedPrintingSystemTest, PrintingWorksAgainOnceTheSystemAnswersAndTheFailedPrintNeverComesOut) {
    CupsPrinter printer(kLimits);
    server_->pause();
    ASSERT_FALSE(printer.print_raw("Caja58", "A-000001", Bytes{'u', 'n', 'o'}).has_value());
    server_->resume();

    // A moment later the silence is forgotten and the next print goes through.
    const auto until = std::chrono::steady_clock::now() + kLimits.silence_memory + 10s;
    Result<void> printed = std::unexpected(AppError::internal("not tried"));
    while (!printed && std::chrono::steady_clock::now() < until) {
        printed = printer.print_raw("Caja58", "A-000002", Bytes{'d', 'o', 's'});
        if (!printed) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(printed.has_value()) << printed.error().debug_string();
    const auto job = server_->wait_for_job(capture_);
    EXPECT_EQ(job.title, "A-000002");
    EXPECT_EQ(job.bytes, "dos");
    // The print that failed made no job at all, so none can come out late.
    EXPECT_EQ(server_->job_count(), 1);
}

}  // namespace
}  // namespace tarvel
