/*
 * Tests WebApiClient against an in-process FakeWebApi, reached through a real CurlHttpClient. A
 * FakeCredentialStore serves as the keyring, and two FakeTaskLanes are used: the sign-out lane
 * holds its tasks until a test runs them, and the keyring lane by default runs each task at once.
 * A session begins with sign-in, which takes both tokens and writes the refresh token under
 * "pos-api-refresh". Users requests then carry the access token and refresh it once on a 401.
 * Sign-out drops both tokens at once and hands the refresh token back to the web API later, on the
 * sign-out lane. Races are staged by server handlers that call back into the client while a
 * request is in flight.
 */
#include "infrastructure/http/web_api_client.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "fakes/fake_credential_store.hpp"
#include "fakes/fake_task_lane.hpp"
#include "infrastructure/http/curl_http_client.hpp"
#include "support/fake_web_api.hpp"
#include "support/silent_peers.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeReply;
using testing::FakeWebApi;
using testing::login_reply_json;
using testing::ReceivedRequest;
using testing::remote_user_json;
using testing::SilentPeer;

// Fixed messages that errors are compared against. BAD_REPLY is followed, in the expected errors,
// by the JSON reader's own description of the fault.
constexpr std::string_view REFUSED = "La API rechazó la operación.";
constexpr std::string_view CONFLICT = "La operación entra en conflicto con el estado actual.";
constexpr std::string_view BAD_REPLY = "Respuesta inválida de la API de la web: Failed to read JSON: ";
constexpr std::string_view KEYRING_REFUSED =
    "No se pudo iniciar la sesión web: el llavero del sistema no pudo guardar la sesión.";

// The web user the sign-in replies below are issued to, and whom the users requests act for.
constexpr std::int64_t ANA = 7;
// The JSON of user ANA with role admin, used as the user in most sign-in and refresh replies.
const std::string ADMIN = remote_user_json(ANA, "ana", "admin");

// Short timeouts, so a test that meets no answer ends quickly; every other HttpLimits field keeps
// its default.
HttpLimits test_limits() {
    HttpLimits limits;
    limits.connect_timeout = 2s;
    limits.total_timeout = 5s;
    return limits;
}

class WebApiClientTest : public ::testing::Test {
  protected:
    // Builds a client with device id "term-1" and the fixture's store and lanes. If create refuses
    // the address, the test fails and null is returned.
    std::shared_ptr<WebApiClient> client_for(const std::string& base_url, HttpLimits limits = test_limits()) {
        auto client = WebApiClient::create(base_url, "term-1", std::make_shared<CurlHttpClient>(),
                                           credentials, WebApiLanes{sign_out_lane, keyring_lane}, limits);
        EXPECT_TRUE(client) << client.error().debug_string();
        return client ? *client : nullptr;
    }

    // A client whose web sign-in succeeded with the tokens "acc-1" and "ref-1".
    std::shared_ptr<WebApiClient> signed_in_client() {
        // The sign-in reply is set before the client exists; requests are forgotten afterwards, so
        // a test counts only what it causes itself.
        server.reply("POST", "/api/pos/auth", {200, login_reply_json(ADMIN, "acc-1", "ref-1")});
        auto client = client_for(server.base_url());
        EXPECT_TRUE(client->web_login("ana", "clave"));
        server.forget_requests();
        return client;
    }

    // A client signed in with "acc-1" and "ref-1" while its keyring lane answered, however it answers now.
    std::shared_ptr<WebApiClient> signed_in_in_background() {
        server.reply("POST", "/api/pos/auth", {200, login_reply_json(ADMIN, "acc-1", "ref-1")});
        auto client = client_for(server.base_url());
        // web_login runs on another thread because it waits for the keyring lane to write the
        // refresh token. The test waits for that one task, runs it, and then collects the result.
        auto signed_in = std::async(std::launch::async, [&] { return client->web_login("ana", "clave"); });
        EXPECT_TRUE(wait_until_waiting(*keyring_lane, 1));
        keyring_lane->run_all();
        EXPECT_TRUE(signed_in.get());
        server.forget_requests();
        return client;
    }

    // Polls every 5 ms for up to 20 s until exactly count tasks are queued. It returns false on
    // timeout, so the caller's EXPECT reports the failure instead of the test hanging.
    static bool wait_until_waiting(const FakeTaskLane& lane, std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            if (lane.waiting() == count) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Reads the refresh token straight from the fake store, without going through the client;
    // nullopt means nothing is stored.
    std::optional<std::string> stored_refresh_token() {
        return credentials->read_secret("pos-api-refresh").value();
    }

    FakeWebApi server;
    std::shared_ptr<FakeCredentialStore> credentials = std::make_shared<FakeCredentialStore>();
    // The sign-out lane keeps each task until run_all; the keyring lane runs each task as it is
    // handed one, unless a test replaces it before building the client.
    std::shared_ptr<FakeTaskLane> sign_out_lane = std::make_shared<FakeTaskLane>();
    std::shared_ptr<FakeTaskLane> keyring_lane =
        std::make_shared<FakeTaskLane>(FakeTaskLane::Mode::RunsAtOnce);
};

// Drops the success value, so answers carrying a User or a list can be checked with expect_error.
template <class T>
Result<void> without_value(const Result<T>& answer) {
    if (!answer) return std::unexpected(answer.error());
    return {};
}

// ASSERT_FALSE returns from the helper on success, so error() is never read from a value.
void expect_error(const Result<void>& answer, const AppError& expected) {
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), expected) << answer.error().debug_string();
}

