// The program itself in browser mode (`tarvel-nova --serve`) with "POS_API_URL" pointing at a fake web
// API, its refresh token kept in the throwaway keyring of tests/support/with-secret-service.sh.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "infrastructure/http/web_api_client.hpp"
#include "infrastructure/platform/secret_service_credential_store.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "presentation/json.hpp"
#include "shell/child_process.hpp"
#include "shell/served_program_test.hpp"
#include "support/fake_web_api.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeReply;
using testing::ReceivedRequest;

// Each case runs the real program in browser mode against the FakeWebApi. Members are destroyed in
// reverse order, so the child process goes before its folder and the fake web API.
class WebApiServeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without the throwaway keyring the refresh token would go to the developer's own Secret
        // Service, so the case fails at once.
        if (std::getenv("TARVEL_THROWAWAY_KEYRING") == nullptr) {
            GTEST_FAIL() << "run through tests/support/with-secret-service.sh";
        }
    }

    void start() {
        // The trailing slash joins the fake API's base address to the "/api/pos/…" paths. The same
        // folder serves as the program's home, which data_folder_bytes later reads.
        auto served = testing::serve(TARVEL_NOVA_EXE, folder.path(), {"POS_API_URL=" + web.base_url() + "/"});
        server = std::move(served.process);
        port = served.port;
        token = std::move(served.token);
        // An ASSERT inside a helper only leaves start(); the case itself goes on with port 0, and
        // its later calls then fail.
        ASSERT_GT(port, 0) << "no address line";
    }

    // The command's answer: {"ok":true,"value":…} or {"ok":false,"error":…}.
    Json call(const std::string& command, const std::string& arguments = "{}") {
        // A fresh client per call. The 60 s read timeout leaves room for calls that wait on a slow
        // or held web API reply.
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(60s);
        // Commands go to /__ipc/<command> and carry the per-run token as a header. The body is the
        // raw JSON argument text.
        const auto response = client.Post(("/__ipc/" + command).c_str(), {{"X-Tarvel-Token", token}},
                                          arguments, "application/json");
        EXPECT_TRUE(response) << command;
        // With no response, the EXPECT above records the failure and a null Json comes back, so
        // index lookups by the caller compare unequal instead of crashing.
        return response ? Json::parse(response->body) : Json();
    }

    // Every file under the data folder, read whole.
    std::string data_folder_bytes() const {
        std::string all;
        // Bytes of every regular file are appended one after another, so a substring search covers
        // the database and any other file at once.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path() / "data")) {
            if (!entry.is_regular_file()) continue;
            std::ifstream file(entry.path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(file), {});
        }
        return all;
    }

    testing::FakeWebApi web;
    testing::TemporaryFolder folder;
    std::unique_ptr<testing::ChildProcess> server;
    int port = 0;
    std::string token;
};

