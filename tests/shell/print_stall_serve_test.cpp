// The program itself in browser mode with its printing system stopped where it is: the prints end within
// their bound saying why, signing in and out never waits behind them, and printing works again after.
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "infrastructure/argon2/argon2_password_hasher.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/sqlite_business_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_repository.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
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

std::string hash_of(const std::string& password) {
    auto hasher = Argon2PasswordHasher::create();
    EXPECT_TRUE(hasher);
    return (*hasher)->hash_password(password).value_or("");
}

struct Answer {
    Json envelope;
    Clock::duration took;
};

class PrintStallServeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        capture = cups.add_queue("Caja58");
        cups.set_default("Caja58");
        {
            const auto data_folder = folder.path() / "data" / "com.kelmorat.tarvel";
            std::filesystem::create_directories(data_folder);
            auto database = open_local_database(data_folder);
            ASSERT_TRUE(database);
            SqliteTerminalRepository terminals(*database);
            ASSERT_TRUE(terminals.ensure_terminal("0190a1b2-0000-7000-8000-0000000000cc", 1));
            ASSERT_TRUE(terminals.assign_business("b1", 1));
            ASSERT_TRUE(SqliteBusinessRepository(*database).save_business(
                Business{"b1", "Tienda Uno", "", "", "", "", false, true}, 1));
            SqliteUserRepository users(*database);
            ASSERT_TRUE(users.save_user(User{1, "b1", "ana", "Ana", Role::Admin, hash_of("clave-ana-1"), true, {}}));
            ASSERT_TRUE(
                users.save_user(User{2, "b1", "caja", "Caja", Role::Cashier, hash_of("clave-caja-1"), true, {}}));
        }

        // The program's printing clients are pointed at the test's scheduler by the environment it inherits.
        auto served = testing::serve(TARVEL_NOVA_EXE, folder.path(), {});
        server = std::move(served.process);
        port = served.port;
        token = served.token;
        ASSERT_GT(port, 0) << "no address line";
    }

    Answer call(const std::string& command, const Json& arguments = Json::object()) const {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(180s);
        const auto started = Clock::now();
        const auto response = client.Post(("/__ipc/" + command).c_str(), {{"X-Tarvel-Token", token}},
                                          arguments.dump(), "application/json");
        const auto took = Clock::now() - started;
        EXPECT_TRUE(response) << command;
        return {response ? Json::parse(response->body) : Json(), took};
    }

    Json value_of(const std::string& command, const Json& arguments = Json::object()) const {
        const Answer answer = call(command, arguments);
        EXPECT_EQ(answer.envelope["ok"], true) << command << ": " << answer.envelope.dump();
        return answer.envelope["value"];
    }

    Answer sign_in(const std::string& username) const {
        return call("auth_login", {{"username", username}, {"password", "clave-" + username + "-1"}, {"remember", false}});
    }

    // A sale to print, on thermal paper, with or without a printer of the terminal's own: the cashier opens
    // the drawer, the administrator sets the paper and sells from it, and stays signed in.
    std::string sell(const Json& printer_name) const {
        EXPECT_EQ(sign_in("caja").envelope["value"]["id"], 2);
        value_of("cash_open", {{"openingFloat", 10000}});
        EXPECT_EQ(sign_in("ana").envelope["value"]["id"], 1);
        value_of("business_save_settings",
                 {{"settings",
                   {{"paper", "thermal58"}, {"series", "A"}, {"autoPrint", false}, {"printerName", printer_name}}}});
        const Json taxes = value_of("catalog_tax_categories");
        const Json product = value_of(
            "catalog_save_product",
            {{"product",
              {{"id", ""}, {"sku", nullptr}, {"name", "Pan"}, {"barcodes", Json::array()}, {"unit", "und"},
               {"categoryId", nullptr}, {"price", 1500}, {"cost", 0}, {"taxCategoryId", taxes[0]["id"]},
               {"trackStock", false}, {"minStockMilli", 0}, {"active", true}}}});
        const Json sale = value_of(
            "sale_complete",
            {{"request",
              {{"lines", Json::array({{{"productId", product["id"]}, {"quantityMilli", 1000}, {"discount", nullptr}}})},
               {"payments", Json::array({{{"method", "cash"}, {"amount", 1500}, {"reference", nullptr}}})},
               {"customerId", nullptr}}}});
        return sale["id"];
    }

    CupsServer cups;
    std::filesystem::path capture;
    testing::TemporaryFolder folder;
    std::unique_ptr<testing::ChildProcess> server;
    int port = 0;
    std::string token;
};

TEST_F(PrintStallServeTest, FortyPrintsOnAStoppedPrintingSystemEndInTimeAndHoldUpNoSignInOrOut) {
    const std::string sale_id = sell("Caja58");
    cups.pause();

    struct PrintCall {
        std::string command;
        Json arguments;
        std::string message;
    };
    std::vector<PrintCall> print_calls;
    for (int i = 0; i < 40; ++i) {
        print_calls.push_back({"receipt_print", {{"saleId", sale_id}, {"copy", true}},
                               "No se pudo abrir la impresora «Caja58»: " + std::string(kNoAnswer)});
    }
    print_calls.push_back(
        {"receipt_printers", Json::object(), "No se pudo listar las impresoras: " + std::string(kNoAnswer)});
    std::vector<std::future<Answer>> pending;
    for (const auto& print_call : print_calls) {
        pending.push_back(std::async(std::launch::async, [&] { return call(print_call.command, print_call.arguments); }));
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
    const std::string sale_id = sell(nullptr);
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
