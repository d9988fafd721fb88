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
#include "domain/log.hpp"
#include "support/cups_server.hpp"
#include "support/fake_ipp_server.hpp"
#include "support/ipp_step_proxy.hpp"
#include "support/silent_peers.hpp"

namespace tarvel {

void PrintTo(const AppError& error, std::ostream* out) {
    *out << error.debug_string();
}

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

TEST_F(CupsPrinterTest, FailingStepsAnswerTheirSpanishTextAndLogTheSchedulersWords) {
    server_->add_queue("Cerrada");
    server_->reject_jobs("Cerrada");
    std::vector<std::string> logged;
    set_log_sink([&](std::string_view line) { logged.emplace_back(line); });
    struct Case {
        std::string_view name;
        std::string printer;
        std::string message;
        std::string logged;
    };
    const Case cases[] = {
        {"no such printer", "Nadie", "No se pudo abrir la impresora «Nadie»: la impresora no existe",
         "impresión: No se pudo abrir la impresora «Nadie»: The printer or class does not exist. "
         "(client-error-not-found)"},
        {"queue that refuses jobs", "Cerrada", "No se pudo iniciar la impresión: la impresora no acepta trabajos",
         "impresión: No se pudo iniciar la impresión: Destination \"Cerrada\" is not accepting jobs. "
         "(server-error-not-accepting-jobs)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        const auto printed = printer_.print_raw(c.printer, "A-000001", Bytes{0x1B, 0x40});
        ASSERT_FALSE(printed.has_value());
        EXPECT_EQ(printed.error(), AppError::validation(c.message));
        EXPECT_EQ(logged, std::vector<std::string>{c.logged});
    }
    set_log_sink({});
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

// Each call of the adapter, as a failure or none.
using PrinterCall = std::function<std::optional<AppError>(CupsPrinter&)>;

template <class T>
std::optional<AppError> failure_of(const Result<T>& result) {
    if (result) return std::nullopt;
    return result.error();
}

const PrinterCall kListing = [](CupsPrinter& printer) { return failure_of(printer.list_printers()); };
const PrinterCall kDefaultPrinter = [](CupsPrinter& printer) { return failure_of(printer.default_printer()); };
const PrinterCall kPrint = [](CupsPrinter& printer) {
    return failure_of(printer.print_raw("Caja58", "A-1", Bytes{0x0A}));
};
// A print on the terminal's default printer, which must be asked for first.
const PrinterCall kPrintOnTheDefault = [](CupsPrinter& printer) {
    TerminalSettings settings;
    settings.paper = PaperFormat::thermal58;
    return failure_of(print_document(printer, settings, {separator_line(32)}, "A-1"));
};

TEST_F(CupsPrinterTest, WithTheSchedulerNotRunningEveryCallSaysSoAndNoneClaimsThereIsNoDefault) {
    server_->add_queue("Caja58");
    server_->set_default("Caja58");
    constexpr std::string_view kNotRunning = "el sistema de impresión no está en marcha";
    struct Call {
        std::string_view name;
        PrinterCall call;
        std::string step;
    };
    const Call calls[] = {
        {"listing", kListing, "No se pudo listar las impresoras"},
        {"default printer", kDefaultPrinter, "No se pudo consultar la impresora predeterminada"},
        {"print", kPrint, "No se pudo abrir la impresora «Caja58»"},
        {"print on the default", kPrintOnTheDefault, "No se pudo consultar la impresora predeterminada"},
    };
    // Its socket gone with it, and a port where nothing listens.
    server_->stop();
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(printer_), AppError::validation(c.step + ": " + std::string(kNotRunning)));
    }
    const testing::SilentPeer closed_port(testing::SilentPeer::Kind::Closed);
    ::setenv("CUPS_SERVER", closed_port.base_url().substr(std::string_view("http://").size()).c_str(), 1);
    cupsSetServer(nullptr);
    for (const auto& c : calls) {
        SCOPED_TRACE(std::string(c.name) + " on a closed port");
        EXPECT_EQ(c.call(printer_), AppError::validation(c.step + ": " + std::string(kNotRunning)));
    }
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

// Two calls at once on a system found silent a moment ago: one goes on to try it, the other fails at once;
// each says the system does not answer.
void expect_one_tries_and_one_fails_at_once(CupsPrinter& printer, const PrinterCall& call,
                                             const AppError& expected) {
    const auto timed = [&] {
        const auto started = std::chrono::steady_clock::now();
        const auto failure = call(printer);
        return std::pair(failure, std::chrono::steady_clock::now() - started);
    };
    auto first = std::async(std::launch::async, timed);
    auto second = std::async(std::launch::async, timed);
    const auto [first_failure, first_took] = first.get();
    const auto [second_failure, second_took] = second.get();
    EXPECT_EQ(first_failure, expected);
    EXPECT_EQ(second_failure, expected);
    EXPECT_LT(std::min(first_took, second_took), 1s);
}

TEST_F(PausedPrintingSystemTest, EveryCallEndsWithinTheLimitSayingTheSystemDoesNotAnswer) {
    struct Case {
        std::string_view name;
        PrinterCall call;
        std::string message;
    };
    const Case cases[] = {
        {"listing", kListing, "No se pudo listar las impresoras: el sistema de impresión no responde"},
        {"default printer", kDefaultPrinter,
         "No se pudo consultar la impresora predeterminada: el sistema de impresión no responde"},
        {"print", kPrint, "No se pudo abrir la impresora «Caja58»: el sistema de impresión no responde"},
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

        // Once the system is known not to answer, only one call at a time waits for it again.
        expect_one_tries_and_one_fails_at_once(printer, c.call, AppError::validation(c.message));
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

TEST_F(PausedPrintingSystemTest, PrintingComesBackAsSoonAsTheSystemAnswersThoughItsSilenceIsStillRemembered) {
    CupsPrinter printer({.answer_limit = 2s, .silence_memory = 60s});
    server_->pause();
    ASSERT_FALSE(printer.print_raw("Caja58", "A-000001", Bytes{'u', 'n', 'o'}).has_value());
    server_->resume();

    const auto resumed = std::chrono::steady_clock::now();
    Result<void> printed = std::unexpected(AppError::internal("not tried"));
    while (!printed && std::chrono::steady_clock::now() - resumed < 10s) {
        printed = printer.print_raw("Caja58", "A-000002", Bytes{'d', 'o', 's'});
        if (!printed) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(printed.has_value()) << printed.error().debug_string();
    EXPECT_LT(std::chrono::steady_clock::now() - resumed, 3s);
    EXPECT_EQ(server_->wait_for_job(capture_).bytes, "dos");
}

// The private scheduler behind a proxy that fails at a chosen step of the requests.
class PrintingSystemProxyTest : public CupsPrinterTest {
  protected:
    void SetUp() override {
        CupsPrinterTest::SetUp();
        capture_ = server_->add_queue("Caja58");
        proxy_ = std::make_unique<testing::IppStepProxy>(server_->socket_path());
    }
    void TearDown() override {
        proxy_.reset();
        CupsPrinterTest::TearDown();
    }

    static constexpr PrintingSystemLimits kLimits{.answer_limit = 2s, .silence_memory = 60s};
    static constexpr auto kBound = kLimits.answer_limit + 3s;
    std::filesystem::path capture_;
    std::unique_ptr<testing::IppStepProxy> proxy_;
};

// Whether the job was stopped for good: cancelled, or given up by the scheduler itself.
bool never_prints(ipp_jstate_t state) {
    return state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED;
}

TEST_F(PrintingSystemProxyTest, APrintTheSystemNeverConfirmedFailsInTimeAndNeverComesOutLater) {
    enum class Then { DropsTheDocument, DeliversItLate };
    for (const Then then : {Then::DropsTheDocument, Then::DeliversItLate}) {
        SCOPED_TRACE(then == Then::DropsTheDocument ? "dropped" : "delivered late");
        if (then == Then::DeliversItLate) {  // on a fresh scheduler
            TearDown();
            SetUp();
        }
        CupsPrinter printer(kLimits);
        proxy_->silence_at(IPP_OP_SEND_DOCUMENT);

        const auto started = std::chrono::steady_clock::now();
        const auto printed = printer.print_raw("Caja58", "A-000001", Bytes{'u', 'n', 'o'});
        EXPECT_LT(std::chrono::steady_clock::now() - started, kBound);
        ASSERT_TRUE(proxy_->silent());
        ASSERT_FALSE(printed.has_value());
        EXPECT_EQ(printed.error(), AppError::validation("No se pudo enviar el comprobante a la impresora: "
                                                        "el sistema de impresión no responde"));
        // The silence is remembered as for any other call.
        expect_one_tries_and_one_fails_at_once(
            printer, kPrint,
            AppError::validation("No se pudo abrir la impresora «Caja58»: el sistema de impresión no responde"));

        if (then == Then::DropsTheDocument) {
            proxy_->drop();
        } else {
            proxy_->deliver();
        }
        // Time for a late document to reach the job; held, it does not print.
        std::this_thread::sleep_for(1s);
        const auto late = server_->jobs();
        ASSERT_EQ(late.size(), 1U);
        EXPECT_TRUE(late[0].state == IPP_JSTATE_HELD || never_prints(late[0].state)) << late[0].state;

        // The next print goes through, and the failed one is cancelled first.
        const auto again = printer.print_raw("Caja58", "A-000002", Bytes{'d', 'o', 's'});
        ASSERT_TRUE(again.has_value()) << again.error().debug_string();
        const auto job = server_->wait_for_job(capture_);
        EXPECT_EQ(job.title, "A-000002");
        EXPECT_EQ(job.bytes, "dos");
        const auto jobs = server_->jobs();
        ASSERT_EQ(jobs.size(), 2U);
        EXPECT_EQ(jobs[0].title, "A-000001");
        EXPECT_TRUE(never_prints(jobs[0].state)) << jobs[0].state;
    }
}

TEST_F(PrintingSystemProxyTest, AConnectionTheSystemDropsIsSaidSoAtEveryStep) {
    constexpr std::string_view kLost = "se cortó la conexión con el sistema de impresión";
    struct Case {
        std::string_view name;
        ipp_op_t cut_at;
        PrinterCall call;
        std::string step;
        // The document's start and end are one step for the system; the cut may meet either.
        std::string other_step = "";
    };
    const Case cases[] = {
        {"listing", IPP_OP_CUPS_GET_PRINTERS, kListing, "No se pudo listar las impresoras"},
        {"default printer", IPP_OP_CUPS_GET_DEFAULT, kDefaultPrinter,
         "No se pudo consultar la impresora predeterminada"},
        {"print on the default", IPP_OP_CUPS_GET_DEFAULT, kPrintOnTheDefault,
         "No se pudo consultar la impresora predeterminada"},
        {"opening the printer", IPP_OP_GET_PRINTER_ATTRIBUTES, kPrint, "No se pudo abrir la impresora «Caja58»"},
        {"creating the job", IPP_OP_CREATE_JOB, kPrint, "No se pudo iniciar la impresión"},
        {"sending the document", IPP_OP_SEND_DOCUMENT, kPrint, "No se pudo enviar el comprobante a la impresora",
         "No se pudo iniciar la página"},
        {"releasing the job", IPP_OP_RELEASE_JOB, kPrint, "No se pudo enviar la impresión"},
    };
    server_->set_default("Caja58");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CupsPrinter printer(kLimits);
        proxy_->cut_at(c.cut_at);
        const auto started = std::chrono::steady_clock::now();
        const auto failure = c.call(printer);
        EXPECT_LT(std::chrono::steady_clock::now() - started, kBound);
        if (!c.other_step.empty() && failure && failure->text().starts_with(c.other_step + ": ")) {
            EXPECT_EQ(failure, AppError::validation(c.other_step + ": " + std::string(kLost)));
        } else {
            EXPECT_EQ(failure, AppError::validation(c.step + ": " + std::string(kLost)));
        }
    }
    proxy_->cut_at(IPP_OP_CUPS_INVALID);
    // No job of a failed print comes out.
    std::this_thread::sleep_for(1s);
    for (const auto& job : server_->jobs()) {
        SCOPED_TRACE(job.title);
        EXPECT_TRUE(never_prints(job.state)) << job.state;
    }
}

}  // namespace
}  // namespace tarvel