TEST_F(WebApiServeTest, AnAdministratorSignsInOnTheWebAndManagesItsUsers) {
    const std::string refresh_token = "refresh-7f3a9c";
    // Only the password "clave-ana" is accepted; any other gets 401, which the program reports as
    // invalid_credentials.
    web.on("POST", "/api/pos/auth", [&](const ReceivedRequest& request) {
        if (Json::parse(request.body).value("password", "") != "clave-ana") return FakeReply{401, ""};
        return FakeReply{200, testing::login_reply_json(testing::remote_user_json(7, "ana", "admin", "biz-1"),
                                                        "access-1", refresh_token)};
    });
    // User endpoints succeed only with the access token the sign-in handed out; anything else gets
    // 401.
    const auto authorised = [](const ReceivedRequest& request, FakeReply reply) {
        return request.header("Authorization") == "Bearer access-1" ? reply : FakeReply{401, ""};
    };
    web.on("GET", "/api/pos/users", [&](const ReceivedRequest& request) {
        return authorised(request, {200, "[" + testing::remote_user_json(7, "ana", "admin") + "," +
                                             testing::remote_user_json(8, "luz", "cashier") + "]"});
    });
    web.on("POST", "/api/pos/users", [&](const ReceivedRequest& request) {
        return authorised(request, {201, testing::remote_user_json(9, "leo", "cashier")});
    });
    web.on("PATCH", "/api/pos/users", [&](const ReceivedRequest& request) {
        return authorised(request, {200, ""});
    });
    web.reply("POST", "/api/pos/auth/logout", {200, ""});
    start();

    // Before any sign-in the program answers on its own, and the request log below shows this call
    // never reached the web API.
    EXPECT_EQ(call("users_list")["error"]["code"], "not_authenticated");
    // The username is sent as " ANA " but arrives at the web API as "ana", so it is trimmed and
    // lowercased before sending.
    EXPECT_EQ(
        call("auth_login", R"({"username":" ANA ","password":"mala","remember":false})")["error"]["code"],
        "invalid_credentials");
    const Json signed_in =
        call("auth_login", R"({"username":" ANA ","password":"clave-ana","remember":false})");
    ASSERT_EQ(signed_in["ok"], true) << signed_in.dump();
    EXPECT_EQ(signed_in["value"]["role"], "admin");

    const Json listed = call("users_list");
    ASSERT_EQ(listed["ok"], true) << listed.dump();
    ASSERT_EQ(listed["value"].size(), 2u);
    EXPECT_EQ(listed["value"][1]["username"], "luz");
    // The create input is a positional array: username, display name, role, password. The request
    // below shows them sent as named fields.
    const Json created = call("users_create", R"({"input":["leo","Leo","cashier","clave-leo"]})");
    ASSERT_EQ(created["ok"], true) << created.dump();
    EXPECT_EQ(created["value"]["id"], 9);
    EXPECT_EQ(call("users_update", R"({"input":{"id":9,"displayName":"Leo B","role":"admin"}})").dump(),
              R"({"ok":true,"value":null})");
    EXPECT_EQ(call("users_set_active", R"({"input":{"id":9,"active":false}})").dump(),
              R"({"ok":true,"value":null})");
    EXPECT_EQ(call("users_reset_password", R"({"input":{"id":9,"password":"nueva-1"}})").dump(),
              R"({"ok":true,"value":null})");
    // Creating a super_admin is refused as forbidden without any request, since the log below has
    // no fourth POST to /api/pos/users.
    EXPECT_EQ(call("users_create", R"({"input":["x","X","super_admin","y"]})")["error"]["code"], "forbidden");

    // The refresh token went to the keyring only: sign-out reads it back from there and returns it.
    const std::string stored = data_folder_bytes();
    // "SQLite format 3" starts every SQLite file, so this proves the database was read and the
    // absence check below is meaningful.
    ASSERT_NE(stored.find("SQLite format 3"), std::string::npos);
    EXPECT_EQ(stored.find(refresh_token), std::string::npos);
    EXPECT_EQ(call("auth_logout").dump(), R"({"ok":true,"value":null})");
    EXPECT_EQ(call("users_list")["error"]["code"], "not_authenticated");

    // The sign-out answers first; the web API hears of it just after.
    const auto received = web.requests_once(8, std::chrono::seconds(10));
    ASSERT_FALSE(received.empty());
    const std::string device = Json::parse(received[0].body).value("device_id", "");
    // Thirty-six characters is the length of a UUID in its text form.
    EXPECT_EQ(device.size(), 36u);  // this terminal's id
    std::vector<std::string> sent;
    for (const auto& request : received)
        sent.push_back(request.method + " " + request.path + " " + request.body);
    EXPECT_EQ(
        sent,
        (std::vector<std::string>{
            R"(POST /api/pos/auth {"username":"ana","password":"mala","device_id":")" + device + R"("})",
            R"(POST /api/pos/auth {"username":"ana","password":"clave-ana","device_id":")" + device + R"("})",
            "GET /api/pos/users ",
            R"(POST /api/pos/users {"displayName":"Leo","password":"clave-leo","role":"cashier","username":"leo"})",
            R"(PATCH /api/pos/users {"displayName":"Leo B","id":9,"role":"admin"})",
            R"(PATCH /api/pos/users {"action":"active","active":false,"id":9})",
            R"(PATCH /api/pos/users {"action":"password","id":9,"password":"nueva-1"})",
            R"(POST /api/pos/auth/logout {"refreshToken":"refresh-7f3a9c"})",
        }));
}

