// The Google sign-in against fake Google endpoints on 127.0.0.1 and a scripted browser.
#include "infrastructure/google/google_oauth_client.hpp"

#include <gtest/gtest.h>

#include "domain/log.hpp"
#include "fakes/fake_browser_launcher.hpp"
#include "fakes/fake_token_generator.hpp"
#include "infrastructure/http/curl_http_client.hpp"
#include "support/fake_web_api.hpp"
#include "support/silent_peers.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// The secret holds a '+' so the token request must show it encoded as %2B.
const GoogleCredentials CREDENTIALS{"id-123.apps.googleusercontent.com", "secreto+cliente"};
// The fake token generator's first two tokens: the code verifier, then the state.
const std::string VERIFIER = std::string(63, '0') + "1";
const std::string STATE = std::string(63, '0') + "2";
// base64url(SHA-256(VERIFIER)) without padding, worked out apart from the program.
const std::string CHALLENGE = "w4bY6NBzQvLjnhicjmxXuyBbs3P-TjpvaUBKi7dntBc";
// Used as the fake token reply and as a secret that must never appear in a log line or error text.
const std::string ACCESS_TOKEN = "ya29.token-de-acceso";

// Builds the exact bytes the listener must send to the browser. Content-Length is passed in by
// hand, so it must equal the byte count of the HTML that follows, counting each accented character
// as its UTF-8 bytes, and must change with any change to the message.
std::string page_reply(std::string_view length, std::string_view message) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::string(length) +
           "\r\nConnection: close\r\n\r\n"
           "<!doctype html><html lang=\"es\"><meta charset=\"utf-8\"><title>TARVEL NOVA</title><body style=\""
           "font-family:system-ui,sans-serif;text-align:center;margin-top:20vh;color:#121c3f\"><h2>" +
           std::string(message) +
           "</h2><p>Ya puedes cerrar esta pestaña y volver a TARVEL NOVA.</p></body></html>";
}
const std::string WAITING_PAGE = page_reply("307", "TARVEL NOVA está esperando tu acceso con Google.");
const std::string REFUSED_PAGE = page_reply("295", "No se completó el acceso con Google.");
const std::string IDENTIFIED_PAGE = page_reply("302", "Listo, ya identificamos tu cuenta de Google.");

// A browser-like request ending with the blank line that closes its head; no body follows.
std::string request(std::string_view method, std::string_view target) {
    return std::string(method) + " " + std::string(target) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Navegador/1.0\r\nAccept: text/html\r\n\r\n";
}
std::string get(std::string_view target) {
    return request("GET", target);
}
// The code decodes to "4/0Ab x"; scope is an extra key the client ignores, and {state} marks where
// the sign-in's own state goes.
const std::string CALLBACK = get("/callback?code=4%2F0Ab+x&state={state}&scope=email+openid");

const std::string GOOD_PROFILE =
    R"({"sub":"1098","name":"Ana Pérez","email":"Ana@Correo.com","email_verified":true,"picture":"x"})";

// Log lines are collected through the sink installed in SetUp and removed in TearDown, so later
// tests do not write into this fixture.
class GoogleOAuthClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        set_log_sink([this](std::string_view line) { logged.emplace_back(line); });
    }
    void TearDown() override { set_log_sink({}); }

    // The two replies the client meets after the callback: first the code exchange, then the
    // profile read with the token.
    void serve(testing::FakeReply token, testing::FakeReply profile) {
        google.reply("POST", "/token", std::move(token));
        google.reply("GET", "/v1/userinfo", std::move(profile));
    }
    void serve_good_account() {
        serve({200, R"({"access_token":")" + ACCESS_TOKEN + R"(","expires_in":3599})"}, {200, GOOD_PROFILE});
    }

    // One sign-in with a browser that sends `requests`; the listener must be gone whatever the outcome.
    Result<UserInfo> authorize(std::vector<std::string> requests,
                               std::optional<GoogleCredentials> credentials = CREDENTIALS) {
        // The browser fake is rebuilt per call, so each case starts with its own scripted requests
        // and recorded replies; the two failure settings are applied before the client starts.
        browser = std::make_shared<FakeBrowserLauncher>(std::move(requests));
        if (launch_failure) browser->fail_with(*launch_failure);
        if (cannot_show) browser->cannot_show(*cannot_show);
        GoogleOAuthClient client(std::move(credentials), std::make_shared<FakeTokenGenerator>(), browser,
                                 std::make_shared<CurlHttpClient>(), endpoints, waits);
        auto result = client.authorize();
        // A listener exists only once an address was handed to the browser; its port must then be
        // closed by the time authorize returns, on success and failure alike.
        if (!browser->addresses().empty()) {
            EXPECT_FALSE(browser->redirect_port_listens());
        }
        browser->finish();
        return result;
    }

    // Reads redirect_uri from the query of the address the browser was given; at() throws if it is
    // absent, failing the test.
    std::string redirect_address() const { return browser->query().at("redirect_uri"); }

    // Nothing secret may be written anywhere: not the client secret, the code or the access token.
    void expect_no_secret_in(const std::vector<std::string>& texts) {
        // "4/0Ab" is the start of the code as the client holds it after decoding.
        for (const std::string& text : texts) {
            for (const std::string& secret :
                 {CREDENTIALS.client_secret, std::string("4/0Ab"), ACCESS_TOKEN}) {
                EXPECT_EQ(text.find(secret), std::string::npos) << text;
            }
        }
    }

    testing::FakeWebApi google;
    // Only token and userinfo go to the fake server; the authorization address is handed to the
    // fake browser and never fetched.
    GoogleEndpoints endpoints{.authorization = "https://accounts.google.test/o/oauth2/v2/auth",
                              .token = google.base_url() + "/token",
                              .userinfo = google.base_url() + "/v1/userinfo"};
    // Short poll and read waits keep each scripted request quick; tests that need the deadline
    // reached lower the browser wait instead.
    GoogleWaits waits{.browser = 20s, .poll = 10ms, .read = 500ms, .request = 5s};
    std::optional<std::string> launch_failure;
    std::optional<std::string> cannot_show;  // the opener starts, then says so
    std::shared_ptr<FakeBrowserLauncher> browser;
    std::vector<std::string> logged;
};

