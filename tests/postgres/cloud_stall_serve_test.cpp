// The program itself in browser mode with "DATABASE_URL" pointing at a cloud server that accepts
// connections and never answers: the till keeps selling while every cloud call waits out its limit.
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <nlohmann/json.hpp>

#include "infrastructure/argon2/argon2_password_hasher.hpp"
#include "infrastructure/postgres/cloud_database.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/sqlite_business_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_repository.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "shell/child_process.hpp"
#include "support/postgres_cluster.hpp"
#include "support/switchable_proxy.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// A local command must not wait for the cloud at all; this leaves room for a loaded machine, and is far
// below the 10 s a cloud connection may take.
constexpr auto kLocalBound = 5s;
// A cloud call behind others' first use waits at most 20 s for it, then may try to connect for 10 s.
constexpr auto kCloudBound = 30s + 15s;
// Signing in a user known here, and signing out, never wait for the cloud.
constexpr auto kSignInOutBound = 2s;

std::string hash_of(const std::string& password) {
    auto hasher = Argon2PasswordHasher::create();
    EXPECT_TRUE(hasher);
    return (*hasher)->hash_password(password).value_or("");
}

struct Answer {
    Json envelope;
    Clock::duration took;
};

class CloudStallServeTest : public ::testing::Test {
  protected:
    std::filesystem::path data_folder() const { return folder.path() / "data" / "com.kelmorat.tarvel"; }

