#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "infrastructure/printer/cups_printer.hpp"
#include "presentation/receipt_commands.hpp"
#include "support/cups_server.hpp"
#include "support/ipp_step_proxy.hpp"
#include "support/document_command_test.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t CASHIER = 7;

// The receipt commands against a real CUPS scheduler of the test's own, so the bytes that arrive at the
// queue are the bytes a receipt printer would get.
class ReceiptPrintCups : public testing::DocumentCommandTest {
  protected:
    ReceiptPrintCups() {
        receipts.state->printer = std::make_shared<CupsPrinter>();
        receipts.store.business->set_business(
            Business{"biz-1", "Panadería Ñapa", "900123456-7", "", "", "¡Gracias!", false, true});
        receipts.store.clock->set(testing::SALE_TIME);
        receipts.store.open_session(CASHIER);
        sale_id = receipts.record_cash_sale(CASHIER, 15000, 20000);
        receipts.set_paper(PaperFormat::thermal58);
        auth.sign_in(Role::Cashier, CASHIER);
    }

    Result<Json> call(std::string_view name, const Json& args = Json::object()) {
        return DocumentCommandTest::call(receipt_commands(), name, args);
    }
    Json sale_args() const { return Json{{"saleId", sale_id}, {"copy", false}}; }

    CupsServer server;
    std::string sale_id;
};

TEST_F(ReceiptPrintCups, ReceiptArrivesAtTheDefaultQueueByteForByte) {
    server.add_queue("Caja");
    const auto capture = server.add_queue("Térmica");
    server.set_default("Térmica");

    // What the recording printer receives for the same call is what the queue must hand on.
    const auto recorder = std::make_shared<FakePrinterPort>();
    recorder->set_default_printer("Térmica");
    const auto cups = receipts.state->printer;
    receipts.state->printer = recorder;
    ASSERT_EQ(call("receipt_print", sale_args()).value(), Json(nullptr));
    receipts.state->printer = cups;
    ASSERT_EQ(recorder->jobs().size(), 1u);
    const Bytes expected = recorder->jobs()[0].bytes;

    ASSERT_EQ(call("receipt_print", sale_args()).value(), Json(nullptr));
    const auto job = server.wait_for_job(capture);
    EXPECT_EQ(job.title, "A-000001");
    EXPECT_EQ(job.bytes, std::string(expected.begin(), expected.end()));
}

TEST_F(ReceiptPrintCups, PrintersListsTheQueuesInOrderWithTheDefaultAmongThem) {
    server.add_queue("zebra");
    server.add_queue("Épson");
    server.add_queue("Caja");
    server.set_default("zebra");
    EXPECT_EQ(call("receipt_printers").error(), AppError::forbidden());
    auth.sign_in(Role::Admin, 1);
    EXPECT_EQ(call("receipt_printers").value(), (Json{"Caja", "zebra", "Épson"}));
}

TEST_F(ReceiptPrintCups, RefusingQueueAnswersItsCauseInSpanishAndWritesNoAudit) {
    server.add_queue("Cerrada");
    server.reject_jobs("Cerrada");
    receipts.set_paper(PaperFormat::thermal80, "Cerrada");
    EXPECT_EQ(call("receipt_print", sale_args()).error(),
              AppError::validation("No se pudo iniciar la impresión: la impresora no acepta trabajos"));
    EXPECT_TRUE(audits().empty());
}

