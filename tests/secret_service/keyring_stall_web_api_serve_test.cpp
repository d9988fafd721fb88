// The program itself in browser mode against a fake web API, with the throwaway keyring of
// tests/support/with-secret-service.sh stopped (SIGSTOP) or with no keyring at all: the web session belongs
// to the web user it was issued to, whatever the keyring does.
#include <thread>

#include "infrastructure/http/web_api_client.hpp"
#include "infrastructure/platform/credential_remembered_session_store.hpp"
#include "infrastructure/platform/secret_service_credential_store.hpp"
#include "shell/served_program_test.hpp"
#include "support/fake_web_api.hpp"
#include "support/stopped_keyring.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using testing::FakeReply;
using testing::ReceivedRequest;

constexpr std::string_view KEYRING_REFUSED =
    "No se pudo iniciar la sesión web: el llavero del sistema no pudo guardar la sesión.";

class KeyringStallWebApiServeTest : public testing::ServedProgramTest {
  protected:
    void SetUp() override {
        if (std::getenv("TARVEL_THROWAWAY_KEYRING") == nullptr) {
            GTEST_FAIL() << "run through tests/support/with-secret-service.sh";
        }
        // The web administrator "jefe" of the terminal's business; the local administrator "ana" has no web
        // account.
        web.on("POST", "/api/pos/auth", [](const ReceivedRequest& request) {
            const Json body = Json::parse(request.body);
            if (body.value("username", "") != "jefe" || body.value("password", "") != "clave-jefe") {
                return FakeReply{401, ""};
            }
            return FakeReply{200,
                             testing::login_reply_json(testing::remote_user_json(7, "jefe", "admin", "b1"),
                                                       "access-jefe", "refresh-jefe")};
        });
        web.reply("GET", "/api/pos/users",
                  {200, "[" + testing::remote_user_json(7, "jefe", "admin", "b1") + "]"});
        web.reply("POST", "/api/pos/users", {201, testing::remote_user_json(9, "intruso", "admin", "b1")});
        web.reply("POST", "/api/pos/auth/logout", {200, ""});
        ASSERT_NO_FATAL_FAILURE(seed_bound_terminal("0190a1b2-0000-7000-8000-0000000000ee", "Tienda Web"));
    }

    void start(std::vector<std::string> environment = {}) {
        environment.push_back("POS_API_URL=" + web.base_url());
        ASSERT_NO_FATAL_FAILURE(serve(std::move(environment)));
    }

    Answer sign_in_jefe() const {
        return call("auth_login", {{"username", "jefe"}, {"password", "clave-jefe"}, {"remember", false}});
    }

    // How many requests reached the users resource, where the access token goes.
    std::size_t users_requests() const {
        std::size_t count = 0;
        for (const auto& request : web.requests()) count += request.path == "/api/pos/users" ? 1 : 0;
        return count;
    }

    // Both users calls an administrator makes, answered as to an administrator without a web session.
    void expect_no_web_session() const {
        const std::size_t before = users_requests();
        EXPECT_EQ(call("users_list").envelope["error"]["code"], "not_authenticated");
        EXPECT_EQ(call("users_create", {{"input", {"intruso", "Intruso", "admin", "clave-intruso"}}})
                      .envelope["error"]["code"],
                  "not_authenticated");
        EXPECT_EQ(users_requests(), before);
    }

    // The web sign-in of "jefe" from a second page, while "ana" is signed in on the first.
    void expect_web_sign_in_refused_with_its_cause() const {
        const Answer refused = sign_in_jefe();
        EXPECT_EQ(refused.envelope["error"],
                  Json({{"code", "validation"}, {"message", std::string(KEYRING_REFUSED)}}));
        EXPECT_EQ(call("auth_restore_session").envelope["value"]["id"], 1);
        expect_no_web_session();
    }

    // The session the web API opened for the refused sign-in was handed back to it.
    void expect_web_session_handed_back() const {
        bool handed_back = false;
        for (const auto& request : web.requests_once(2, std::chrono::milliseconds(30s))) {
            handed_back |= request.path == "/api/pos/auth/logout" &&
                           request.body == R"({"refreshToken":"refresh-jefe"})";
        }
        EXPECT_TRUE(handed_back);
    }

    static bool keyring_holds(std::string_view account) {
        const auto read = SecretServiceCredentialStore().read_secret(account);
        return read && *read;
    }

    static bool wait_until(const std::function<bool()>& condition) {
        for (const auto until = std::chrono::steady_clock::now() + 60s;
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
            if (condition()) return true;
        }
        return false;
    }

    testing::FakeWebApi web;
};

TEST_F(KeyringStallWebApiServeTest, AWebSignInAStoppedKeyringCannotKeepLeavesNoTokenAnywhere) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Signed in before the keyring stopped, so that the program holds its connection to the keyring: a write
    // it gives up on then still reaches the keyring, which keeps it once it goes on.
    ASSERT_EQ(call("auth_login", {{"username", "ana"}, {"password", "clave-ana-1"}, {"remember", true}})
                  .envelope["value"]["id"],
              1);
    ASSERT_TRUE(wait_until([] { return keyring_holds(REMEMBERED_SESSION_ACCOUNT); }));
    testing::StoppedKeyring stopped;

    expect_web_sign_in_refused_with_its_cause();
    expect_web_session_handed_back();

    stopped.resume();
    EXPECT_TRUE(wait_until([] { return !keyring_holds(WEB_API_REFRESH_ACCOUNT); }));
    expect_no_web_session();
}

TEST_F(KeyringStallWebApiServeTest, AWebSignInWithoutAnyKeyringLeavesNoToken) {
    ASSERT_NO_FATAL_FAILURE(
        start({"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder.path() / "no-bus").string()}));
    ASSERT_EQ(sign_in("ana").envelope["value"]["id"], 1);

    expect_web_sign_in_refused_with_its_cause();
    expect_web_session_handed_back();
}

TEST_F(KeyringStallWebApiServeTest, ASignOutOrAnotherSignInOnAStoppedKeyringLeavesNoWebSessionInUse) {
    ASSERT_NO_FATAL_FAILURE(start());
    for (const bool signs_out_first : {true, false}) {
        SCOPED_TRACE(signs_out_first ? "signed out, then ana" : "ana signs in over the web session");
        ASSERT_EQ(sign_in_jefe().envelope["value"]["id"], 7);
        ASSERT_EQ(call("users_list").envelope["ok"], true);
        testing::StoppedKeyring stopped;
        if (signs_out_first) {
            ASSERT_EQ(call("auth_logout").envelope["ok"], true);
        }
        ASSERT_EQ(sign_in("ana").envelope["value"]["id"], 1);
        expect_no_web_session();
    }
}

}  // namespace
}  // namespace tarvel