TEST_F(WebApiClientTest, SignInSendsItsBodyAsIsAndKeepsBothTokensForTheUsersRequests) {
    server.reply("POST", "/api/pos/auth", {200, login_reply_json(ADMIN, "acc-1", "ref-1")});
    server.reply("GET", "/api/pos/users", {200, "[]"});
    // The address ends in three slashes; they are stripped, so base_url() equals the server's own
    // and paths join with a single slash.
    auto client = client_for(server.base_url() + "///");
    EXPECT_EQ(client->base_url(), server.base_url());

    // The password holds a space, a non-ASCII letter and a quote, to show it is JSON-escaped but
    // otherwise sent as typed.
    const auto user = client->web_login("ana", "p ñ\"x");
    ASSERT_TRUE(user) << user.error().debug_string();
    EXPECT_EQ(*user, (User{7, "biz-1", "ana", "Nombre ana", Role::Admin, "", true, std::nullopt}));
    EXPECT_EQ(stored_refresh_token(), "ref-1");
    ASSERT_TRUE(client->list_web_users(ANA));

    const auto received = server.requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].path, "/api/pos/auth");
    // Only the quote is escaped; ñ goes out as raw UTF-8, and the device id is added after the
    // credentials.
    EXPECT_EQ(received[0].body, R"({"username":"ana","password":"p ñ\"x","device_id":"term-1"})");
    // Sign-in sends no Authorization header. The GET that follows sends the bearer access token
    // and, having no body, no Content-Type.
    EXPECT_EQ(received[0].header_names(), (std::vector<std::string>{"Accept", "Content-Type"}));
    EXPECT_EQ(received[0].header("Accept"), "application/json");
    EXPECT_EQ(received[0].header("Content-Type"), "application/json");
    EXPECT_EQ(received[1].method, "GET");
    EXPECT_EQ(received[1].header_names(), (std::vector<std::string>{"Accept", "Authorization"}));
    EXPECT_EQ(received[1].header("Authorization"), "Bearer acc-1");
    EXPECT_EQ(received[1].body, "");
}

// Each refused status maps to a fixed error and leaves the previously stored refresh token
// untouched. 401 becomes invalid_credentials, 403 forbidden and 409 the conflict message. Anything
// else, including a redirect that is not followed, becomes the generic refusal. After all of this
// no access token exists, so a users request fails without being sent.
TEST_F(WebApiClientTest, ARefusedSignInChangesNoToken) {
    struct Case {
        std::string_view name;
        int status;
        AppError expected;
    };
    const Case cases[] = {
        {"wrong password", 401, AppError::invalid_credentials()},
        {"forbidden", 403, AppError::forbidden()},
        {"conflict", 409, AppError::validation(std::string(CONFLICT))},
        {"server error", 500, AppError::validation(std::string(REFUSED))},
        {"redirect, not followed", 302, AppError::validation(std::string(REFUSED))},
    };
    // A token from before is stored first, so "earlier" staying put shows that no refused sign-in
    // wrote or deleted it.
    ASSERT_TRUE(credentials->write_secret("pos-api-refresh", "earlier"));
    auto client = client_for(server.base_url());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("POST", "/api/pos/auth", {c.status, login_reply_json(ADMIN, "acc-1", "ref-1")});
        const auto answer = client->web_login("ana", "clave");
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.expected);
        EXPECT_EQ(stored_refresh_token(), "earlier");
    }
    server.forget_requests();
    // Never signed in, so the request is refused locally and the server sees nothing.
    expect_error(client->set_web_user_active(ANA, 1, true), AppError::not_authenticated());
    EXPECT_TRUE(server.requests().empty());
}

// Only a successful reply of exactly the expected shape is taken. Extra keys and surrounding white
// space are allowed. Duplicate keys, missing or null fields, wrong number types, an id outside
// i64, a NUL in either token, trailing text and anything other than an object are refused.
// Example: -9223372036854775808 is the i64 minimum and passes, while 9223372036854775808 is one
// past the maximum and is refused.
TEST_F(WebApiClientTest, TheSignInReplyIsReadStrictly) {
    const std::string user_fields =
        R"("username":"ana","displayName":"Ana","role":"admin","businessId":"biz-1")";
    const auto reply_with = [](const std::string& user) { return login_reply_json(user, "acc-9", "ref-9"); };
    struct Case {
        std::string_view name;
        std::string body;
        std::optional<std::string> fault;  // none: accepted
    };
    // Each expected fault is only the start of the text after BAD_REPLY, so byte offsets and other
    // detail that follow are not compared.
    const Case cases[] = {
        {"extra keys in the reply and its user",
         R"({"user":{"id":7,"extra":[1,{"a":null}],)" + user_fields +
             R"(},"accessToken":"acc-9",)"
             R"("refreshToken":"ref-9","expiresIn":900})",
         std::nullopt},
        {"white space around", " \n\t" + reply_with(ADMIN) + "\r\n ", std::nullopt},
        {"smallest id", reply_with(R"({"id":-9223372036854775808,)" + user_fields + "}"), std::nullopt},
        {"repeated key in the user", reply_with(R"({"id":7,"id":8,)" + user_fields + "}"), "duplicate key"},
        {"repeated token",
         R"({"user":)" + ADMIN + R"(,"accessToken":"a","accessToken":"b","refreshToken":"r"})",
         "duplicate key"},
        {"missing businessId", reply_with(R"({"id":7,"username":"ana","displayName":"Ana","role":"admin"})"),
         "missing field `businessId`"},
        {"null businessId",
         reply_with(R"({"id":7,"username":"ana","displayName":"Ana","role":"admin","businessId":null})"),
         "invalid type: null, expected a string at `businessId`"},
        {"fraction for the id", reply_with(R"({"id":7.5,)" + user_fields + "}"),
         "invalid type: floating point, expected i64 at `id`"},
        {"id of 2^63", reply_with(R"({"id":9223372036854775808,)" + user_fields + "}"),
         "integer out of the i64 range at `id`"},
        {"id as text", reply_with(R"({"id":"7",)" + user_fields + "}"),
         "invalid type: string, expected i64 at `id`"},
        {"no refresh token", R"({"user":)" + ADMIN + R"(,"accessToken":"acc-9"})",
         "missing field `refreshToken`"},
        // The credential store and the request headers take a token as a C string, cut at a NUL.
        {"a NUL in the refresh token",
         R"({"user":)" + ADMIN + R"(,"accessToken":"acc-9","refreshToken":"ref\u0000-9"})",
         "invalid value: a string holding U+0000 at `refreshToken`"},
        {"a NUL in the access token",
         R"({"user":)" + ADMIN + R"(,"accessToken":"\u0000acc-9","refreshToken":"ref-9"})",
         "invalid value: a string holding U+0000 at `accessToken`"},
        {"text after the value", reply_with(ADMIN) + " secret-tail", "trailing characters at byte"},
        {"not JSON", "<html>secret</html>", "syntax error at byte 1"},
        {"empty body", "", "unexpected end of input at byte 1"},
        {"an array", "[]", "invalid type: array, expected struct LoginResponse"},
    };
    auto client = client_for(server.base_url());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before every case, so an accepted reply shows as "ref-9" and a refused one leaves
        // "earlier".
        ASSERT_TRUE(credentials->write_secret("pos-api-refresh", "earlier"));
        server.reply("POST", "/api/pos/auth", {200, c.body});
        const auto answer = client->web_login("ana", "clave");
        if (!c.fault) {
            ASSERT_TRUE(answer) << answer.error().debug_string();
            EXPECT_EQ(stored_refresh_token(), "ref-9");
            continue;
        }
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind(), AppError::Kind::Internal);
        // The kind is Internal and the text starts with BAD_REPLY plus the fault. Several bodies
        // carry the word secret, and the next check proves no part of a reply is echoed into the
        // error.
        EXPECT_TRUE(answer.error().text().starts_with(std::string(BAD_REPLY) + *c.fault))
            << answer.error().text();
        EXPECT_EQ(answer.error().text().find("secret"), std::string::npos);
        EXPECT_EQ(stored_refresh_token(), "earlier");
    }
}