    // The program over a local store bound to the cloud's business, with "ana" (admin) and "caja" (cashier)
    // known here and "marta" only in the cloud, whose server accepts connections and never answers.
    void serve_with_silent_cloud() {
        {
            auto database = CloudDatabase::create(cloud.url(), std::nullopt);
            ASSERT_TRUE(database);
            ASSERT_TRUE((*database)->cloud_connection());
        }
        cloud.exec(
            "INSERT INTO businesses (id, name, created_at, updated_at) VALUES ('b1', 'Tienda Nube', 1, 1);"
            "INSERT INTO users (id, business_id, username, display_name, role, password_hash, active) VALUES "
            "(21, 'b1', 'marta', 'Marta', 'admin', '" +
            hash_of("clave-marta-1") + "', true);");
        {
            // The terminal was bound and mirrored while the cloud still answered.
            std::filesystem::create_directories(data_folder());
            auto database = open_local_database(data_folder());
            ASSERT_TRUE(database);
            SqliteTerminalRepository terminals(*database);
            ASSERT_TRUE(terminals.ensure_terminal("0190a1b2-0000-7000-8000-0000000000bb", 1));
            ASSERT_TRUE(terminals.assign_business("b1", 1));
            ASSERT_TRUE(SqliteBusinessRepository(*database).save_business(
                Business{"b1", "Tienda Nube", "", "", "", "", false, true}, 1));
            SqliteUserRepository users(*database);
            ASSERT_TRUE(users.save_user(User{1, "b1", "ana", "Ana", Role::Admin, hash_of("clave-ana-1"), true, {}}));
            ASSERT_TRUE(
                users.save_user(User{2, "b1", "caja", "Caja", Role::Cashier, hash_of("clave-caja-1"), true, {}}));
        }
        silent = std::make_unique<testing::SwitchableProxy>(testing::PostgresCluster::shared().port,
                                                             testing::SwitchableProxy::Mode::Silent);
        std::string url = cloud.url();
        const std::string cluster_port = ":" + std::to_string(testing::PostgresCluster::shared().port) + "/";
        url.replace(url.find(cluster_port), cluster_port.size(), ":" + std::to_string(silent->port()) + "/");
        auto served = testing::serve(TARVEL_NOVA_EXE, folder.path(), {"DATABASE_URL=" + url});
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

    // The answer of a command that must succeed.
    Json value_of(const std::string& command, const Json& arguments = Json::object()) const {
        const Answer answer = call(command, arguments);
        EXPECT_EQ(answer.envelope["ok"], true) << command << ": " << answer.envelope.dump();
        return answer.envelope["value"];
    }

    testing::PostgresTestDatabase cloud;
    std::unique_ptr<testing::SwitchableProxy> silent;
    testing::TemporaryFolder folder;
    std::unique_ptr<testing::ChildProcess> server;
    int port = 0;
    std::string token;
};

TEST_F(CloudStallServeTest, LocalCommandsAndASaleAnswerWhileSixteenCloudCallsHang) {
    ASSERT_NO_FATAL_FAILURE(serve_with_silent_cloud());
    // The cashier opens the drawer; the administrator, who may also pull and copy, sells from it.
    ASSERT_EQ(value_of("auth_login", {{"username", "caja"}, {"password", "clave-caja-1"}, {"remember", false}})["id"], 2);
    value_of("cash_open", {{"openingFloat", 10000}});
    ASSERT_EQ(value_of("auth_login", {{"username", "ana"}, {"password", "clave-ana-1"}, {"remember", false}})["id"], 1);
    const Json taxes = value_of("catalog_tax_categories");
    ASSERT_FALSE(taxes.empty());
    const Json product = value_of(
        "catalog_save_product",
        {{"product",
          {{"id", ""}, {"sku", nullptr}, {"name", "Pan"}, {"barcodes", Json::array()}, {"unit", "und"},
           {"categoryId", nullptr}, {"price", 1500}, {"cost", 0}, {"taxCategoryId", taxes[0]["id"]},
           {"trackStock", false}, {"minStockMilli", 0}, {"active", true}}}});

    struct CloudCall {
        std::string command;
        Json arguments;
    };
    std::vector<CloudCall> cloud_calls;
    for (int i = 0; i < 13; ++i) {
        cloud_calls.push_back({"auth_login", {{"username", "marta"}, {"password", "clave-marta-1"}, {"remember", false}}});
    }
    cloud_calls.push_back({"sync_pull_now", Json::object()});
    cloud_calls.push_back({"sync_pull_now", Json::object()});
    cloud_calls.push_back({"backup_run_now", Json::object()});
    std::vector<std::future<Answer>> hanging;
    for (const auto& cloud_call : cloud_calls) {
        hanging.push_back(std::async(std::launch::async, [&] { return call(cloud_call.command, cloud_call.arguments); }));
    }
    // The cloud calls are under way once the silent server has been reached.
    for (const auto until = Clock::now() + 30s; silent->accepted() == 0 && Clock::now() < until;) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(silent->accepted(), 0u);
    std::this_thread::sleep_for(500ms);  // the rest of the sixteen reach their workers meanwhile

    const Answer business = call("business_get");
    EXPECT_EQ(business.envelope["ok"], true) << business.envelope.dump();
    EXPECT_LT(business.took, kLocalBound);
    const Answer sale = call(
        "sale_complete",
        {{"request",
          {{"lines", Json::array({{{"productId", product["id"]}, {"quantityMilli", 2000}, {"discount", nullptr}}})},
           {"payments", Json::array({{{"method", "cash"}, {"amount", 5000}, {"reference", nullptr}}})},
           {"customerId", nullptr}}}});
    EXPECT_EQ(sale.envelope["ok"], true) << sale.envelope.dump();
    EXPECT_LT(sale.took, kLocalBound);
    const Answer drawer = call("cash_status");
    EXPECT_EQ(drawer.envelope["ok"], true) << drawer.envelope.dump();
    EXPECT_LT(drawer.took, kLocalBound);

    for (std::size_t i = 0; i < hanging.size(); ++i) {
        SCOPED_TRACE(cloud_calls[i].command);
        const Answer answer = hanging[i].get();
        EXPECT_LT(answer.took, kCloudBound);
        if (cloud_calls[i].command == "auth_login") {
            EXPECT_EQ(answer.envelope["ok"], false) << answer.envelope.dump();
            EXPECT_EQ(answer.envelope["error"]["message"], "Ocurrió un error inesperado. Inténtalo de nuevo.");
        } else {
            // A failed pull or copy answers through its status.
            EXPECT_EQ(answer.envelope["ok"], true) << answer.envelope.dump();
            EXPECT_TRUE(answer.envelope["value"]["lastError"].is_string()) << answer.envelope.dump();
        }
    }
    // The failed cloud sign-ins left the local user signed in.
    const Answer after = call("business_get");
    EXPECT_EQ(after.envelope["ok"], true) << after.envelope.dump();
}

TEST_F(CloudStallServeTest, SignOutAndALocalSignInAnswerWhileSixtyCloudSignInsHang) {
    ASSERT_NO_FATAL_FAILURE(serve_with_silent_cloud());
    ASSERT_EQ(value_of("auth_login", {{"username", "ana"}, {"password", "clave-ana-1"}, {"remember", false}})["id"], 1);

    std::vector<std::future<Answer>> hanging;
    for (int i = 0; i < 60; ++i) {
        hanging.push_back(std::async(std::launch::async, [&] {
            return call("auth_login", {{"username", "marta"}, {"password", "clave-marta-1"}, {"remember", false}});
        }));
    }
    for (const auto until = Clock::now() + 30s; silent->accepted() == 0 && Clock::now() < until;) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(silent->accepted(), 0u);
    std::this_thread::sleep_for(500ms);  // the rest of the sixty reach their workers or their queue meanwhile

    const Answer signed_out = call("auth_logout");
    EXPECT_EQ(signed_out.envelope["ok"], true) << signed_out.envelope.dump();
    EXPECT_LT(signed_out.took, kSignInOutBound);
    const Answer signed_in =
        call("auth_login", {{"username", "caja"}, {"password", "clave-caja-1"}, {"remember", false}});
    EXPECT_EQ(signed_in.envelope["value"]["id"], 2) << signed_in.envelope.dump();
    EXPECT_LT(signed_in.took, kSignInOutBound);

    for (auto& sign_in : hanging) {
        const Answer answer = sign_in.get();
        EXPECT_EQ(answer.envelope["ok"], false) << answer.envelope.dump();
    }
}

}  // namespace
}  // namespace tarvel
