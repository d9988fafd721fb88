/*
 * Runs one Google sign-in from start to finish within a single call of authorize. It opens a
 * loopback listener to learn a port for the redirect address, draws a code verifier and a state,
 * and opens the browser at the authorization address. wait_for_browser then polls the listener
 * until the redirect arrives, the launch reports a failure, or the time runs out. Only when the
 * returned state equals the one sent is the code exchanged, together with the verifier, for an
 * access token, which then reads the profile. Both requests go through ask_google, which sorts
 * failures into local and network ones.
 */
#include "infrastructure/google/google_oauth_client.hpp"

#include "domain/log.hpp"
#include "infrastructure/google/browser_reply.hpp"
#include "infrastructure/google/callback_request.hpp"
#include "infrastructure/google/google_replies.hpp"
#include "infrastructure/google/loopback_listener.hpp"
#include "infrastructure/google/oauth_query.hpp"

namespace tarvel {
namespace {

// At most this many bytes are read from one browser connection, and only the request line within
// them is examined.
constexpr std::size_t MAX_REQUEST_BYTES = 4096;

// A fault of this program or this computer: the person sees the general message, the detail is logged.
AppError local_failure(std::string_view context, std::string_view text) {
    // context names the step and text the cause, as in "google: puerto local: ...".
    return AppError::internal("google: " + std::string(context) + ": " + std::string(text));
}

// Google could not be reached or refused the request: one line on standard error, a plain sentence for
// the person.
AppError network_failure(std::string_view context, std::string_view description) {
    // Only the context and the description are logged. The person gets a fixed sentence with
    // neither.
    log_line("google: " + std::string(context) + ": " + std::string(description));
    return AppError::validation(
        "No se pudo hablar con Google. Revisa tu conexión a internet e inténtalo de nuevo.");
}

// What became of the wait for the browser.
struct BrowserOutcome {
    std::string code;
    std::string state;
};

// The browser could not be opened: the person is told at once, and the log gets the cause but never the
// address, which holds this sign-in's state.
AppError browser_not_opened(std::string_view cause) {
    log_line("google: abrir el navegador: " + std::string(cause));
    return AppError::validation(std::string(BROWSER_NOT_OPENED));
}

Result<BrowserOutcome> wait_for_browser(LoopbackListener& listener, const BrowserOpening& opening,
                                        const GoogleWaits& waits) {
    // One deadline covers every connection, so stray requests do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + waits.browser;
    while (true) {
        // The launch is checked on every turn, so a failure it reports later still ends the wait
        // before the deadline.
        if (const auto failed = opening()) return std::unexpected(browser_not_opened(*failed));
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return std::unexpected(
                AppError::validation("Se agotó el tiempo de espera de Google. Inténtalo de nuevo."));
        }
        auto accepted = listener.accept();
        if (!accepted) return std::unexpected(local_failure("escucha local", accepted.error()));
        // A success holding nothing means no connection is waiting yet.
        if (!*accepted) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            // Sleeps at most one poll and not past the deadline. The cast truncates, so a
            // millisecond is added to keep a remainder under 1 ms from becoming a zero wait.
            listener.wait_for_connection(std::min(waits.poll, left + std::chrono::milliseconds(1)));
            continue;
        }

        LoopbackConnection& connection = **accepted;
        CallbackRequest request =
            classify_callback_request(connection.read_once(MAX_REQUEST_BYTES, waits.read));
        switch (request.kind) {
            case CallbackRequest::Kind::Other:
                // The connection gets the waiting page, and the loop goes on looking for the
                // redirect.
                connection.write_all(browser_reply(WAITING_MESSAGE));
                continue;
            case CallbackRequest::Kind::Refusal:
                connection.write_all(browser_reply(REFUSED_MESSAGE));
                // A refusal ends the sign-in with the same sentence the browser shows.
                return std::unexpected(AppError::validation(std::string(REFUSED_MESSAGE)));
            case CallbackRequest::Kind::Callback:
                connection.write_all(browser_reply(IDENTIFIED_MESSAGE));
                return BrowserOutcome{std::move(request.code), std::move(request.state)};
        }
    }
}

// One request to Google and its reply read by `read`: a request that fails or is refused (status 400 or
// above) is a network failure in `request_context`, an unreadable reply a local one in `reply_context`.
template <class Read>
auto ask_google(HttpClient& http, const HttpRequest& request, std::string_view request_context,
                std::string_view reply_context, Read read)
    -> Result<typename std::invoke_result_t<Read, std::string_view>::value_type> {
    // A status of 400 or above counts as a failure even though a body arrived. Lower statuses pass
    // on to read.
    const auto sent = http.send(request);
    if (!sent) return std::unexpected(network_failure(request_context, sent.error().description));
    if (sent->status >= 400) {
        return std::unexpected(
            network_failure(request_context, "HTTP status " + std::to_string(sent->status)));
    }
    // read yields a result whose error is text, and its value becomes this call's value.
    auto reply = read(sent->body);
    if (!reply) return std::unexpected(local_failure(reply_context, reply.error()));
    return std::move(*reply);
}

}  // namespace

