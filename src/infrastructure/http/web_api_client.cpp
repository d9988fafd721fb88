#include "infrastructure/http/web_api_client.hpp"

#include <algorithm>

#include "application/lane_answer.hpp"
#include "domain/log.hpp"
#include "domain/unicode_text.hpp"
#include "infrastructure/http/web_address.hpp"
#include "infrastructure/http/web_api_bodies.hpp"
#include "infrastructure/http/web_api_replies.hpp"

namespace tarvel {

namespace {

constexpr std::string_view USERS_PATH = "/api/pos/users";

constexpr std::string_view KEYRING_REFUSED_SESSION =
    "No se pudo iniciar la sesión web: el llavero del sistema no pudo guardar la sesión.";

// Redirects are not followed, so a 3xx reply means the operation did not happen: it is refused like
// any status of 400 or more.
bool refused(const std::expected<WebApiReply, std::string>& sent) {
    return !sent || sent->status >= 300;
}

Result<LoginResponse> read_login_reply(const WebApiReply& reply) {
    const std::string prefix = "Respuesta inválida de la API de la web: ";
    if (!reply.body) return std::unexpected(AppError::internal(prefix + reply.body.error()));
    auto read = read_login_response_json(*reply.body);
    if (!read) return std::unexpected(AppError::internal(prefix + "Failed to read JSON: " + read.error()));
    return std::move(*read);
}

}  // namespace

Result<std::shared_ptr<WebApiClient>> WebApiClient::create(std::string_view pos_api_url,
                                                           std::string device_id,
                                                           std::shared_ptr<HttpClient> http,
                                                           std::shared_ptr<CredentialStore> credentials,
                                                           WebApiLanes lanes, HttpLimits limits) {
    // Blanks around the address are no part of it, as whoever configured it meant.
    std::string base_url = trim_white_space(pos_api_url);
    while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
    if (!is_https_or_loopback(base_url)) {
        return std::unexpected(
            AppError::validation("La dirección de la API de la web (POS_API_URL) debe empezar con https:// "
                                 "(http:// solo se admite para este mismo equipo)."));
    }
    return std::shared_ptr<WebApiClient>(new WebApiClient(std::move(base_url), std::move(device_id),
                                                          std::move(http), std::move(credentials),
                                                          std::move(lanes), limits));
}

WebApiClient::WebApiClient(std::string base_url, std::string device_id, std::shared_ptr<HttpClient> http,
                           std::shared_ptr<CredentialStore> credentials, WebApiLanes lanes, HttpLimits limits)
    : base_url_(std::move(base_url)),
      device_id_(std::move(device_id)),
      http_(std::move(http)),
      credentials_(std::move(credentials)),
      lanes_(std::move(lanes)),
      limits_(limits) {}

WebApiClient::Sent WebApiClient::send(std::string_view method, std::string_view path,
                                      std::optional<std::string> body,
                                      const std::optional<std::string>& bearer) {
    return send(method, path, std::move(body), bearer, limits_);
}

WebApiClient::Sent WebApiClient::send(std::string_view method, std::string_view path,
                                      std::optional<std::string> body, const std::optional<std::string>& bearer,
                                      const HttpLimits& limits) {
    HttpRequest request{.method = std::string(method),
                        .url = base_url_ + std::string(path),
                        .headers = {{"Accept", "application/json"}},
                        .body = std::move(body),
                        .limits = limits};
    if (request.body) request.headers.push_back({"Content-Type", "application/json"});
    if (bearer) request.headers.push_back({"Authorization", "Bearer " + *bearer});

    auto answer = http_->send(request);
    if (answer) return WebApiReply{answer->status, std::move(answer->body)};
    if (answer.error().status) {
        return WebApiReply{*answer.error().status, std::unexpected(std::move(answer.error().description))};
    }
    return std::unexpected(std::move(answer.error().description));
}

AppError WebApiClient::map_api_error(const Sent& failed) {
    if (!failed) return AppError::internal("No se pudo contactar la API de la web: " + failed.error());
    switch (failed->status) {
        case 401:
            return AppError::not_authenticated();
        case 403:
            return AppError::forbidden();
        case 409:
            return AppError::validation("La operación entra en conflicto con el estado actual.");
        default:
            return AppError::validation("La API rechazó la operación.");
    }
}

Result<WebApiReply> WebApiClient::authorized_users_request(std::int64_t acting_user, std::string_view method,
                                                           std::optional<std::string> body) {
    if (method != "GET" && method != "POST" && method != "PATCH") {
        return std::unexpected(AppError::internal("Método HTTP no soportado."));
    }
    bool retried = false;
    std::optional<std::string> renewed;  // the refresh token this request's refresh stored
    for (;;) {
        const auto token = access_token_of(acting_user);
        if (!token) return std::unexpected(AppError::not_authenticated());
        Sent sent = send(method, USERS_PATH, body, token);
        if (!refused(sent)) return std::move(*sent);
        if (sent->status == 401 && !retried) {
            renewed = TRY(refresh_after(acting_user, *token));
            retried = true;
            continue;
        }
        // Refused even with the token just renewed: that session's refresh token is worth nothing any more.
        if (sent->status == 401 && renewed) forget_own_refresh_token(acting_user, *token, *renewed);
        return std::unexpected(map_api_error(sent));
    }
}

Result<std::optional<std::string>> WebApiClient::refresh_after(std::int64_t acting_user,
                                                               const std::string& refused_token) {
    std::lock_guard refreshing(refresh_mutex_);
    // Another request refreshed (or the session ended) while this one waited: its outcome is the one to
    // try, and the refresh token it stored may not be spent again.
    if (access_token_of(acting_user) != refused_token) return std::nullopt;

    const auto stored = TRY(load_refresh_token());
    if (!stored) return std::unexpected(AppError::not_authenticated());
    const Sent sent =
        send("POST", "/api/pos/auth/refresh", TRY(refresh_body(*stored, device_id_)), std::nullopt);
    if (refused(sent)) {
        if (sent && sent->status == 401) forget_own_refresh_token(acting_user, refused_token, *stored);
        return std::unexpected(map_api_error(sent));
    }
    const LoginResponse response = TRY(read_login_reply(*sent));
    if (!replace_access_token(refused_token, response.access_token)) {
        // The session ended while it was refreshed: its new tokens belong to nobody.
        hand_back(response.refresh_token);
        return std::unexpected(AppError::not_authenticated());
    }
    TRY_VOID(save_refresh_token(response.refresh_token));
    return response.refresh_token;
}

void WebApiClient::forget_own_refresh_token(std::int64_t acting_user, const std::string& access_token,
                                            const std::string& refresh_token) {
    // A sign-out and another sign-in meanwhile left the keyring holding the new session's token, which
    // this refusal says nothing about: only the session's own token goes, and only while it is signed in.
    if (access_token_of(acting_user) == access_token) forget_if_landed(refresh_token);
}

Result<User> WebApiClient::web_login(std::string_view username, std::string_view password) {
    const Sent sent =
        send("POST", "/api/pos/auth", TRY(sign_in_body(username, password, device_id_)), std::nullopt);
    if (sent && sent->status == 401) return std::unexpected(AppError::invalid_credentials());
    if (refused(sent)) return std::unexpected(map_api_error(sent));
    LoginResponse response = TRY(read_login_reply(*sent));
    // The web API has opened a session: unless it ends here as the web user's, it goes back.
    auto user = into_user(std::move(response.user));
    if (!user) {
        hand_back(response.refresh_token);
        return std::unexpected(std::move(user).error());
    }
    if (auto saved = replace_refresh_token(response.refresh_token); !saved) {
        log_line("no se pudo guardar la sesión web en el llavero: " + saved.error().debug_string());
        hand_back(response.refresh_token);
        // A write given up on may still reach a keyring that answers late.
        forget_if_landed(response.refresh_token);
        return std::unexpected(AppError::validation(std::string(KEYRING_REFUSED_SESSION)));
    }
    set_session(Session{user->id, std::move(response.access_token)});
    return user;
}

Result<User> WebApiClient::web_google_login(const UserInfo&) {
    // The web API has no Google sign-in yet: nothing is sent.
    return std::unexpected(AppError::validation("El login de Google por API aún no está habilitado."));
}

Result<void> WebApiClient::web_logout() {
    // Whatever the web API or the keyring answer, the next person on this terminal must not inherit the
    // web session: it is dropped here, at once, before either is told. A later sign-in's refresh token is
    // written behind this deletion on the keyring's lane, so a late sign-out never drops it.
    set_session(std::nullopt);
    lanes_.keyring->post([client = shared_from_this()] {
        const auto stored = client->credentials_->read_secret(WEB_API_REFRESH_ACCOUNT);
        if (!stored || !*stored) return;
        (void)client->credentials_->delete_secret(WEB_API_REFRESH_ACCOUNT);
        client->hand_back(**stored);
    });
    return {};
}

Result<void> WebApiClient::return_refresh_token(const std::string& refresh_token) {
    HttpLimits limits = limits_;
    limits.connect_timeout = std::min(limits.connect_timeout, WEB_SIGN_OUT_LIMIT);
    limits.total_timeout = std::min(limits.total_timeout, WEB_SIGN_OUT_LIMIT);
    const Sent sent =
        send("POST", "/api/pos/auth/logout", TRY(sign_out_body(refresh_token)), std::nullopt, limits);
    // A 401 means the web API holds no session for the token any more: signed out either way.
    if (refused(sent) && !(sent && sent->status == 401)) return std::unexpected(map_api_error(sent));
    return {};
}

void WebApiClient::hand_back(const std::string& refresh_token) {
    lanes_.sign_out->post(
        [client = shared_from_this(), refresh_token] { (void)client->return_refresh_token(refresh_token); });
}

void WebApiClient::forget_if_landed(std::string refresh_token) {
    lanes_.keyring->post([client = shared_from_this(), refresh_token = std::move(refresh_token)]() mutable {
        CredentialStore& credentials = *client->credentials_;
        const auto stored = credentials.read_secret(WEB_API_REFRESH_ACCOUNT);
        Result<void> forgotten;
        if (stored && *stored == refresh_token)
            forgotten = credentials.delete_secret(WEB_API_REFRESH_ACCOUNT);
        // A keyring that refuses outright holds nothing written since; one that does not answer may yet.
        const auto unanswered = [](const AppError& error) { return error == credential_store_no_answer(); };
        if ((!stored && unanswered(stored.error())) || (!forgotten && unanswered(forgotten.error()))) {
            client->forget_if_landed(std::move(refresh_token));
        }
    });
}

std::optional<std::string> WebApiClient::access_token_of(std::int64_t user_id) {
    std::lock_guard lock(token_mutex_);
    if (!session_ || session_->user_id != user_id) return std::nullopt;
    return session_->access_token;
}

void WebApiClient::set_session(std::optional<Session> session) {
    std::lock_guard lock(token_mutex_);
    session_ = std::move(session);
}

bool WebApiClient::replace_access_token(const std::string& refused_token, std::string fresh_token) {
    std::lock_guard lock(token_mutex_);
    if (!session_ || session_->access_token != refused_token) return false;
    session_->access_token = std::move(fresh_token);
    return true;
}

Result<std::optional<std::string>> WebApiClient::load_refresh_token() {
    auto read = answer_within<Result<std::optional<std::string>>>(
        *lanes_.keyring, CREDENTIAL_STORE_CALL_LIMIT,
        [credentials = credentials_] { return credentials->read_secret(WEB_API_REFRESH_ACCOUNT); });
    if (!read) return std::unexpected(credential_store_no_answer());
    return std::move(*read);
}

Result<void> WebApiClient::replace_refresh_token(std::string token) {
    auto written = answer_within<Result<void>>(
        *lanes_.keyring, CREDENTIAL_STORE_CALL_LIMIT,
        [client = shared_from_this(), token = std::move(token)]() -> Result<void> {
            CredentialStore& credentials = *client->credentials_;
            const auto previous = credentials.read_secret(WEB_API_REFRESH_ACCOUNT);
            TRY_VOID(credentials.write_secret(WEB_API_REFRESH_ACCOUNT, token));
            if (previous && *previous && **previous != token) client->hand_back(**previous);
            return {};
        });
    if (!written) return std::unexpected(credential_store_no_answer());
    return std::move(*written);
}

Result<void> WebApiClient::save_refresh_token(std::string token) {
    auto written = answer_within<Result<void>>(
        *lanes_.keyring, CREDENTIAL_STORE_CALL_LIMIT, [credentials = credentials_, token = std::move(token)] {
            return credentials->write_secret(WEB_API_REFRESH_ACCOUNT, token);
        });
    if (!written) return std::unexpected(credential_store_no_answer());
    return std::move(*written);
}

}  // namespace tarvel