TEST_F(GoogleOAuthClientTest, ASignInSendsThePkceRequestExchangesTheCodeAndReadsTheProfile) {
    serve_good_account();
    const auto profile = authorize({CALLBACK});
    ASSERT_TRUE(profile) << profile.error().debug_string();
    // The e-mail keeps its capitals as sent, and the verified flag comes through as true.
    EXPECT_EQ(*profile, (UserInfo{"1098", "Ana@Correo.com", true, "Ana Pérez"}));
    EXPECT_EQ(browser->replies(), std::vector<std::string>{IDENTIFIED_PAGE});

    const std::string redirect = redirect_address();
    ASSERT_TRUE(redirect.starts_with("http://127.0.0.1:") && redirect.ends_with("/callback")) << redirect;
    const std::string port = redirect.substr(17, redirect.size() - 17 - 9);
    // SHA-256 gives 32 bytes, which base64url without padding writes in 43 characters.
    ASSERT_EQ(CHALLENGE.size(), 43u);
    // The browser gets one address with the parameters in this order, the redirect address
    // percent-encoded and the scope's spaces as %20.
    EXPECT_EQ(browser->addresses(),
              std::vector<std::string>{"https://accounts.google.test/o/oauth2/v2/auth"
                                       "?client_id=id-123.apps.googleusercontent.com"
                                       "&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                                       port +
                                       "%2Fcallback"
                                       "&response_type=code&scope=openid%20email%20profile&state=" +
                                       STATE + "&code_challenge=" + CHALLENGE +
                                       "&code_challenge_method=S256&prompt=select_account"});

    const auto sent = google.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // The code arrives decoded ("%2F" a slash, "+" a space) and travels encoded again; fields in order.
    EXPECT_EQ(sent[0].body,
              "code=4%2F0Ab%20x&client_id=id-123.apps.googleusercontent.com"
              "&client_secret=secreto%2Bcliente&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                  port + "%2Fcallback&grant_type=authorization_code&code_verifier=" + VERIFIER);
    EXPECT_EQ(sent[1].method, "GET");
    // The profile is read with the exchanged access token as a bearer.
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + ACCESS_TOKEN);
    // A successful sign-in writes no log line.
    EXPECT_TRUE(logged.empty());
}

