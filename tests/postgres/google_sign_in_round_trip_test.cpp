// A new business registered with Google and its administrator signing in again, through the two commands,
// with the real Google client (fake Google endpoints and a scripted browser), the cloud database on the
// test cluster and the terminal's own "pos.db".
#include <gtest/gtest.h>

#include "application/registration_state.hpp"
#include "fakes/fake_browser_launcher.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_id_generator.hpp"
#include "fakes/fake_password_hasher.hpp"
#include "fakes/fake_remembered_session_store.hpp"
#include "fakes/fake_task_lane.hpp"
#include "fakes/fake_token_generator.hpp"
#include "infrastructure/google/google_oauth_client.hpp"
#include "infrastructure/http/curl_http_client.hpp"
#include "infrastructure/postgres/postgres_user_repository.hpp"
#include "infrastructure/sqlite/sqlite_business_repository.hpp"
#include "infrastructure/sqlite/sqlite_session_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_repository.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"  // shared with the infrastructure tests
#include "presentation/auth_commands.hpp"
#include "support/fake_web_api.hpp"
#include "support/postgres_cluster.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;

class GoogleSignInRoundTripTest : public ::testing::Test {
  protected:
    void SetUp() override {
        google.reply("POST", "/token", {200, R"({"access_token":"ya29.x","token_type":"Bearer"})"});
        google.reply("GET", "/v1/userinfo",
                     {200, R"({"sub":"sub-lupita","email":" Lupita@Tienda.CO","email_verified":true})"});
        auto cloud = CloudDatabase::create(cloud_database.url(), std::nullopt);
        ASSERT_TRUE(cloud);
        // One cloud users repository is shared by the terminal context, the auth service and the
        // registration state, so all three reach the same cloud store.
        auto cloud_users = std::make_shared<PostgresUserRepository>(*cloud);

        // The user, business and terminal repositories share one local database in the temporary
        // folder.
        auto database = testing::open_or_fail(folder.path());
        local_users = std::make_shared<SqliteUserRepository>(database);
        local_businesses = std::make_shared<SqliteBusinessRepository>(database);
        terminals = std::make_shared<SqliteTerminalRepository>(database);
        auto clock = std::make_shared<FakeClock>(1'700'000'000'000);
        // Terminal term-1 must exist before any command runs, since the terminal context names it.
        ASSERT_TRUE(terminals->ensure_terminal("term-1", clock->now_ms()));
        auto terminal = std::make_shared<TerminalContext>(
            TerminalContext{"term-1", terminals, local_businesses, clock, cloud_users});
        auto auth = std::make_shared<AuthService>(
            local_users, std::make_shared<SqliteSessionRepository>(database),
            std::make_shared<FakePasswordHasher>(), std::make_shared<FakeTokenGenerator>(),
            std::make_shared<FakeRememberedSessionStore>(),
            std::make_shared<FakeTaskLane>(FakeTaskLane::Mode::RunsAtOnce), terminal, cloud_users, nullptr);
        // The real Google client, with token and userinfo pointed at the fake web API; the
        // authorization address is only handed to the scripted browser. The waits are short so a
        // stuck step fails quickly.
        auto sign_in = std::make_shared<GoogleOAuthClient>(
            GoogleCredentials{"id-1", "secreto"}, std::make_shared<FakeTokenGenerator>(), browser,
            std::make_shared<CurlHttpClient>(),
            GoogleEndpoints{"https://accounts.google.test/o/oauth2/v2/auth", google.base_url() + "/token",
                            google.base_url() + "/v1/userinfo"},
            GoogleWaits{.browser = 20s, .poll = 10ms, .read = 1s, .request = 5s});
        // Both states go into the registry that the command handlers are given through
        // CommandCall.
        states.manage(auth);
        states.manage(std::make_shared<RegistrationState>(RegistrationState{
            auth, terminal, sign_in, std::make_shared<FakeIdGenerator>(), clock, cloud_users}));
    }

    // Finds the command by name in auth_commands; a handler that rejects the arguments turns into
    // an internal error prefixed "rejected: ", and an unknown name gives "no such command".
    Result<Json> run(std::string_view name, const Json& args = Json::object()) {
        for (const CommandEntry& entry : auth_commands()) {
            if (entry.name != name) continue;
            auto body = entry.handler(CommandCall(name, args, states));
            if (!body) return std::unexpected(AppError::internal("rejected: " + body.error()));
            return (*body)();
        }
        return std::unexpected(AppError::internal("no such command"));
    }