GoogleOAuthClient::GoogleOAuthClient(std::optional<GoogleCredentials> credentials,
                                     std::shared_ptr<TokenGenerator> tokens,
                                     std::shared_ptr<BrowserLauncher> browser,
                                     std::shared_ptr<HttpClient> http, GoogleEndpoints endpoints,
                                     GoogleWaits waits)
    : credentials_(std::move(credentials)),
      tokens_(std::move(tokens)),
      browser_(std::move(browser)),
      http_(std::move(http)),
      endpoints_(std::move(endpoints)),
      waits_(waits) {}

Result<UserInfo> GoogleOAuthClient::authorize() {
    // Without credentials, nothing is opened or sent.
    if (!credentials_) {
        return std::unexpected(
            AppError::validation("El acceso con Google no está configurado en este equipo."));
    }

    // The listener comes first because the redirect address needs its port.
    auto opened = LoopbackListener::open();
    if (!opened) return std::unexpected(local_failure("puerto local", opened.error()));
    LoopbackListener& listener = *opened;  // closed on every way out of this call
    const std::string redirect_address =
        "http://127.0.0.1:" + std::to_string(listener.port()) + std::string(CALLBACK_PATH);

    // The verifier stays here, and only its S256 challenge goes in the address. The state comes
    // back in the redirect, where it is compared.
    const std::string code_verifier = tokens_->new_token();
    const std::string state = tokens_->new_token();
    const std::string address = endpoints_.authorization + "?" +
                                encode_query({{"client_id", credentials_->client_id},
                                              {"redirect_uri", redirect_address},
                                              {"response_type", "code"},
                                              {"scope", "openid email profile"},
                                              {"state", state},
                                              {"code_challenge", code_challenge(code_verifier)},
                                              {"code_challenge_method", "S256"},
                                              {"prompt", "select_account"}});

    // The returned opening is a callable that the wait polls for a later failure of the launch.
    auto opening = browser_->open_in_browser(address);
    if (!opening) return std::unexpected(browser_not_opened(opening.error()));
    // Non-blocking mode lets accept in the wait return at once when no one has connected.
    if (auto made = listener.make_non_blocking(); !made) {
        return std::unexpected(local_failure("escucha local", made.error()));
    }

    const BrowserOutcome returned = TRY(wait_for_browser(listener, *opening, waits_));
    // A different state means the redirect does not belong to this sign-in, so its code is never
    // used.
    if (returned.state != state) {
        return std::unexpected(
            AppError::validation("La respuesta de Google no es válida. Inténtalo de nuevo."));
    }
    const std::string access_token = TRY(exchange_code(returned.code, redirect_address, code_verifier));
    UserInfo profile = TRY(read_profile(access_token));
    // A profile without an email is refused even though Google answered.
    if (profile.email.empty()) {
        return std::unexpected(AppError::validation("Google no entregó un correo para esta cuenta."));
    }
    return profile;
}

Result<std::string> GoogleOAuthClient::exchange_code(const std::string& code,
                                                     const std::string& redirect_address,
                                                     const std::string& code_verifier) {
    // The code goes back with the same redirect address and the verifier, which the token endpoint
    // matches against the authorization request.
    const HttpRequest request{
        .method = "POST",
        .url = endpoints_.token,
        .headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}},
        .body = encode_query({{"code", code},
                              {"client_id", credentials_->client_id},
                              {"client_secret", credentials_->client_secret},
                              {"redirect_uri", redirect_address},
                              {"grant_type", "authorization_code"},
                              {"code_verifier", code_verifier}}),
        .limits = {.connect_timeout = waits_.request, .total_timeout = waits_.request}};
    return ask_google(*http_, request, "canjear el código", "respuesta del token", read_token_response);
}

Result<UserInfo> GoogleOAuthClient::read_profile(const std::string& access_token) {
    // The access token travels only in the Authorization header, and both limits use the same
    // request wait.
    const HttpRequest request{
        .method = "GET",
        .url = endpoints_.userinfo,
        .headers = {{"Authorization", "Bearer " + access_token}, {"Accept", "application/json"}},
        .limits = {.connect_timeout = waits_.request, .total_timeout = waits_.request}};
    return ask_google(*http_, request, "leer el perfil", "respuesta del perfil", read_user_info);
}

}  // namespace tarvel