// Every request that is not a usable callback gets the waiting page and the listener keeps
// accepting: wrong path or case, a trailing slash, a missing code or state, an encoded key name, a
// code that is not valid text once decoded, garbage, a connection that sends nothing, and a state
// beyond the bytes read.
TEST_F(GoogleOAuthClientTest, EveryOtherRequestGetsTheWaitingPageAndTheWaitGoesOn) {
    serve_good_account();
    const std::vector<std::string> others = {
        get("/favicon.ico"),
        get("/callback"),
        get("/Callback?code=c&state={state}"),
        get("/callback?code=c"),
        get("/callback/?code=c&state={state}"),
        get("/callback?co%64e=c&state={state}"),
        get("/callback?code=%FF&state={state}"),
        "GARBAGE\r\n\r\n",
        "",
        // The state lies beyond the first 4096 bytes, which are all that is read.
        get("/callback?code=c&pad=" + std::string(4100, 'x') + "&state={state}"),
    };
    std::vector<std::string> visits = others;
    // The method is not looked at, a repeated key keeps its last value, extra keys are ignored.
    visits.push_back(request("POST", "/callback?code=primero&state=x&code=final&state={state}&authuser=0"));
    const auto profile = authorize(visits);
    ASSERT_TRUE(profile) << profile.error().debug_string();

    const auto replies = browser->replies();
    // One reply per visit, so none of the other requests ended the wait early.
    ASSERT_EQ(replies.size(), visits.size());
    for (std::size_t i = 0; i < others.size(); ++i) {
        SCOPED_TRACE(others[i].substr(0, 60));
        // A request that was not read whole may be cut off by the peer's reset before its reply arrives.
        if (others[i].size() > 4096 && replies[i].empty()) continue;
        EXPECT_EQ(replies[i], WAITING_PAGE);
    }
    EXPECT_EQ(replies.back(), IDENTIFIED_PAGE);
    const auto sent = google.requests();
    ASSERT_FALSE(sent.empty());
    // The exchange carries "final", the last of the two code values.
    EXPECT_TRUE(sent[0].body.starts_with("code=final&")) << sent[0].body;
}

// An error key ends the sign-in as refused with or without a state; a code with any state but the
// generated one is rejected, even the right state followed by an encoded space, while the browser
// still sees the identified page.
TEST_F(GoogleOAuthClientTest, ARefusalOrAnotherStateEndsTheSignInBeforeGoogleIsAsked) {
    struct Case {
        std::string_view name;
        std::string visit;
        std::string page;
        std::string refusal;
    };
    const Case cases[] = {
        {"refused in the browser", get("/callback?error=access_denied&code=c&state={state}"), REFUSED_PAGE,
         "No se completó el acceso con Google."},
        {"refused with no state", get("/callback?error=access_denied"), REFUSED_PAGE,
         "No se completó el acceso con Google."},
        {"another state", get("/callback?code=c&state=" + std::string(64, 'f')), IDENTIFIED_PAGE,
         "La respuesta de Google no es válida. Inténtalo de nuevo."},
        {"the state with a blank after it", get("/callback?code=c&state=" + STATE.substr(0, 63) + "2%20"),
         IDENTIFIED_PAGE, "La respuesta de Google no es válida. Inténtalo de nuevo."},
    };
    serve_good_account();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(authorize({get("/favicon.ico"), c.visit}),
                  Result<UserInfo>(std::unexpected(AppError::validation(c.refusal))));
        EXPECT_EQ(browser->replies(), (std::vector<std::string>{WAITING_PAGE, c.page}));
    }
    // No case may reach the token endpoint.
    EXPECT_TRUE(google.requests().empty());
}

// Each case changes only the token or the profile reply. An HTTP error status becomes the network
// message plus one log line naming the step and status; a reply that does not parse becomes an
// internal error naming the field, with no log line; an absent, null or empty e-mail gets its own
// message.
TEST_F(GoogleOAuthClientTest, EachFailureOfTheExchangeHasItsKindAndTextAndKeepsTheSecretsOut) {
    const AppError network = AppError::validation(
        "No se pudo hablar con Google. Revisa tu conexión a internet e inténtalo de nuevo.");
    const AppError no_email = AppError::validation("Google no entregó un correo para esta cuenta.");
    const std::string good_token = R"({"access_token":")" + ACCESS_TOKEN + R"("})";
    struct Case {
        std::string_view name;
        testing::FakeReply token;
        testing::FakeReply profile;
        Result<UserInfo> expected;
        std::string log_line;  // the one standard-error line, or none
    };
    const Case cases[] = {
        {"token refused",
         {400, R"({"error":"invalid_grant"})"},
         {200, GOOD_PROFILE},
         std::unexpected(network),
         "google: canjear el código: HTTP status 400"},
        {"token reply without the token",
         {200, R"({"token_type":"Bearer"})"},
         {200, GOOD_PROFILE},
         std::unexpected(AppError::internal("google: respuesta del token: missing field `access_token`")),
         ""},
        {"token of another type",
         {200, R"({"access_token":7})"},
         {200, GOOD_PROFILE},
         std::unexpected(AppError::internal(
             "google: respuesta del token: invalid type: integer, expected a string at `access_token`")),
         ""},
        {"token reply not JSON",
         {200, "<html>" + ACCESS_TOKEN},
         {200, GOOD_PROFILE},
         std::unexpected(AppError::internal("google: respuesta del token: syntax error at byte 1")),
         ""},
        {"profile refused",
         {200, good_token},
         {401, "{}"},
         std::unexpected(network),
         "google: leer el perfil: HTTP status 401"},
        {"profile without a subject",
         {200, good_token},
         {200, R"({"email":"a@b.co","email_verified":true})"},
         std::unexpected(AppError::internal("google: respuesta del perfil: missing field `sub`")),
         ""},
        {"verification null",
         {200, good_token},
         {200, R"({"sub":"s","email":"a@b.co","email_verified":null})"},
         std::unexpected(AppError::internal(
             "google: respuesta del perfil: invalid type: null, expected a boolean at `email_verified`")),
         ""},
        {"profile without an e-mail",
         {200, good_token},
         {200, R"({"sub":"s","email_verified":true})"},
         std::unexpected(no_email),
         ""},
        {"e-mail null",
         {200, good_token},
         {200, R"({"sub":"s","email":null})"},
         std::unexpected(no_email),
         ""},
        {"e-mail empty",
         {200, good_token},
         {200, R"({"sub":"s","email":"","name":"Ana"})"},
         std::unexpected(no_email),
         ""},
        {"only a subject and an e-mail",
         {200, good_token},
         {200, R"({"sub":"s","email":"a@b.co","name":null})"},
         UserInfo{"s", "a@b.co", false, ""},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so each compares only its own log lines.
        logged.clear();
        serve(c.token, c.profile);
        const auto answer = authorize({CALLBACK});
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(logged,
                  c.log_line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log_line});
        expect_no_secret_in(logged);
        // The error text too must hold no secret; the not-JSON case puts the access token in the
        // reply body to test this.
        if (!answer) expect_no_secret_in({answer.error().text()});
    }
}