    testing::PostgresTestDatabase cloud_database;
    testing::FakeWebApi google;
    // The scripted browser answers with one callback request carrying code c-1 and the {state}
    // placeholder.
    std::shared_ptr<FakeBrowserLauncher> browser = std::make_shared<FakeBrowserLauncher>(
        std::vector<std::string>{"GET /callback?code=c-1&state={state} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
    TempDir folder;
    std::shared_ptr<SqliteUserRepository> local_users;
    std::shared_ptr<SqliteBusinessRepository> local_businesses;
    std::shared_ptr<SqliteTerminalRepository> terminals;
    StateRegistry states;
};

TEST_F(GoogleSignInRoundTripTest, TheRegisteredAdministratorBindsTheTerminalAndSignsInAgainWithGoogle) {
    // The footer is a single space here and is read back as empty below, so it is trimmed.
    const auto registered = run("auth_google_register", Json{{"businessName", "Tienda Lupita"},
                                                             {"taxId", "900123"},
                                                             {"phone", "300"},
                                                             {"address", "Calle 10"},
                                                             {"receiptFooter", " "},
                                                             {"taxEnabled", false},
                                                             {"remember", false}});
    ASSERT_TRUE(registered) << registered.error().debug_string();
    const std::int64_t id = registered->at("id");
    EXPECT_EQ(registered->at("username"), "lupita@tienda.co");
    EXPECT_EQ(registered->at("role"), "admin");

    // The business id is the first value from FakeIdGenerator, expected both in the cloud user row
    // and on the terminal.
    const EntityId business_id = "00000000-0000-7000-8000-000000000001";
    EXPECT_EQ(cloud_database.value("SELECT business_id FROM users WHERE id = " + std::to_string(id)),
              business_id);
    // Calling ensure_terminal again and reading business_id shows the local terminal row is bound
    // to the new business.
    EXPECT_EQ(terminals->ensure_terminal("other", 0)->business_id, business_id);
    const auto business = local_businesses->get_business();
    ASSERT_TRUE(business && *business);
    EXPECT_EQ((*business)->name, "Tienda Lupita");
    EXPECT_EQ((*business)->receipt_footer, "");
    // The local copy keeps the Google subject, which the first login below signs in from.
    const auto copy = local_users->find_user_by_id(id);
    ASSERT_TRUE(copy && *copy);
    EXPECT_EQ((*copy)->google_sub, "sub-lupita");

    // Signed out, the administrator signs in with Google from the local copy, then, once the copy is
    // forgotten, from the cloud.
    ASSERT_TRUE(run("auth_logout"));
    const auto local = run("auth_google_login", Json{{"remember", false}});
    ASSERT_TRUE(local) << local.error().debug_string();
    EXPECT_EQ(local->at("id"), id);
    // auth_forget_user removes the local copy, so the next Google login has to find the
    // administrator in the cloud.
    ASSERT_TRUE(run("auth_forget_user"));
    ASSERT_EQ(*local_users->find_user_by_id(id), std::nullopt);
    const auto from_cloud = run("auth_google_login", Json{{"remember", false}});
    ASSERT_TRUE(from_cloud) << from_cloud.error().debug_string();
    EXPECT_EQ(from_cloud->at("id"), id);
    // Three browser openings: the registration and the two logins.
    EXPECT_EQ(browser->addresses().size(), 3u);

    // A second registration from this terminal is refused before the browser opens.
    EXPECT_EQ(run("auth_google_register", Json{{"businessName", "Otra"},
                                               {"taxId", "1"},
                                               {"phone", "1"},
                                               {"address", "1"},
                                               {"receiptFooter", ""},
                                               {"taxEnabled", false},
                                               {"remember", false}}),
              Result<Json>(std::unexpected(AppError::validation(
                  "Este equipo ya pertenece a un negocio. Para crear otra cuenta usa un equipo nuevo."))));
    // Still three: the second registration was refused before the browser was opened.
    EXPECT_EQ(browser->addresses().size(), 3u);
}

}  // namespace
}  // namespace tarvel