// Ana meets an expired access token; while her refresh is on its way she signs out and Bea signs in through
// the web API, which then refuses the late refresh: the sign-out returned the token it spent. Bea's session
// is whole: her token stays in the keyring, her calls go on after her own access token expires, and her
// sign-out reaches the web API.
TEST_F(WebApiServeTest, ARefusedLateRefreshLeavesTheNextWebUsersSessionWhole) {
    // Holds Ana's refresh reply back until Bea is signed in, so the refresh outlives Ana's
    // session.
    std::promise<void> bea_signed_in;
    const std::shared_future<void> bea_in = bea_signed_in.get_future().share();
    // Ana gets id 7, "access-ana" and "refresh-ana"; Bea gets id 8 and the matching tokens. Other
    // names get 401.
    web.on("POST", "/api/pos/auth", [](const ReceivedRequest& request) {
        const std::string name = Json::parse(request.body).value("username", "");
        if (name != "ana" && name != "bea") return FakeReply{401, ""};
        return FakeReply{200, testing::login_reply_json(
                                  testing::remote_user_json(name == "ana" ? 7 : 8, name, "admin", "biz-1"),
                                  "access-" + name, "refresh-" + name)};
    });
    // Only "access-bea-2" is accepted, so every access token from a sign-in is treated as expired.
    // Each first listing has to refresh first.
    web.on("GET", "/api/pos/users", [](const ReceivedRequest& request) {
        return FakeReply{request.header("Authorization") == "Bearer access-bea-2" ? 200 : 401, "[]"};
    });
    // Bea's original refresh token is exchanged for a new pair. Any other token, here Ana's, waits
    // up to 60 s for Bea's sign-in and is then refused.
    web.on("POST", "/api/pos/auth/refresh", [&](const ReceivedRequest& request) {
        if (request.body.find("\"refresh-bea\"") != std::string::npos) {
            return FakeReply{200,
                             testing::login_reply_json(testing::remote_user_json(8, "bea", "admin", "biz-1"),
                                                       "access-bea-2", "refresh-bea-2")};
        }
        bea_in.wait_for(60s);
        return FakeReply{401, ""};
    });
    web.reply("POST", "/api/pos/auth/logout", {200, ""});
    start();
    const auto sign_in = [&](const std::string& name) {
        return call("auth_login", R"({"username":")" + name + R"(","password":"clave","remember":false})");
    };
    const auto refreshes = [&] {
        int count = 0;
        for (const auto& request : web.requests()) count += request.path == "/api/pos/auth/refresh" ? 1 : 0;
        return count;
    };
    // Reads the keyring from the test process itself; a failed read becomes nullopt through
    // value_or, just like an empty entry.
    const auto kept_token = [] {
        return SecretServiceCredentialStore().read_secret(WEB_API_REFRESH_ACCOUNT).value_or(std::nullopt);
    };

    ASSERT_EQ(sign_in("ana")["ok"], true);
    // Ana's listing blocks on the held refresh, so it runs on its own thread while the test signs
    // her out and Bea in.
    auto anas_list = std::async(std::launch::async, [&] { return call("users_list"); });
    // Polls the fake API's log every 10 ms for up to 30 s until the refresh request has arrived.
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         refreshes() == 0 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(refreshes(), 1);
    // Ana signs out while her refresh is still in flight.
    EXPECT_EQ(call("auth_logout").dump(), R"({"ok":true,"value":null})");
    ASSERT_EQ(sign_in("bea")["ok"], true);
    bea_signed_in.set_value();
    // Only now is the held refresh released and refused, and Ana's listing fails instead of
    // succeeding for Bea.
    EXPECT_EQ(anas_list.get()["ok"], false);

    // Her access token has expired: her refresh token, read behind every keyring step asked before, renews
    // it.
    EXPECT_EQ(call("users_list").dump(), R"({"ok":true,"value":[]})");
    // After the refresh the keyring holds the rotated token, not the one from Bea's sign-in.
    EXPECT_EQ(kept_token(), "refresh-bea-2");
    EXPECT_EQ(call("auth_logout").dump(), R"({"ok":true,"value":null})");
    std::vector<std::string> returned;
    // Logout requests reach the web API after the answer, so the log is re-read every 50 ms until
    // both appear or 30 s pass.
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         returned.size() < 2 && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
        returned.clear();
        for (const auto& request : web.requests()) {
            if (request.path == "/api/pos/auth/logout") returned.push_back(request.body);
        }
    }
    // Ana's sign-out returned the refresh token she had, and Bea's returned her rotated one.
    EXPECT_EQ(returned, (std::vector<std::string>{R"({"refreshToken":"refresh-ana"})",
                                                  R"({"refreshToken":"refresh-bea-2"})"}));
}

