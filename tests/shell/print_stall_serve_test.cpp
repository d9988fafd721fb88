// The program itself in browser mode with its printing system stopped where it is: the prints end within
// their bound saying why, signing in and out never waits behind them, and printing works again after.
#include <future>

#include "served_program_test.hpp"
#include "support/cups_server.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Signing in and out never waits for the printing system; room is left for a loaded machine.
constexpr auto kLocalBound = 2s;
// Every print and listing, counted from the page's call with its wait for a worker included.
constexpr auto kPrintBound = 30s;
constexpr std::string_view kNoAnswer = "el sistema de impresión no responde";

class PrintStallServeTest : public testing::ServedProgramTest {
  protected:
    void SetUp() override {
        capture = cups.add_queue("Caja58");
        cups.set_default("Caja58");
        ASSERT_NO_FATAL_FAILURE(seed_bound_terminal("0190a1b2-0000-7000-8000-0000000000cc", "Tienda Uno"));
        // The program's printing clients are pointed at the test's scheduler by the environment it inherits.
        ASSERT_NO_FATAL_FAILURE(serve({}));
    }

    // A sale to print, on thermal paper, with or without a printer of the terminal's own: the cashier opens
    // the drawer, the administrator sets the paper and sells from it, and stays signed in.
    std::string sale_to_print(const Json& printer_name) const {
        EXPECT_EQ(sign_in("caja").envelope["value"]["id"], 2);
        value_of("cash_open", {{"openingFloat", 10000}});
        EXPECT_EQ(sign_in("ana").envelope["value"]["id"], 1);
        value_of("business_save_settings", {{"settings",
                                             {{"paper", "thermal58"},
                                              {"series", "A"},
                                              {"autoPrint", false},
                                              {"printerName", printer_name}}}});
        const Answer sale = sell(save_bread(), 1000, 1500);
        EXPECT_EQ(sale.envelope["ok"], true) << sale.envelope.dump();
        return sale.envelope["value"]["id"];
    }

    CupsServer cups;
    std::filesystem::path capture;
};

TEST_F(PrintStallServeTest, FortyPrintsOnAStoppedPrintingSystemEndInTimeAndHoldUpNoSignInOrOut) {
    const std::string sale_id = sale_to_print("Caja58");
    cups.pause();

    struct PrintCall {
        std::string command;
        Json arguments;
        std::string message;
    };
    std::vector<PrintCall> print_calls;
    for (int i = 0; i < 40; ++i) {
        print_calls.push_back({"receipt_print",
                               {{"saleId", sale_id}, {"copy", true}},
                               "No se pudo abrir la impresora «Caja58»: " + std::string(kNoAnswer)});
    }
    print_calls.push_back(
        {"receipt_printers", Json::object(), "No se pudo listar las impresoras: " + std::string(kNoAnswer)});
    std::vector<std::future<Answer>> pending;
    for (const auto& print_call : print_calls) {
        pending.push_back(
            std::async(std::launch::async, [&] { return call(print_call.command, print_call.arguments); }));
    }
    std::this_thread::sleep_for(500ms);  // the prints reach their workers and the stopped system meanwhile

    const Answer signed_out = call("auth_logout");
    EXPECT_EQ(signed_out.envelope["ok"], true) << signed_out.envelope.dump();
    EXPECT_LT(signed_out.took, kLocalBound);
    const Answer signed_in = sign_in("ana");
    EXPECT_EQ(signed_in.envelope["value"]["id"], 1) << signed_in.envelope.dump();
    EXPECT_LT(signed_in.took, kLocalBound);

    for (std::size_t i = 0; i < pending.size(); ++i) {
        SCOPED_TRACE(print_calls[i].command + " " + std::to_string(i));
        const Answer answer = pending[i].get();
        EXPECT_LT(answer.took, kPrintBound);
        EXPECT_EQ(answer.envelope["ok"], false) << answer.envelope.dump();
        EXPECT_EQ(answer.envelope["error"]["message"], print_calls[i].message);
    }

    // Once the system answers again, so does printing; none of the failed prints comes out late.
    cups.resume();
    Answer printed;
    for (const auto until = Clock::now() + 60s; Clock::now() < until; std::this_thread::sleep_for(200ms)) {
        printed = call("receipt_print", {{"saleId", sale_id}, {"copy", false}});
        if (printed.envelope["ok"] == true) break;
    }
    EXPECT_EQ(printed.envelope["ok"], true) << printed.envelope.dump();
    EXPECT_EQ(cups.wait_for_job(capture).title, "A-000001");
    EXPECT_EQ(cups.job_count(), 1);
}

TEST_F(PrintStallServeTest, WithoutAPrinterOfItsOwnAStoppedSystemIsNoMissingDefaultPrinter) {
    const std::string sale_id = sale_to_print(nullptr);
    cups.pause();
    const Answer answer = call("receipt_print", {{"saleId", sale_id}, {"copy", false}});
    EXPECT_LT(answer.took, kPrintBound);
    EXPECT_EQ(answer.envelope["error"]["message"],
              "No se pudo consultar la impresora predeterminada: " + std::string(kNoAnswer))
        << answer.envelope.dump();
    cups.resume();
}

}  // namespace
}  // namespace tarvel
