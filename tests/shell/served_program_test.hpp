#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "infrastructure/argon2/argon2_password_hasher.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/sqlite_business_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_repository.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"

namespace tarvel::testing {

// A password as the program stores it.
inline std::string password_hash(const std::string& password) {
    auto hasher = Argon2PasswordHasher::create();
    EXPECT_TRUE(hasher);
    return hasher ? (*hasher)->hash_password(password).value_or("") : "";
}

// The program itself in browser mode over a data folder of the test's own, called as the page calls it.
class ServedProgramTest : public ::testing::Test {
  protected:
    // A command's envelope, {"ok":true,"value":…} or {"ok":false,"error":…}, and how long it took.
    struct Answer {
        nlohmann::json envelope;
        std::chrono::steady_clock::duration took;
    };

    std::filesystem::path data_folder() const { return folder.path() / "data" / "com.kelmorat.tarvel"; }

    // The data folder as an earlier run left it: this terminal bound to the business "b1", with the
    // administrator "ana" and the cashier "caja" (passwords "clave-ana-1" and "clave-caja-1") known here.
    void seed_bound_terminal(const std::string& terminal_id, const std::string& business_name) const {
        std::filesystem::create_directories(data_folder());
        auto database = open_local_database(data_folder());
        ASSERT_TRUE(database);
        SqliteTerminalRepository terminals(*database);
        ASSERT_TRUE(terminals.ensure_terminal(terminal_id, 1));
        ASSERT_TRUE(terminals.assign_business("b1", 1));
        ASSERT_TRUE(SqliteBusinessRepository(*database).save_business(
            Business{"b1", business_name, "", "", "", "", false, true}, 1));
        SqliteUserRepository users(*database);
        ASSERT_TRUE(users.save_user(
            User{1, "b1", "ana", "Ana", Role::Admin, password_hash("clave-ana-1"), true, {}}));
        ASSERT_TRUE(users.save_user(
            User{2, "b1", "caja", "Caja", Role::Cashier, password_hash("clave-caja-1"), true, {}}));
    }

    void serve(std::vector<std::string> environment) {
        auto served = testing::serve(TARVEL_NOVA_EXE, folder.path(), std::move(environment));
        server = std::move(served.process);
        port = served.port;
        token = served.token;
        ASSERT_GT(port, 0) << "no address line";
    }

    Answer call(const std::string& command,
                const nlohmann::json& arguments = nlohmann::json::object()) const {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(std::chrono::seconds(180));
        const auto started = std::chrono::steady_clock::now();
        const auto response = client.Post(("/__ipc/" + command).c_str(), {{"X-Tarvel-Token", token}},
                                          arguments.dump(), "application/json");
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(response) << command;
        return {response ? nlohmann::json::parse(response->body) : nlohmann::json(), took};
    }

    // The answer of a command that must succeed.
    nlohmann::json value_of(const std::string& command,
                            const nlohmann::json& arguments = nlohmann::json::object()) const {
        const Answer answer = call(command, arguments);
        EXPECT_EQ(answer.envelope["ok"], true) << command << ": " << answer.envelope.dump();
        return answer.envelope["value"];
    }

    // The product "Pan" at 1.500 under the first tax category, saved by a signed-in administrator.
    nlohmann::json save_bread() const { return save_product("Pan", nlohmann::json::array(), "und", 1500); }

    // A product without stock under the first tax category, saved by a signed-in administrator.
    nlohmann::json save_product(const std::string& name, const nlohmann::json& barcodes, const std::string& unit,
                                std::int64_t price) const {
        const nlohmann::json taxes = value_of("catalog_tax_categories");
        EXPECT_FALSE(taxes.empty());
        return value_of("catalog_save_product",
                        {{"product",
                          {{"id", ""},
                           {"sku", nullptr},
                           {"name", name},
                           {"barcodes", barcodes},
                           {"unit", unit},
                           {"categoryId", nullptr},
                           {"price", price},
                           {"cost", 0},
                           {"taxCategoryId", taxes.empty() ? nlohmann::json() : taxes[0]["id"]},
                           {"trackStock", false},
                           {"minStockMilli", 0},
                           {"active", true}}}});
    }

    // A sale of the product paid in cash, from the open drawer.
    Answer sell(const nlohmann::json& product, std::int64_t quantity_milli, std::int64_t paid) const {
        return call("sale_complete",
                    {{"request",
                      {{"lines", nlohmann::json::array({{{"productId", product["id"]},
                                                         {"quantityMilli", quantity_milli},
                                                         {"discount", nullptr}}})},
                       {"payments", nlohmann::json::array(
                                        {{{"method", "cash"}, {"amount", paid}, {"reference", nullptr}}})},
                       {"customerId", nullptr}}}});
    }

    // Signs in one of the seeded users by name.
    Answer sign_in(const std::string& username) const {
        return call("auth_login",
                    {{"username", username}, {"password", "clave-" + username + "-1"}, {"remember", false}});
    }

    TemporaryFolder folder;
    std::unique_ptr<ChildProcess> server;
    int port = 0;
    std::string token;
};

}  // namespace tarvel::testing