// A refused connection at the token endpoint is reported like an HTTP error status; the detail
// after the log prefix comes from the HTTP client, so only the prefix is fixed.
TEST_F(GoogleOAuthClientTest, AnUnreachableGoogleIsANetworkFailureWithItsLine) {
    const testing::SilentPeer closed(testing::SilentPeer::Kind::Closed);
    endpoints.token = closed.base_url() + "/token";
    EXPECT_EQ(authorize({CALLBACK}),
              Result<UserInfo>(std::unexpected(AppError::validation(
                  "No se pudo hablar con Google. Revisa tu conexión a internet e inténtalo de nuevo."))));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("google: canjear el código: ")) << logged[0];
    expect_no_secret_in(logged);
}

TEST_F(GoogleOAuthClientTest, TheWaitEndsAtTheDeadlineWhileOnlyOtherRequestsCame) {
    // Lowered from 20 s so the deadline arrives while the test runs.
    waits.browser = 300ms;
    EXPECT_EQ(authorize({get("/favicon.ico"), get("/")}),
              Result<UserInfo>(std::unexpected(
                  AppError::validation("Se agotó el tiempo de espera de Google. Inténtalo de nuevo."))));
    // Both non-callback visits were answered before time ran out.
    EXPECT_EQ(browser->replies(), (std::vector<std::string>{WAITING_PAGE, WAITING_PAGE}));
    EXPECT_TRUE(google.requests().empty());
}

// With no credentials the client fails before the browser is given any address.
TEST_F(GoogleOAuthClientTest, WithoutCredentialsNothingIsAsked) {
    EXPECT_EQ(authorize({CALLBACK}, std::nullopt),
              Result<UserInfo>(std::unexpected(
                  AppError::validation("El acceso con Google no está configurado en este equipo."))));
    EXPECT_TRUE(browser->addresses().empty());
}

// No opener at all, or one that says it has no browser behind it: the person is told at once, without
// waiting for a browser that will never come back, and the log names the cause but never the address.
TEST_F(GoogleOAuthClientTest, ABrowserThatCannotBeOpenedIsToldAtOnce) {
    serve_good_account();
    // A long wait makes the half-wait bound below a real check that the failure came at once.
    waits.browser = 60s;
    struct Case {
        std::string_view name;
        std::optional<std::string> launch_failure;
        std::optional<std::string> cannot_show;
    };
    const Case cases[] = {
        {"no opener", "no hay ningún programa para abrir direcciones", std::nullopt},
        {"the opener ends in failure", std::nullopt, "no hay ningún navegador en este equipo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        launch_failure = c.launch_failure;
        cannot_show = c.cannot_show;
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(authorize({CALLBACK}),
                  Result<UserInfo>(std::unexpected(AppError::validation(std::string(BROWSER_NOT_OPENED)))));
        EXPECT_LT(std::chrono::steady_clock::now() - began, waits.browser / 2);
        EXPECT_TRUE(google.requests().empty());
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0],
                  "google: abrir el navegador: " + c.launch_failure.value_or(c.cannot_show.value_or("")));
    }
}

}  // namespace
}  // namespace tarvel