// Whatever fails once the web API has opened its session, the session is handed back: no token stays in
// use or in the keyring, and the web API hears of it on the sign-out lane.
TEST_F(WebApiClientTest, ASignInThatFailsAfterTheWebApiAcceptedItKeepsNeitherToken) {
    struct Case {
        std::string_view name;
        std::string role;
        std::function<void(FakeCredentialStore&)> keyring;
        AppError expected;
    };
    const AppError keyring_refused = AppError::validation(std::string(KEYRING_REFUSED));
    // A role must match exactly in lower case, so "Admin" and "owner" are refused after the web
    // API has already opened a session. The keyring cases fail in three ways: every store call
    // fails, writes fail, or a write lands late while the next two reads go unanswered.
    const Case cases[] = {
        {"role in another case", "Admin", [](FakeCredentialStore&) {},
         AppError::validation("La API devolvió un rol inválido.")},
        {"unknown role", "owner", [](FakeCredentialStore&) {},
         AppError::validation("La API devolvió un rol inválido.")},
        {"no keyring at all", "admin", [](FakeCredentialStore& store) { store.failing = true; },
         keyring_refused},
        {"keyring refuses the write", "admin",
         [](FakeCredentialStore& store) { store.failing_writes = true; }, keyring_refused},
        // A stopped keyring keeps the token once it goes on; it is deleted as soon as it can be read.
        {"keyring keeps it late", "admin",
         [](FakeCredentialStore& store) {
             store.late_writes = true;
             store.unanswered_reads = 2;
         },
         keyring_refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh store, and client_for below hands that same store to the new
        // client, so the flags set here reach it.
        credentials = std::make_shared<FakeCredentialStore>();
        c.keyring(*credentials);
        server.reply("POST", "/api/pos/auth",
                     {200, login_reply_json(remote_user_json(ANA, "ana", c.role), "acc-1", "ref-1")});
        server.reply("POST", "/api/pos/auth/logout", {200, ""});
        server.reply("GET", "/api/pos/users", {200, "[]"});
        auto client = client_for(server.base_url());
        server.forget_requests();

        expect_error(without_value(client->web_login("ana", "clave")), c.expected);
        // Clearing the failure flags lets stored_refresh_token read what the keyring really holds.
        credentials->failing = credentials->failing_writes = credentials->late_writes = false;
        // Zero shows that, by the time web_login returned, every read the store was set to leave
        // unanswered had been used up.
        EXPECT_EQ(credentials->unanswered_reads, 0);
        EXPECT_EQ(stored_refresh_token(), std::nullopt);
        // Neither the issued user nor another id has a session, so the access token was dropped as
        // well.
        for (const std::int64_t acting : {ANA, std::int64_t{1}}) {
            expect_error(without_value(client->list_web_users(acting)), AppError::not_authenticated());
        }
        // Only now does the sign-out lane send the refused session's refresh token. The two
        // requests are the sign-in and that logout; the users requests never went out.
        sign_out_lane->run_all();
        const auto received = server.requests();
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[1].path, "/api/pos/auth/logout");
        EXPECT_EQ(received[1].body, R"({"refreshToken":"ref-1"})");
        server.forget_requests();
    }
}

// A session is tied to the user id it was issued to. Acting as any other id fails locally, with
// nothing sent. Acting as the issued id still sends the original access token.
TEST_F(WebApiClientTest, TheSessionServesOnlyTheWebUserItWasIssuedTo) {
    auto client = signed_in_client();
    server.reply("GET", "/api/pos/users", {200, "[]"});
    // Someone else signed in here since, without the web API.
    expect_error(without_value(client->list_web_users(1)), AppError::not_authenticated());
    expect_error(client->reset_web_user_password(1, 3, "nueva"), AppError::not_authenticated());
    EXPECT_TRUE(server.requests().empty());

    ASSERT_TRUE(client->list_web_users(ANA));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer acc-1");
}

TEST_F(WebApiClientTest, ASessionThatEndsWhileItIsRefreshedStaysEnded) {
    auto client = signed_in_client();
    server.reply("GET", "/api/pos/users", {401, ""});
    server.reply("POST", "/api/pos/auth/logout", {200, ""});
    // The handler signs out while the refresh is still being answered, then returns fresh tokens.
    // The client must not take them up: the request fails, nothing is stored, and later requests
    // are not sent.
    server.on("POST", "/api/pos/auth/refresh", [&](const ReceivedRequest&) {
        EXPECT_TRUE(client->web_logout());  // while the web API is still working on the refresh
        return FakeReply{200, login_reply_json(ADMIN, "acc-2", "ref-2")};
    });
    expect_error(without_value(client->list_web_users(ANA)), AppError::not_authenticated());
    EXPECT_EQ(stored_refresh_token(), std::nullopt);

    server.reply("GET", "/api/pos/users", {200, "[]"});
    server.forget_requests();
    expect_error(without_value(client->list_web_users(ANA)), AppError::not_authenticated());
    EXPECT_TRUE(server.requests().empty());
    // Both the refresh token the sign-out found and the one the refresh brought go back to the web API.
    sign_out_lane->run_all();
    std::vector<std::string> returned;
    for (const auto& request : server.requests()) returned.push_back(request.body);
    // The order follows when each return was queued: the sign-out's inside the handler, and the
    // refresh's only after its reply came back.
    EXPECT_EQ(returned,
              (std::vector<std::string>{R"({"refreshToken":"ref-1"})", R"({"refreshToken":"ref-2"})"}));
}

