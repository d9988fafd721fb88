// The program itself in browser mode with "DATABASE_URL" pointing at a cloud server that accepts
// connections and never answers: the till keeps selling while every cloud call waits out its limit.
#include <future>

#include "infrastructure/postgres/cloud_database.hpp"
#include "shell/served_program_test.hpp"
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
// Signing in a user known here, and signing out, never wait for the cloud: like any local command, with
// room for a password check on a loaded machine.
constexpr auto kSignInOutBound = kLocalBound;

class CloudStallServeTest : public testing::ServedProgramTest {
  protected:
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
            testing::password_hash("clave-marta-1") + "', true);");
        // The terminal was bound and mirrored while the cloud still answered.
        ASSERT_NO_FATAL_FAILURE(seed_bound_terminal("0190a1b2-0000-7000-8000-0000000000bb", "Tienda Nube"));
        silent = std::make_unique<testing::SwitchableProxy>(testing::PostgresCluster::shared().port,
                                                             testing::SwitchableProxy::Mode::Silent);
        std::string url = cloud.url();
        const std::string cluster_port = ":" + std::to_string(testing::PostgresCluster::shared().port) + "/";
        url.replace(url.find(cluster_port), cluster_port.size(), ":" + std::to_string(silent->port()) + "/");
        ASSERT_NO_FATAL_FAILURE(serve({"DATABASE_URL=" + url}));
    }

    testing::PostgresTestDatabase cloud;
    std::unique_ptr<testing::SwitchableProxy> silent;
};

TEST_F(CloudStallServeTest, LocalCommandsAndASaleAnswerWhileSixteenCloudCallsHang) {
    ASSERT_NO_FATAL_FAILURE(serve_with_silent_cloud());
    // The cashier opens the drawer; the administrator, who may also pull and copy, sells from it.
    ASSERT_EQ(sign_in("caja").envelope["value"]["id"], 2);
    value_of("cash_open", {{"openingFloat", 10000}});
    ASSERT_EQ(sign_in("ana").envelope["value"]["id"], 1);
    const Json product = save_bread();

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
    const Answer sale = sell(product, 2000, 5000);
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
            // The cloud's cause, in Spanish: it does not answer, or is still busy with its first use.
            const std::string message = answer.envelope["error"].value("message", "");
            EXPECT_TRUE(message.starts_with("No se pudo iniciar sesión: la base de datos en la nube ") ||
                        message.starts_with("No se pudo iniciar sesión: la base en la nube "))
                << message;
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
    ASSERT_EQ(sign_in("ana").envelope["value"]["id"], 1);

    std::vector<std::future<Answer>> hanging;
    for (int i = 0; i < 60; ++i) {
        hanging.push_back(std::async(std::launch::async, [&] {
            return sign_in("marta");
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
    const Answer signed_in = sign_in("caja");
    EXPECT_EQ(signed_in.envelope["value"]["id"], 2) << signed_in.envelope.dump();
    EXPECT_LT(signed_in.took, kSignInOutBound);

    for (auto& sign_in : hanging) {
        const Answer answer = sign_in.get();
        EXPECT_EQ(answer.envelope["ok"], false) << answer.envelope.dump();
    }
}

}  // namespace
}  // namespace tarvel