// A copy made on a web-API till holds its administrator as the web sign-in wrote it, with no password of
// its own. A till without the web API or the cloud signs in only by the passwords it holds, so it refuses
// the copy and goes on as it was; the web-API till restores it.
TEST_F(WebApiServeTest, AWebApiTillsCopyIsRefusedByALocalTillAndRestoredByAWebApiTill) {
    // The web API accepts "jefe" only with "clave-jefe".
    web.on("POST", "/api/pos/auth", [](const ReceivedRequest& request) {
        if (Json::parse(request.body).value("password", "") != "clave-jefe") return FakeReply{401, ""};
        return FakeReply{
            200, testing::login_reply_json(testing::remote_user_json(7, "jefe", "admin", "biz-1"), "access-1",
                                           "refresh-1")};
    });
    start();
    ASSERT_EQ(call("auth_login", R"({"username":"jefe","password":"clave-jefe","remember":false})")["ok"],
              true);
    const Json made = call("local_backup_create");
    ASSERT_EQ(made["ok"], true) << made.dump();
    // The copy's file name comes from the first entry in the backup command's answer; the folder
    // is the program's data folder under its home.
    const std::filesystem::path copy = folder.path() / "data" / "com.kelmorat.tarvel" / "backups" /
                                       made["value"]["files"][0]["name"].get<std::string>();
    {
        testing::TemporaryFolder inspected;
        // The copy is inspected under the name pos.db in a scratch folder, leaving the backup
        // itself untouched.
        std::filesystem::copy_file(copy, inspected.path() / "pos.db");
        testing::RawDatabase held(inspected.path());
        // The administrator row has an empty password hash, since the web sign-in stored no local
        // password.
        EXPECT_EQ(held.rows("SELECT username, role, active, password_hash FROM users"),
                  (std::vector<std::vector<std::optional<std::string>>>{{"jefe", "admin", "1", ""}}));
    }

    // A till with neither the web API nor the cloud database, bound to its business, where "ana" signs in
    // with her password.
    testing::TemporaryFolder local_home;
    const std::filesystem::path local_data = local_home.path() / "data" / "com.kelmorat.tarvel";
    std::filesystem::create_directories(local_data);
    {
        // Seeds a separate till directly through the repositories: a terminal, its business "b1",
        // and a local administrator with a real password hash.
        auto database = open_local_database(local_data);
        ASSERT_TRUE(database);
        SqliteTerminalRepository terminals(*database);
        ASSERT_TRUE(terminals.ensure_terminal("0190a1b2-0000-7000-8000-0000000000aa", 1));
        ASSERT_TRUE(terminals.assign_business("b1", 1));
        ASSERT_TRUE(SqliteBusinessRepository(*database).save_business(
            Business{"b1", "Tienda Local", "", "", "", "", false, true}, 1));
        ASSERT_TRUE(SqliteUserRepository(*database).save_user(
            User{1, "b1", "ana", "Ana", Role::Admin, testing::password_hash("clave-ana-1"), true, {}}));
    }
    // No POS_API_URL is passed, so this instance signs in only against the passwords it holds.
    auto local = testing::serve(TARVEL_NOVA_EXE, local_home.path(), {});
    ASSERT_GT(local.port, 0) << "no address line";
    const auto local_call = [&](const std::string& command, const Json& arguments) {
        httplib::Client client("127.0.0.1", local.port);
        client.set_read_timeout(60s);
        const auto response = client.Post(("/__ipc/" + command).c_str(), {{"X-Tarvel-Token", local.token}},
                                          arguments.dump(), "application/json");
        EXPECT_TRUE(response) << command;
        return response ? Json::parse(response->body) : Json();
    };
    ASSERT_EQ(local_call("auth_login",
                         {{"username", "ana"}, {"password", "clave-ana-1"}, {"remember", false}})["ok"],
              true);
    // The restore is refused with a validation error naming the reason: no administrator in the
    // copy could sign in on this till.
    EXPECT_EQ(
        local_call("local_backup_restore", {{"source", copy.string()}}),
        (Json{{"ok", false},
              {"error",
               {{"code", "validation"},
                {"message",
                 "La copia no tiene un administrador que pueda ingresar en este equipo: sus administradores "
                 "ingresan por la web. Configura este equipo con la web antes de restaurarla."}}}}));
    // The same program, on the same data, with her still signed in.
    EXPECT_EQ(local_call("auth_restore_session", Json::object())["value"]["username"], "ana");
    // The refused restore left the local till's own data readable.
    EXPECT_EQ(local_call("local_backup_info", Json::object())["ok"], true);

    {
        // The program restarts on the restored file rather than answering.
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(60s);
        // On the web-API till the restore restarts the program, so the request gets no answer and
        // Post returns a failed result.
        EXPECT_FALSE(client.Post("/__ipc/local_backup_restore", {{"X-Tarvel-Token", token}},
                                 Json{{"source", copy.string()}}.dump(), "application/json"));
    }
    // The restarted program prints its address line again on the same port and under the same
    // child process.
    const auto restarted = server->read_line(60s);
    ASSERT_TRUE(restarted &&
                restarted->starts_with("TARVEL_URL=http://127.0.0.1:" + std::to_string(port) + "/"))
        << restarted.value_or("no line");
    EXPECT_EQ(call("auth_login", R"({"username":"jefe","password":"clave-jefe","remember":false})")["ok"],
              true)
        << "the restored till signs its administrator in through the web";
}

}  // namespace
}  // namespace tarvel