// She signs out and another web user signs in while her late refresh is on its way; the web API refuses it,
// since the sign-out returned the token it spent.
TEST_F(WebApiClientTest, ARefusedLateRefreshLeavesTheNextWebUsersSessionWhole) {
    // The refresh handler for ANA's token signs her out and signs BEA in, then refuses the refresh
    // with 401. That late 401 must fail only ANA's request, not clear BEA's new session or her
    // stored "ref-b". BEA is the id the second session is issued to.
    constexpr std::int64_t BEA = 8;
    const std::string bea = remote_user_json(BEA, "bea", "admin");
    auto client = signed_in_client();
    server.reply("POST", "/api/pos/auth/logout", {200, ""});
    // Only acc-b2 is accepted, so BEA's first listing with acc-b is refused and makes the client
    // refresh with ref-b.
    server.on("GET", "/api/pos/users", [](const ReceivedRequest& request) {
        return FakeReply{request.header("Authorization") == "Bearer acc-b2" ? 200 : 401, "[]"};
    });
    // Only a body holding "ref-b" gets new tokens; the first refresh, carrying ref-1, stages the
    // sign-out and the second sign-in.
    server.on("POST", "/api/pos/auth/refresh", [&](const ReceivedRequest& request) {
        if (request.body.find("\"ref-b\"") != std::string::npos) {
            return FakeReply{200, login_reply_json(bea, "acc-b2", "ref-b2")};
        }
        EXPECT_TRUE(client->web_logout());
        server.reply("POST", "/api/pos/auth", {200, login_reply_json(bea, "acc-b", "ref-b")});
        EXPECT_TRUE(client->web_login("bea", "clave"));
        return FakeReply{401, ""};
    });

    expect_error(without_value(client->list_web_users(ANA)), AppError::not_authenticated());
    EXPECT_EQ(stored_refresh_token(), "ref-b");

    // Her access token expires: her refresh token is still there to renew it.
    const auto listed = client->list_web_users(BEA);
    ASSERT_TRUE(listed) << listed.error().debug_string();
    // The refresh with ref-b brought ref-b2, which replaced it in the keyring.
    EXPECT_EQ(stored_refresh_token(), "ref-b2");
    // The session now belongs to BEA, so acting as ANA is refused locally.
    expect_error(without_value(client->list_web_users(ANA)), AppError::not_authenticated());

    server.forget_requests();
    sign_out_lane->run_all();  // the first sign-out's return
    ASSERT_TRUE(client->web_logout());
    sign_out_lane->run_all();
    std::vector<std::string> returned;
    for (const auto& request : server.requests()) returned.push_back(request.path + " " + request.body);
    // Exactly two returns: ref-1 from the first sign-out and ref-b2 from the last. The refresh
    // tokens ref-b and ref-2 were spent by refreshes.
    EXPECT_EQ(returned, (std::vector<std::string>{R"(/api/pos/auth/logout {"refreshToken":"ref-1"})",
                                                  R"(/api/pos/auth/logout {"refreshToken":"ref-b2"})"}));
}

// A token left in the keyring by a session that no longer exists here (the program killed while a web user
// was signed in) goes back to the web API when a sign-in stores its own in its place; a sign-in that fails
// leaves it where it was.
TEST_F(WebApiClientTest, ASignInReturnsARefreshTokenNoSessionOwns) {
    ASSERT_TRUE(credentials->write_secret("pos-api-refresh", "from-an-earlier-run"));
    server.reply("POST", "/api/pos/auth/logout", {200, ""});
    // The role "owner" is refused after the web API has opened a session, so this sign-in fails
    // and only its own token is returned.
    server.reply("POST", "/api/pos/auth",
                 {200, login_reply_json(remote_user_json(ANA, "ana", "owner"), "acc-0", "ref-0")});
    auto client = client_for(server.base_url());
    ASSERT_FALSE(client->web_login("ana", "clave"));
    // The refused sign-in never wrote its token, so the leftover one stays.
    EXPECT_EQ(stored_refresh_token(), "from-an-earlier-run");
    sign_out_lane->run_all();  // the refused sign-in's own session goes back
    server.forget_requests();

    // A sign-in that succeeds writes ref-1 over the leftover and queues the leftover for return on
    // the sign-out lane.
    server.reply("POST", "/api/pos/auth", {200, login_reply_json(ADMIN, "acc-1", "ref-1")});
    ASSERT_TRUE(client->web_login("ana", "clave"));
    EXPECT_EQ(stored_refresh_token(), "ref-1");
    server.forget_requests();
    sign_out_lane->run_all();
    const auto received = server.requests();
    // Only the leftover goes back; ref-1 stays as the live session's token.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, "/api/pos/auth/logout");
    EXPECT_EQ(received[0].body, R"({"refreshToken":"from-an-earlier-run"})");
}

// Status mapping for users requests: 403 becomes forbidden, 409 the conflict message, and anything
// else the generic refusal. The server's own error text is never shown. None of these refusals
// touches the stored refresh token, since only a 401 leads to a refresh.
TEST_F(WebApiClientTest, RefusedUsersRequestsMapToFixedErrors) {
    struct Case {
        std::string_view name;
        int status;
        AppError expected;
    };
    const Case cases[] = {
        {"forbidden", 403, AppError::forbidden()},
        {"not found", 404, AppError::validation(std::string(REFUSED))},
        {"conflict", 409, AppError::validation(std::string(CONFLICT))},
        {"unprocessable", 422, AppError::validation(std::string(REFUSED))},
        {"server error", 500, AppError::validation(std::string(REFUSED))},
        {"redirect, not followed", 301, AppError::validation(std::string(REFUSED))},
    };
    auto client = signed_in_client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("PATCH", "/api/pos/users", {c.status, R"({"error":"texto del servidor"})"});
        expect_error(client->reset_web_user_password(ANA, 3, "nueva"), c.expected);
        EXPECT_EQ(stored_refresh_token(), "ref-1");
    }
}