TEST_F(ReceiptPrintCups, APrintTheSystemNeverConfirmedFailsInTimeWritesNoAuditAndNeverComesOut) {
    const auto capture = server.add_queue("Caja");
    receipts.set_paper(PaperFormat::thermal58, "Caja");
    receipts.state->printer = std::make_shared<CupsPrinter>(PrintingSystemLimits{.answer_limit = 2s});
    testing::IppStepProxy proxy(server.socket_path());
    proxy.silence_at(IPP_OP_SEND_DOCUMENT);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(call("receipt_print", sale_args()).error(),
              AppError::validation("No se pudo enviar el comprobante a la impresora: "
                                   "el sistema de impresión no responde"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(audits().empty());

    // The document reaches the system late; the reprint that follows is the only job that prints.
    proxy.deliver();
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(call("receipt_print", Json{{"saleId", sale_id}, {"copy", true}}).value(), Json(nullptr));
    EXPECT_EQ(server.wait_for_job(capture).title, "A-000001");
    const auto jobs = server.jobs();
    ASSERT_EQ(jobs.size(), 2U);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_CANCELED);
    EXPECT_EQ(audits().size(), 1U);
}

// A print whose release the system may have taken though its answer never came back: what the system says
// of the job decides, and a print it cannot say anything about is never called a plain failure.
enum class Outcome { Printed, MayHavePrinted, Failed };

using Loss = testing::IppStepProxy::Loss;

struct LostReleaseCase {
    std::string_view name;
    // What the answer to the release, and then the question about the job, meet on their way.
    std::function<void(testing::IppStepProxy&, CupsServer&)> arrange;
    Outcome outcome;
    // The cause after "No se pudo enviar la impresión: " of a failed print.
    std::string_view cause = "";
    // Whether the scheduler is still there to show what became of the job.
    bool scheduler_stays = true;
};

void PrintTo(const LostReleaseCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr ipp_op_t kRelease = IPP_OP_RELEASE_JOB;

const LostReleaseCase kLostReleases[] = {
    {"answer cut", [](auto& proxy, auto&) { proxy.lose_answer_to(kRelease, Loss::Cut); }, Outcome::Printed},
    {"answer never sent", [](auto& proxy, auto&) { proxy.lose_answer_to(kRelease, Loss::Silence); },
     Outcome::Printed},
    {"answer cut and the state unanswered",
     [](auto& proxy, auto&) {
         proxy.lose_answer_to(kRelease, Loss::Cut);
         proxy.silence_at(IPP_OP_GET_JOB_ATTRIBUTES);
     },
     Outcome::MayHavePrinted},
    {"answer cut and the state cut too",
     [](auto& proxy, auto&) {
         proxy.lose_answer_to(kRelease, Loss::Cut);
         proxy.cut_at(IPP_OP_GET_JOB_ATTRIBUTES);
     },
     Outcome::MayHavePrinted},
    {"answer never sent and the system stopped meanwhile",
     [](auto& proxy, CupsServer& server) {
         proxy.lose_answer_to(kRelease, Loss::Silence, [&server] { server.stop(); });
     },
     Outcome::MayHavePrinted, "", false},
    {"answer cut and the job cancelled meanwhile",
     [](auto& proxy, CupsServer& server) {
         server.disable_queue("Caja");  // so that the job waits to be cancelled
         proxy.lose_answer_to(kRelease, Loss::Cut, [&server] { server.cancel_jobs(); });
     },
     Outcome::Failed, "el trabajo se canceló en el sistema de impresión"},
    {"release cut before it reached the system", [](auto& proxy, auto&) { proxy.cut_at(kRelease); },
     Outcome::Failed, "se cortó la conexión con el sistema de impresión"},
};

class ReceiptPrintLostRelease : public ReceiptPrintCups,
                                public ::testing::WithParamInterface<LostReleaseCase> {};

TEST_P(ReceiptPrintLostRelease, TheJobsStateDecidesAndAPrintThatMayHaveGoneOutIsNeverCalledFailed) {
    const LostReleaseCase& c = GetParam();
    const auto capture = server.add_queue("Caja");
    receipts.set_paper(PaperFormat::thermal58, "Caja");
    constexpr PrintingSystemLimits kLimits{.answer_limit = 2s, .state_limit = 2s};
    receipts.state->printer = std::make_shared<CupsPrinter>(kLimits);
    testing::IppStepProxy proxy(server.socket_path());
    c.arrange(proxy, server);

    const auto started = std::chrono::steady_clock::now();
    const auto printed = call("receipt_print", sale_args());
    // Both waits, each with its last look at the clock, and room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kLimits.answer_limit + kLimits.state_limit + 3s);
    proxy.drop();

    switch (c.outcome) {
        case Outcome::Printed: {
            ASSERT_TRUE(printed.has_value()) << printed.error().debug_string();
            EXPECT_EQ(audits(),
                      std::vector<std::string>{"receipt.printed sale " + sale_id + " A-000001 by 7"});
            EXPECT_EQ(server.wait_for_job(capture).title, "A-000001");
            const auto jobs = server.jobs();
            ASSERT_EQ(jobs.size(), 1U);
            EXPECT_NE(jobs[0].state, IPP_JSTATE_CANCELED);
            break;
        }
        case Outcome::MayHavePrinted:
            ASSERT_FALSE(printed.has_value());
            EXPECT_EQ(
                printed.error(),
                AppError::validation("No se pudo confirmar la impresión: es posible que el comprobante se "
                                     "haya impreso. Revisa la impresora antes de volver a imprimir."));
            EXPECT_TRUE(audits().empty());
            // A job that may be printing is left to print.
            if (c.scheduler_stays) {
                EXPECT_EQ(server.wait_for_job(capture).title, "A-000001");
            }
            break;
        case Outcome::Failed: {
            ASSERT_FALSE(printed.has_value());
            EXPECT_EQ(printed.error(),
                      AppError::validation("No se pudo enviar la impresión: " + std::string(c.cause)));
            EXPECT_TRUE(audits().empty());
            const auto jobs = server.jobs();
            ASSERT_EQ(jobs.size(), 1U);
            EXPECT_EQ(jobs[0].state, IPP_JSTATE_CANCELED);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReceiptPrintLostRelease, ::testing::ValuesIn(kLostReleases),
                         [](const auto& info) {
                             std::string name(info.param.name);
                             for (char& character : name) {
                                 if (character == ' ') character = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace tarvel
