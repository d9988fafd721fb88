#include "application/auth_service.hpp"

#include "application/cloud_cause_told.hpp"
#include "application/lane_answer.hpp"
#include "application/ports/credential_store.hpp"
#include "domain/log.hpp"

namespace tarvel {
namespace {

// The keyring steps, run on the keyring's lane. They hold the parts they need rather than the service.

void forget_stored_token(RememberedSessionStore& remembered, SessionRepository& sessions,
                         TokenGenerator& tokens) {
    const auto token = remembered.load_remembered_token();
    if (token && *token) (void)sessions.delete_session(tokens.hash_token(**token));
    (void)remembered.delete_remembered_token();
}

void store_new_token(RememberedSessionStore& remembered, SessionRepository& sessions,
                     const std::string& token, const std::string& hash) {
    if (auto saved = remembered.save_remembered_token(token); !saved) {
        // A row whose token is nowhere would only wait for its expiry.
        (void)sessions.delete_session(hash);
        log_line("no se pudo recordar la sesión: " + saved.error().debug_string());
    }
}

}  // namespace

AuthService::AuthService(std::shared_ptr<UserRepository> users, std::shared_ptr<SessionRepository> sessions,
                         std::shared_ptr<PasswordHasher> hasher, std::shared_ptr<TokenGenerator> tokens,
                         std::shared_ptr<RememberedSessionStore> remembered,
                         std::shared_ptr<TaskLane> keyring, std::shared_ptr<TerminalContext> terminal,
                         std::shared_ptr<CloudUserDirectory> cloud_users, std::shared_ptr<WebAuthClient> web)
    : users_(std::move(users)),
      sessions_(std::move(sessions)),
      hasher_(std::move(hasher)),
      tokens_(std::move(tokens)),
      remembered_(std::move(remembered)),
      keyring_(std::move(keyring)),
      terminal_(std::move(terminal)),
      cloud_users_(std::move(cloud_users)),
      web_(std::move(web)) {}

std::int64_t AuthService::now_secs() const {
    const EpochMillis now = terminal_->clock->now_ms();
    return now <= 0 ? 0 : now / 1000;
}

std::optional<std::int64_t> AuthService::copy_current_user_id() {
    std::lock_guard lock(current_user_mutex_);
    return current_user_id_;
}

void AuthService::set_current_user_id(std::optional<std::int64_t> id) {
    auto locked = lock_current_user();
    locked.id() = id;
}

Result<std::optional<User>> AuthService::current_user() {
    const auto id = copy_current_user_id();
    if (!id) return std::optional<User>{};
    auto user = TRY(users_->find_user_by_id(*id));
    if (!user || !user->active) {
        // Only while that user is still the one signed in: someone who signed in meanwhile stays.
        bool signed_out = false;
        {
            auto locked = lock_current_user();
            signed_out = locked.id() == id;
            if (signed_out) locked.id().reset();
        }
        // A web user's session at the web API ends with the user's here: its refresh token goes back.
        if (signed_out) drop_web_session();
        return std::optional<User>{};
    }
    return user;
}

Result<User> AuthService::require_permission(Permission permission) {
    auto user = TRY(current_user());
    if (!user) return std::unexpected(AppError::not_authenticated());
    if (!role_grants(user->role, permission)) return std::unexpected(AppError::forbidden());
    return std::move(*user);
}

Result<User> AuthService::start_session(const User& user, RememberSession remember) {
    TRY_VOID(terminal_->ensure_user_business(user));
    TRY_VOID(users_->save_user(user));
    drop_web_session();
    finish_sign_in(user, remember);
    return user;
}

Result<User> AuthService::accept_web_user(User user) {
    auto accepted = terminal_->ensure_user_business(user);
    if (accepted) accepted = users_->save_user(user);
    if (!accepted) {
        // A user refused here must not keep the web session the web API just opened.
        drop_web_session();
        return std::unexpected(std::move(accepted).error());
    }
    return user;
}

void AuthService::finish_sign_in(const User& user, RememberSession remember) {
    set_current_user_id(user.id);
    std::optional<std::string> token;
    if (remember == RememberSession::Yes) token = open_remembered_session(user.id);
    keyring_->post(
        [remembered = remembered_, sessions = sessions_, tokens = tokens_, token = std::move(token)] {
            forget_stored_token(*remembered, *sessions, *tokens);
            if (token) store_new_token(*remembered, *sessions, *token, tokens->hash_token(*token));
        });
}

std::optional<std::string> AuthService::open_remembered_session(std::int64_t user_id) {
    std::string token = tokens_->new_token();
    const std::string hash = tokens_->hash_token(token);
    const std::int64_t expires_at = now_secs() + REMEMBERED_SESSION_SECS;
    if (auto inserted = sessions_->insert_session(user_id, hash, expires_at); !inserted) {
        log_line("no se pudo recordar la sesión: " + inserted.error().debug_string());
        return std::nullopt;
    }
    return token;
}

void AuthService::forget_remembered_session() {
    keyring_->post([remembered = remembered_, sessions = sessions_, tokens = tokens_] {
        forget_stored_token(*remembered, *sessions, *tokens);
    });
}

std::optional<std::string> AuthService::read_remembered_token() {
    auto read = answer_within<Result<std::optional<std::string>>>(
        *keyring_, CREDENTIAL_STORE_CALL_LIMIT,
        [remembered = remembered_] { return remembered->load_remembered_token(); });
    if (!read || !*read) return std::nullopt;
    return std::move(**read);
}

Result<std::optional<User>> AuthService::restore_session() {
    if (auto signed_in = TRY(current_user())) return signed_in;

    const auto token = read_remembered_token();
    if (!token) return std::optional<User>{};
    const std::string hash = tokens_->hash_token(*token);
    const std::int64_t now = now_secs();

    TRY_VOID(sessions_->purge_expired_sessions(now));
    const auto user_id = TRY(sessions_->find_session_user(hash, now));
    if (!user_id) {
        forget_remembered_session();
        return std::optional<User>{};
    }
    auto user = TRY(users_->find_user_by_id(*user_id));
    if (!user || !user->active) {
        forget_remembered_session();
        return std::optional<User>{};
    }
    TRY_VOID(sessions_->extend_session(hash, now + REMEMBERED_SESSION_SECS));
    drop_web_session();
    set_current_user_id(user->id);
    return user;
}

void AuthService::drop_web_session() {
    if (web_) (void)web_->web_logout();
}

// Local first: a web API or a keyring that does not answer must not keep the user signed in meanwhile;
// the web sign-out and the keyring's deletion go after, each on its peer's lane, and their outcome does
// not matter.
void AuthService::logout() {
    const auto signed_in = copy_current_user_id();
    // The user's rows go before the user is signed out, and without the keyring: a restore meanwhile then
    // finds no row for the token, and neither does any later start while the keyring still holds it.
    if (signed_in) {
        if (auto deleted = sessions_->delete_user_sessions(*signed_in); !deleted) {
            log_line("no se pudo olvidar la sesión recordada: " + deleted.error().debug_string());
        }
    }
    set_current_user_id(std::nullopt);
    drop_web_session();
    forget_remembered_session();
}

Result<void> AuthService::forget_current_user() {
    const auto signed_in = copy_current_user_id();
    if (!signed_in) return {};
    const auto user = TRY(users_->find_user_by_id(*signed_in));
    if (user && !TRY(known_beyond_this_terminal(*user))) {
        return std::unexpected(AppError::validation(
            "No se puede olvidar tu usuario: solo este equipo lo conoce y no podrías volver a ingresar."));
    }
    logout();
    return users_->delete_user(*signed_in);
}

bool AuthService::forgetting_asks_the_cloud() const {
    return !web_ && cloud_users_;
}

Result<bool> AuthService::known_beyond_this_terminal(const User& user) const {
    // What the web API made signs in through it again; a password of this terminal's is known only here.
    if (web_) return sign_in_path(user) == SignInPath::Web;
    if (!cloud_users_) return false;
    // A sign-in by the name finds the cloud's row, which must be this same user.
    const auto cloud = TRY(cloud_cause_told(cloud_users_->find_cloud_user_by_username(user.username),
                                            "No se pudo olvidar el usuario"));
    return cloud && cloud->id == user.id;
}

}  // namespace tarvel