TEST_F(WebApiClientTest, AnExpiredAccessTokenIsRefreshedOnceAndTheSameRequestSentAgain) {
    auto client = signed_in_client();
    // The handler refuses everything but acc-2, so the first POST meets a 401 and the resend
    // succeeds.
    server.on("POST", "/api/pos/users", [](const ReceivedRequest& request) {
        if (request.header("Authorization") == "Bearer acc-2")
            return FakeReply{201, remote_user_json(30, "luz", "cashier")};
        return FakeReply{401, ""};
    });
    server.reply("POST", "/api/pos/auth/refresh", {200, login_reply_json(ADMIN, "acc-2", "ref-2")});

    const auto created = client->create_web_user(ANA, NewWebUser{"luz", "Luz", "secreta", Role::Cashier});
    ASSERT_TRUE(created) << created.error().debug_string();
    EXPECT_EQ(created->id, 30);
    EXPECT_EQ(stored_refresh_token(), "ref-2");

    const auto received = server.requests();
    // Three requests: the original with acc-1, one refresh, and the same body again with acc-2.
    ASSERT_EQ(received.size(), 3u);
    const std::string body =
        R"({"displayName":"Luz","password":"secreta","role":"cashier","username":"luz"})";
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body, body);
    EXPECT_EQ(received[0].header("Authorization"), "Bearer acc-1");
    EXPECT_EQ(received[1].path, "/api/pos/auth/refresh");
    // The refresh body carries the stored refresh token and the device id, and the request carries
    // no Authorization header.
    EXPECT_EQ(received[1].body, R"({"refreshToken":"ref-1","deviceId":"term-1"})");
    EXPECT_EQ(received[1].header_names(), (std::vector<std::string>{"Accept", "Content-Type"}));
    EXPECT_EQ(received[2].method, "POST");
    EXPECT_EQ(received[2].body, body);
    EXPECT_EQ(received[2].header("Authorization"), "Bearer acc-2");
}

TEST_F(WebApiClientTest, WhatARefreshThatFailsLeavesBehind) {
    struct Case {
        std::string_view name;
        bool refresh_token_stored;
        FakeReply refresh;
        bool store_fails_on_save;
        AppError expected;
        std::optional<std::string> refresh_token_after;
        std::size_t requests;
    };
    const std::string fresh_tokens = login_reply_json(ADMIN, "acc-2", "ref-2");
    // A 401 to the refresh, or a second 401 after a successful refresh, drops the stored token.
    // Other failures keep ref-1 for a later try. Request counts: no stored token gives 1, the GET
    // alone. The 401-again case gives 3: GET, refresh, then the GET resent once with no second
    // refresh. In the "{" case the body ends after byte 1, so end of input is met at byte 2.
    const Case cases[] = {
        {"no refresh token stored", false, {}, false, AppError::not_authenticated(), std::nullopt, 1},
        {"refresh refused with 401", true, {401, ""}, false, AppError::not_authenticated(), std::nullopt, 2},
        {"refresh refused otherwise",
         true,
         {500, ""},
         false,
         AppError::validation(std::string(REFUSED)),
         "ref-1",
         2},
        {"refresh reply unreadable",
         true,
         {200, "{"},
         false,
         AppError::internal(std::string(BAD_REPLY) + "unexpected end of input at byte 2"),
         "ref-1",
         2},
        {"refresh reply with a NUL in the new refresh token",
         true,
         {200, R"({"user":)" + ADMIN + R"(,"accessToken":"acc-2","refreshToken":"ref-2\u0000tail"})"},
         false,
         AppError::internal(std::string(BAD_REPLY) +
                            "invalid value: a string holding U+0000 at `refreshToken`"),
         "ref-1",
         2},
        {"401 again after the refresh",
         true,
         {200, fresh_tokens},
         false,
         AppError::not_authenticated(),
         std::nullopt,
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case signs in anew, so each starts with ref-1 stored and acc-1 in use.
        auto client = signed_in_client();
        // With no refresh token in the keyring, the 401 ends the request without a refresh call.
        if (!c.refresh_token_stored) {
            ASSERT_TRUE(credentials->delete_secret("pos-api-refresh"));
        }
        server.reply("GET", "/api/pos/users", {401, ""});
        server.reply("POST", "/api/pos/auth/refresh", c.refresh);
        const auto answer = client->list_web_users(ANA);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.expected) << answer.error().debug_string();
        EXPECT_EQ(stored_refresh_token(), c.refresh_token_after);
        EXPECT_EQ(server.requests().size(), c.requests);
    }
}

// The refresh succeeds but writing ref-2 to the keyring fails. The request fails as Internal after
// two requests, the PATCH and the refresh, without the resend. Yet acc-2 is kept, so the next
// PATCH goes out once with acc-2 and needs no refresh.
TEST_F(WebApiClientTest, ANewRefreshTokenThatCannotBeStoredFailsTheRequestButKeepsTheNewAccessToken) {
    auto client = signed_in_client();
    server.on("PATCH", "/api/pos/users", [](const ReceivedRequest& request) {
        return FakeReply{request.header("Authorization") == "Bearer acc-2" ? 200 : 401, ""};
    });
    server.reply("POST", "/api/pos/auth/refresh", {200, login_reply_json(ADMIN, "acc-2", "ref-2")});
    credentials->failing_writes = true;
    const auto answer = client->update_web_user(ANA, 4, "Otro", Role::Admin);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), AppError::Kind::Internal);
    EXPECT_EQ(server.requests().size(), 2u);

    credentials->failing_writes = false;
    server.forget_requests();
    ASSERT_TRUE(client->update_web_user(ANA, 4, "Otro", Role::Admin));
    EXPECT_EQ(server.requests().size(), 1u);
}

