#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "application/ports/credential_store.hpp"
#include "application/ports/http_client.hpp"
#include "application/ports/task_lane.hpp"
#include "application/ports/web_auth_client.hpp"
#include "application/ports/web_user_admin.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The credential-store account that holds the web API's refresh token.
inline constexpr std::string_view WEB_API_REFRESH_ACCOUNT = "pos-api-refresh";

// The status and body of a web API reply; the body may have failed to arrive whole after the status did.
struct WebApiReply {
    int status = 0;
    std::expected<std::string, std::string> body;
};

// Where the client sends work of its own: the sign-out's request, and every step on the desktop keyring,
// which one worker runs in the order asked.
struct WebApiLanes {
    std::shared_ptr<TaskLane> sign_out;
    std::shared_ptr<TaskLane> keyring;
};

// The client of the business's web API: sign-in and sign-out, and the users resource.
//
// The web session belongs to the web user it was issued to: its access token lives in memory with that
// user's id, behind its own mutex, held only to copy, replace or clear it, and a users request goes out only
// for that user. It starts only once its refresh token is kept, and a sign-in that fails after the web API
// opened it hands its refresh token back to the web API, and has the keyring drop it should it land there
// late. The refresh token lives only in the credential store, reached on the keyring's lane: a read or write
// waits for it at most CREDENTIAL_STORE_CALL_LIMIT, and one given up before it ran never runs. A users
// request refused with 401 is refreshed and sent again once; when the refresh, or the request sent again,
// is refused with 401, the keyring drops that session's own refresh token only, never one another session
// stored since. A refresh token the keyring still holds when a sign-in stores its own (a program killed
// while signed in) is handed back to the web API. One refresh runs at a time: a request that met a 401
// while another refresh was under way retries with the token that refresh obtained instead of spending the
// refresh token a second time.
// A sign-out drops the access token at once; the refresh token is then read and deleted on the keyring's
// lane and returned to the web API on the web API's lane, where nobody waits for either; that request is
// given at most WEB_SIGN_OUT_LIMIT.
inline constexpr std::chrono::milliseconds WEB_SIGN_OUT_LIMIT = std::chrono::seconds(5);

class WebApiClient : public WebAuthClient,
                     public WebUserAdmin,
                     public std::enable_shared_from_this<WebApiClient> {
  public:
    // `pos_api_url` as configured, blanks around it ignored. Refused unless it is an https address, or an
    // http address of this computer: passwords and tokens never travel in the clear.
    static Result<std::shared_ptr<WebApiClient>> create(std::string_view pos_api_url, std::string device_id,
                                                        std::shared_ptr<HttpClient> http,
                                                        std::shared_ptr<CredentialStore> credentials,
                                                        WebApiLanes lanes, HttpLimits limits = {});

    const std::string& base_url() const { return base_url_; }

    Result<User> web_login(std::string_view username, std::string_view password) override;
    Result<User> web_google_login(const UserInfo& profile) override;
    // Answers once the access token is dropped here; the keyring and then the web API are told on their
    // lanes, and what they answer changes nothing.
    Result<void> web_logout() override;

    Result<std::vector<User>> list_web_users(std::int64_t acting_user) override;
    Result<User> create_web_user(std::int64_t acting_user, const NewWebUser& user) override;
    Result<void> set_web_user_active(std::int64_t acting_user, std::int64_t id, bool active) override;
    Result<void> update_web_user(std::int64_t acting_user, std::int64_t id, std::string_view display_name,
                                 Role role) override;
    Result<void> reset_web_user_password(std::int64_t acting_user, std::int64_t id,
                                         std::string_view password) override;

    // A users request with the bearer token of `acting_user`'s web session: the reply of a status below
    // 300, or the error; NotAuthenticated, with nothing sent, when the session is not that user's. Only
    // "GET", "POST" and "PATCH" are sent.
    Result<WebApiReply> authorized_users_request(std::int64_t acting_user, std::string_view method,
                                                 std::optional<std::string> body);

  private:
    WebApiClient(std::string base_url, std::string device_id, std::shared_ptr<HttpClient> http,
                 std::shared_ptr<CredentialStore> credentials, WebApiLanes lanes, HttpLimits limits);

    // A sent request: the reply when a status arrived, else the transport failure's description.
    using Sent = std::expected<WebApiReply, std::string>;
    Sent send(std::string_view method, std::string_view path, std::optional<std::string> body,
              const std::optional<std::string>& bearer);
    Sent send(std::string_view method, std::string_view path, std::optional<std::string> body,
              const std::optional<std::string>& bearer, const HttpLimits& limits);
    AppError map_api_error(const Sent& failed);
    // The refresh token it stored; none when another request had refreshed meanwhile.
    Result<std::optional<std::string>> refresh_after(std::int64_t acting_user,
                                                     const std::string& refused_token);
    // After a 401 that says the session's refresh token is spent: the keyring drops that token, if it still
    // holds it, while the session that owns it is the one signed in.
    void forget_own_refresh_token(std::int64_t acting_user, const std::string& access_token,
                                  const std::string& refresh_token);
    // The sign-out request: success when the web API accepted it or no longer knew the token.
    Result<void> return_refresh_token(const std::string& refresh_token);
    // Ends at the web API the session of a sign-in or refresh that no session here took, on the web API's
    // lane, where nobody waits for it.
    void hand_back(const std::string& refresh_token);
    // On the keyring's lane: deletes `refresh_token` if the keyring holds it; while the keyring does not
    // answer, asks again behind the steps asked meanwhile.
    void forget_if_landed(std::string refresh_token);

    // The web session: the access token and the web user it was issued to.
    struct Session {
        std::int64_t user_id = 0;
        std::string access_token;
    };
    std::optional<std::string> access_token_of(std::int64_t user_id);
    void set_session(std::optional<Session> session);
    // Replaces the access token only while the session still holds `refused_token`, so that a refresh
    // never brings back a session that ended meanwhile.
    bool replace_access_token(const std::string& refused_token, std::string fresh_token);

    Result<std::optional<std::string>> load_refresh_token();
    Result<void> save_refresh_token(std::string token);
    // A sign-in's: a token the keyring held before belongs to no session any more (a program killed while
    // signed in, a session this one replaces), and goes back to the web API once this one took its place.
    Result<void> replace_refresh_token(std::string token);

    const std::string base_url_;
    const std::string device_id_;
    const std::shared_ptr<HttpClient> http_;
    const std::shared_ptr<CredentialStore> credentials_;
    const WebApiLanes lanes_;
    const HttpLimits limits_;

    std::mutex token_mutex_;
    std::optional<Session> session_;
    std::mutex refresh_mutex_;  // held for a whole refresh, never together with the token mutex
};

}  // namespace tarvel