// A refresh token left from an earlier run does not make a session. With no access token, nothing
// is sent and no refresh is tried.
TEST_F(WebApiClientTest, NothingIsSentWithoutAnAccessTokenOrWithAnotherMethod) {
    ASSERT_TRUE(credentials->write_secret("pos-api-refresh", "from-an-earlier-run"));
    auto fresh = client_for(server.base_url());
    expect_error(without_value(fresh->list_web_users(ANA)), AppError::not_authenticated());
    EXPECT_TRUE(server.requests().empty());

    auto client = signed_in_client();
    // Method names are matched exactly: "get" and "Patch" are refused like PUT, DELETE and the
    // empty name, and all before any request goes out.
    for (const std::string_view method : {"get", "PUT", "DELETE", "Patch", ""}) {
        SCOPED_TRACE(method);
        const auto answer = client->authorized_users_request(ANA, method, std::nullopt);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), AppError::internal("Método HTTP no soportado."));
    }
    EXPECT_TRUE(server.requests().empty());
}

// A 300 ms total timeout. A closed port fails at connect, and a listening peer that never answers
// runs into the timeout. Both map to the same Internal error prefix.
TEST_F(WebApiClientTest, AnUnreachableOrSilentWebApiEndsTheRequestWithinItsLimits) {
    SilentPeer closed(SilentPeer::Kind::Closed);
    SilentPeer silent(SilentPeer::Kind::Listening);
    HttpLimits quick = test_limits();
    quick.total_timeout = 300ms;
    for (const auto& [name, url] : {std::pair{"nothing listens", closed.base_url()},
                                    std::pair{"accepts, never answers", silent.base_url()}}) {
        SCOPED_TRACE(name);
        auto client = client_for(url, quick);
        const auto answer = client->web_login("ana", "clave");
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind(), AppError::Kind::Internal);
        EXPECT_TRUE(answer.error().text().starts_with("No se pudo contactar la API de la web: "))
            << answer.error().text();
    }
}

TEST_F(WebApiClientTest, TwoRequestsThatMeetA401TogetherRefreshOnce) {
    auto client = signed_in_client();
    std::mutex mutex;
    std::condition_variable both_arrived;
    int refused = 0;
    // Each request carrying the expired token is held until both have arrived, waiting up to 5 s.
    // So both meet their 401 together, and the client must refresh once and resend both with
    // acc-2.
    server.on("GET", "/api/pos/users", [&](const ReceivedRequest& request) {
        if (request.header("Authorization") == "Bearer acc-2") return FakeReply{200, "[" + ADMIN + "]"};
        // Both requests are refused only once both have been sent with the expired token.
        std::unique_lock lock(mutex);
        ++refused;
        both_arrived.notify_all();
        both_arrived.wait_for(lock, 5s, [&] { return refused >= 2; });
        return FakeReply{401, ""};
    });
    server.reply("POST", "/api/pos/auth/refresh", {200, login_reply_json(ADMIN, "acc-2", "ref-2")});

    auto first = std::async(std::launch::async, [&] { return client->list_web_users(ANA); });
    auto second = std::async(std::launch::async, [&] { return client->list_web_users(ANA); });
    const auto first_answer = first.get();
    const auto second_answer = second.get();
    ASSERT_TRUE(first_answer) << first_answer.error().debug_string();
    ASSERT_TRUE(second_answer) << second_answer.error().debug_string();
    // Two refusals show both first requests reached the server with acc-1 before either refresh
    // could help.
    EXPECT_EQ(refused, 2);
    int refreshes = 0;
    for (const auto& request : server.requests())
        refreshes += request.path == "/api/pos/auth/refresh" ? 1 : 0;
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(stored_refresh_token(), "ref-2");
}

TEST_F(WebApiClientTest, SignOutDropsBothTokensAtOnceAndReturnsTheRefreshTokenAfterwards) {
    struct Case {
        std::string_view name;
        bool signed_in;  // false: a restarted program with the refresh token of an earlier run
        std::optional<FakeReply> logout;  // none: no refresh token stored at all
        bool delete_fails;
        std::optional<AppError> expected;  // none: success
        std::optional<std::string> refresh_token_after;
    };
    // For each case: whether a session exists, what the logout call gets, and whether the keyring
    // delete fails. With logout empty, the token is deleted beforehand and nothing is queued.
    // Every listed reply, even 401, 500 or a non-JSON body, leaves web_logout successful, because
    // the web API is only heard from later. A failing delete also succeeds but leaves ref-1 in the
    // keyring, while ref-1 is still sent back.
    const Case cases[] = {
        {"nothing stored", true, std::nullopt, false, std::nullopt, std::nullopt},
        {"accepted", true, FakeReply{200, "not even json"}, false, std::nullopt, std::nullopt},
        {"after a restart", false, FakeReply{204, ""}, false, std::nullopt, std::nullopt},
        {"refused with 401", true, FakeReply{401, ""}, false, std::nullopt, std::nullopt},
        {"refused otherwise", true, FakeReply{500, ""}, false, std::nullopt, std::nullopt},
        // The keyring's failure comes after the sign-out has answered, and changes nothing in it.
        {"token cannot be deleted", true, FakeReply{200, ""}, true, std::nullopt, "ref-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a session the client is built fresh and ref-1 is written as a leftover, as after
        // a restart.
        auto client = c.signed_in ? signed_in_client() : client_for(server.base_url());
        if (!c.signed_in) {
            ASSERT_TRUE(credentials->write_secret("pos-api-refresh", "ref-1"));
        }
        if (!c.logout) {
            ASSERT_TRUE(credentials->delete_secret("pos-api-refresh"));
        }
        if (c.logout) server.reply("POST", "/api/pos/auth/logout", *c.logout);
        server.forget_requests();
        // Only the delete during web_logout fails; the flag is cleared straight after, so the read
        // below sees the real state.
        credentials->failing_deletes = c.delete_fails;
        const auto answer = client->web_logout();
        credentials->failing_deletes = false;
        if (c.expected) {
            expect_error(answer, *c.expected);
        } else {
            EXPECT_TRUE(answer) << answer.error().debug_string();
        }
        EXPECT_EQ(stored_refresh_token(), c.refresh_token_after);
        // The access token is gone before the web API hears of it: a users request is not even sent.
        expect_error(client->set_web_user_active(ANA, 1, false), AppError::not_authenticated());
        EXPECT_TRUE(server.requests().empty());

        // The web API is told on the sign-out lane, with nobody waiting.
        EXPECT_EQ(sign_out_lane->waiting(), c.logout ? 1u : 0u);
        sign_out_lane->run_all();
        const auto received = server.requests();
        if (c.logout) {
            ASSERT_EQ(received.size(), 1u);
            EXPECT_EQ(received[0].body, R"({"refreshToken":"ref-1"})");
            // The logout request sends no Authorization header, only the refresh token in its
            // body.
            EXPECT_EQ(received[0].header_names(), (std::vector<std::string>{"Accept", "Content-Type"}));
        } else {
            EXPECT_TRUE(received.empty());
        }
        server.forget_requests();
    }
}

// The logout of ref-1 is still queued when a new sign-in stores ref-2. Running it afterwards must
// neither remove ref-2 nor end the new session.
TEST_F(WebApiClientTest, ASignOutBehindAnotherSignInNeverDropsTheNewSession) {
    auto client = signed_in_client();
    server.reply("POST", "/api/pos/auth/logout", {200, ""});
    ASSERT_TRUE(client->web_logout());
    // Someone else signs in through the web API before the web API has heard of the sign-out.
    server.reply("POST", "/api/pos/auth", {200, login_reply_json(ADMIN, "acc-2", "ref-2")});
    ASSERT_TRUE(client->web_login("ana", "clave"));
    sign_out_lane->run_all();
    EXPECT_EQ(stored_refresh_token(), "ref-2");
    server.reply("GET", "/api/pos/users", {200, "[]"});
    EXPECT_TRUE(client->list_web_users(ANA));
}

// The keyring is stopped: its lane holds what it is given, as one worker stuck on a hung keyring would.
TEST_F(WebApiClientTest, OnAStoppedKeyringASignOutAnswersAtOnceAndASignInAfterItKeepsItsToken) {
    // Replaced before the client is built, so the client gets this lane, which holds its tasks
    // until run_all.
    keyring_lane = std::make_shared<FakeTaskLane>();
    auto client = signed_in_in_background();
    ASSERT_TRUE(client);
    server.reply("POST", "/api/pos/auth/logout", {200, ""});
    // web_logout returns even though its keyring steps are only queued, and the access token is
    // gone at once.
    ASSERT_TRUE(client->web_logout());
    expect_error(client->set_web_user_active(ANA, 1, false), AppError::not_authenticated());

    server.reply("POST", "/api/pos/auth", {200, login_reply_json(ADMIN, "acc-2", "ref-2")});
    auto signed_in = std::async(std::launch::async, [&] { return client->web_login("ana", "clave"); });
    ASSERT_TRUE(wait_until_waiting(*keyring_lane, 2));  // the sign-out's steps, then the new token
    keyring_lane->run_all();
    ASSERT_TRUE(signed_in.get());
    EXPECT_EQ(stored_refresh_token(), "ref-2");
    sign_out_lane->run_all();
    const auto received = server.requests();
    ASSERT_FALSE(received.empty());
    // The last request sent is the return of ref-1 from the sign-out.
    EXPECT_EQ(received.back().body, R"({"refreshToken":"ref-1"})");
}

TEST_F(WebApiClientTest, ATokenTheKeyringDoesNotTakeWithinItsLimitFailsTheSignInAndIsNeverStoredLate) {
    // Nothing ever runs this lane while web_login waits, so the keyring write cannot finish within
    // the limit.
    keyring_lane = std::make_shared<FakeTaskLane>();
    server.reply("POST", "/api/pos/auth", {200, login_reply_json(ADMIN, "acc-1", "ref-1")});
    auto client = client_for(server.base_url());
    const auto started = std::chrono::steady_clock::now();
    const auto answer = client->web_login("ana", "clave");
    const auto took = std::chrono::steady_clock::now() - started;
    expect_error(without_value(answer), AppError::validation(std::string(KEYRING_REFUSED)));
    // The sign-in waits the full CREDENTIAL_STORE_CALL_LIMIT, with 5 s of slack above it for
    // scheduling.
    EXPECT_GE(took, CREDENTIAL_STORE_CALL_LIMIT);
    EXPECT_LT(took, CREDENTIAL_STORE_CALL_LIMIT + 5s);

    // Running the held write afterwards must not store ref-1, and no session is left.
    keyring_lane->run_all();
    EXPECT_EQ(stored_refresh_token(), std::nullopt);
    expect_error(without_value(client->list_web_users(ANA)), AppError::not_authenticated());
}

// With default limits, web_logout must return within 2 s and drop the stored token. Its logout
// request to the silent peer then runs on the lane and is cut near WEB_SIGN_OUT_LIMIT rather than
// the longer default.
TEST_F(WebApiClientTest, SignOutOfASilentWebApiAnswersAtOnceAndItsRequestEndsWithinFiveSeconds) {
    SilentPeer silent(SilentPeer::Kind::Listening);
    auto client = client_for(silent.base_url(), HttpLimits{});  // 30 s for the other requests
    ASSERT_TRUE(credentials->write_secret("pos-api-refresh", "ref-1"));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->web_logout());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(stored_refresh_token(), std::nullopt);

    const auto sending = std::chrono::steady_clock::now();
    sign_out_lane->run_all();
    const auto took = std::chrono::steady_clock::now() - sending;
    EXPECT_GE(took, WEB_SIGN_OUT_LIMIT - 500ms);
    EXPECT_LT(took, WEB_SIGN_OUT_LIMIT + 10s);
}

// Bodies are compared byte for byte, so keys must come out in ascending order and texts unchanged:
// spaces, case, an empty password, a quote and non-ASCII letters. PATCH replies are not read as
// JSON, so the HTML reply still counts as success.
TEST_F(WebApiClientTest, EachUsersOperationSendsItsBodyWithKeysInAscendingOrder) {
    auto client = signed_in_client();
    server.reply("PATCH", "/api/pos/users", {200, "<html>not json</html>"});
    server.reply("POST", "/api/pos/users", {201, remote_user_json(31, " Luz ", "cashier")});
    struct Case {
        std::string_view name;
        std::function<Result<void>()> call;
        std::string method;
        std::string body;
    };
    const Case cases[] = {
        {"create, texts as typed",
         [&] {
             return without_value(client->create_web_user(ANA, {" Luz ", "LUZ m.", "", Role::Admin}));
         },
         "POST", R"({"displayName":"LUZ m.","password":"","role":"admin","username":" Luz "})"},
        {"deactivate", [&] { return client->set_web_user_active(ANA, 7, false); }, "PATCH",
         R"({"action":"active","active":false,"id":7})"},
        {"activate a negative id", [&] { return client->set_web_user_active(ANA, -7, true); }, "PATCH",
         R"({"action":"active","active":true,"id":-7})"},
        {"update", [&] { return client->update_web_user(ANA, 9, "Ñandú \"jefe\"", Role::Cashier); }, "PATCH",
         R"({"displayName":"Ñandú \"jefe\"","id":9,"role":"cashier"})"},
        {"reset password", [&] { return client->reset_web_user_password(ANA, 9, "n ueva"); }, "PATCH",
         R"({"action":"password","id":9,"password":"n ueva"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.forget_requests();
        const auto answer = c.call();
        EXPECT_TRUE(answer) << answer.error().debug_string();
        const auto received = server.requests();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].method, c.method);
        EXPECT_EQ(received[0].path, "/api/pos/users");
        // Every users operation goes to the same path and is told apart only by method and body
        // fields such as "action".
        EXPECT_EQ(received[0].body, c.body);
        EXPECT_EQ(received[0].header_names(),
                  (std::vector<std::string>{"Accept", "Authorization", "Content-Type"}));
    }
}

// Replies are taken only when whole: one bad element fails the entire list. Here JSON faults carry
// no BAD_REPLY prefix, unlike sign-in and refresh replies. Example: in "[] x", the x is byte 4,
// counting from 1, so the fault is reported at byte 4.
TEST_F(WebApiClientTest, ListAndCreateRepliesAreReadWholeOrNotAtAll) {
    auto client = signed_in_client();
    struct Case {
        std::string_view name;
        std::string body;
        std::optional<AppError> fault;  // none: read
        std::size_t users;
    };
    const Case cases[] = {
        {"empty list", " [ ] ", std::nullopt, 0},
        {"every kind of user, extra keys ignored",
         "[" + remote_user_json(1, "jefa", "super_admin") + "," + remote_user_json(2, "ana", "admin") +
             R"(,{"id":3,)"
             R"("username":"Luz","displayName":"","role":"cashier","businessId":"","active":false}])",
         std::nullopt, 3},
        {"text after the list", "[] x",
         AppError::internal("Failed to read JSON: trailing characters at byte 4"), 0},
        {"one role in upper case",
         "[" + remote_user_json(2, "ana", "admin") + "," + remote_user_json(3, "b", "Admin") + "]",
         AppError::validation("La API devolvió un rol inválido."), 0},
        {"one element without businessId",
         "[" + remote_user_json(2, "ana", "admin") +
             R"(,{"id":3,"username":"b","displayName":"B","role":"admin"}])",
         AppError::internal("Failed to read JSON: missing field `businessId`"), 0},
        {"an object", ADMIN,
         AppError::internal("Failed to read JSON: invalid type: object, expected a sequence"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("GET", "/api/pos/users", {200, c.body});
        const auto listed = client->list_web_users(ANA);
        if (c.fault) {
            ASSERT_FALSE(listed);
            EXPECT_EQ(listed.error(), *c.fault);
            continue;
        }
        ASSERT_TRUE(listed) << listed.error().debug_string();
        ASSERT_EQ(listed->size(), c.users);
        // Every user read from the web is active with an empty password hash, a business id and no
        // google_sub. This holds even for the element that sent "active":false.
        for (const User& user : *listed) {
            EXPECT_TRUE(user.active);
            EXPECT_TRUE(user.password_hash.empty());
            EXPECT_TRUE(user.business_id.has_value());
            EXPECT_EQ(user.google_sub, std::nullopt);
        }
    }

    // A 201 whose body is not JSON fails the create with the reader's syntax error.
    server.reply("POST", "/api/pos/users", {201, "<html>creado</html>"});
    const auto created = client->create_web_user(ANA, {"luz", "Luz", "x", Role::Cashier});
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), AppError::internal("Failed to read JSON: syntax error at byte 1"));
}

TEST(WebApiAddressTest, OnlyHttpsOrThisComputerMayCarryPasswordsAndTokens) {
    struct Case {
        std::string_view address;
        bool accepted;
    };
    const Case cases[] = {
        {"https://api.example", true},
        {"https://api.example/tienda///", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.9.9.9/", true},
        {"http://127.1:80", true},
        {"http://localhost:3000", true},
        {"http://LocalHost", true},
        {"http://[::1]:9000", true},
        {"http://api.example", false},
        {"http://192.168.1.10:8080", false},
        {"http://128.0.0.1", false},
        {"http://localhost.api.example", false},
        {"http://127.0.0.1.api.example", false},
        {"ftp://api.example", false},
        {"api.example", false},
        {" https://api.example\t", true},  // the blanks around are no part of the address
        {"https://", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto client = WebApiClient::create(c.address, "term-1", std::make_shared<CurlHttpClient>(),
                                                 std::make_shared<FakeCredentialStore>(),
                                                 WebApiLanes{std::make_shared<FakeTaskLane>(),
                                                             std::make_shared<FakeTaskLane>()});
        // Only create is called, so the lanes and store are never used; any refusal must carry the
        // one fixed address message.
        EXPECT_EQ(client.has_value(), c.accepted);
        if (!client) {
            EXPECT_EQ(client.error(),
                      AppError::validation(
                          "La dirección de la API de la web (POS_API_URL) debe empezar con https:// "
                          "(http:// solo se admite para este mismo equipo)."));
        }
    }
}

}  // namespace
}  // namespace tarvel
