// The password sign-in of AuthService and its lockout.
#include "application/auth_service.hpp"

#include "application/cloud_cause_told.hpp"
#include "domain/log.hpp"

namespace tarvel {

Result<User> AuthService::login(std::string_view typed_username, std::string_view password,
                                RememberSession remember) {
    return finish_login(TRY(start_login(typed_username)), password, remember);
}

Result<SignInStart> AuthService::start_login(std::string_view typed_username) {
    std::string username = normalize_username(typed_username);
    const std::int64_t attempt_secs = now_secs();
    {
        std::lock_guard lock(attempts_mutex_);
        if (const auto wait = attempts_.wait_before_attempt(username, attempt_secs)) {
            return std::unexpected(AppError::too_many_attempts(*wait));
        }
    }
    auto local = TRY(users_->find_user_by_username(username));
    auto peer = TRY(peer_asked_after(local));
    return SignInStart{std::move(username), std::move(local), peer};
}

Result<std::optional<SignInPeer>> AuthService::peer_asked_after(const std::optional<User>& local) const {
    if (!local) {
        if (web_) return SignInPeer::WebApi;
        if (cloud_users_) return SignInPeer::CloudDatabase;
        return std::nullopt;
    }
    if (sign_in_path(*local) == SignInPath::Web) return SignInPeer::WebApi;
    // A terminal that no sign-in has bound yet reads the user's business from the cloud.
    if (TRY(terminal_->binding_reads_the_cloud())) return SignInPeer::CloudDatabase;
    return std::nullopt;
}

Result<User> AuthService::finish_login(const SignInStart& start, std::string_view password,
                                       RememberSession remember) {
    auto user = TRY(verify_login(start, password));
    finish_sign_in(user, remember);
    return user;
}

Result<User> AuthService::verify_login(const SignInStart& start, std::string_view password) {
    auto user = identify(start, password);
    const bool rejected = !user && user.error().kind() == AppError::Kind::InvalidCredentials;
    const std::int64_t now = now_secs();
    std::lock_guard lock(attempts_mutex_);
    if (user) {
        attempts_.clear(start.username);
    } else if (rejected) {
        attempts_.count_failure(start.username, now);
    }
    return user;
}

SignInPath AuthService::sign_in_path(const User& user) const {
    return web_ && user.password_hash.empty() ? SignInPath::Web : SignInPath::ThisTerminal;
}

Result<SignInStart> AuthService::start_web_session_renewal() {
    const auto user = TRY(current_user());
    if (!user) return std::unexpected(AppError::not_authenticated());
    if (sign_in_path(*user) != SignInPath::Web) {
        return std::unexpected(AppError::validation(
            "Tu usuario entra con la contraseña de este equipo: no tiene una sesión de la web que renovar."));
    }
    return start_login(user->username);
}

Result<User> AuthService::renew_web_session(const SignInStart& start, std::string_view password) {
    auto user = TRY(verify_login(start, password));
    // The web session is this user's only while this user is still the one signed in here: one who
    // signed out, or was replaced, while the web API was asked leaves it to nobody.
    if (copy_current_user_id() != user.id) {
        drop_web_session();
        return std::unexpected(AppError::not_authenticated());
    }
    return user;
}

Result<User> AuthService::identify(const SignInStart& start, std::string_view password) {
    const std::string& username = start.username;
    const std::optional<User>& local = start.local;
    if (local) {
        // A copy the web API made has no password here; while the web API is there it is the one to
        // ask, otherwise such a user could never sign in with a password again.
        if (sign_in_path(*local) == SignInPath::Web) return sign_in_through_web(username, password);
        return check_password_user(*local, password, Origin::Local);
    }
    if (web_) return sign_in_through_web(username, password);
    if (cloud_users_) {
        const auto cloud = TRY(cloud_cause_told(cloud_users_->find_cloud_user_by_username(username),
                                                "No se pudo iniciar sesión"));
        if (cloud) return check_password_user(*cloud, password, Origin::Cloud);
    }
    // An unknown name costs the same verification as a wrong password.
    (void)hasher_->verify_decoy(password);
    return std::unexpected(AppError::invalid_credentials());
}

Result<User> AuthService::check_password_user(const User& user, std::string_view password, Origin origin) {
    if (user.password_hash.empty()) {
        (void)hasher_->verify_decoy(password);
        return std::unexpected(AppError::invalid_credentials());
    }
    if (!hasher_->verify_password(password, user.password_hash)) {
        return std::unexpected(AppError::invalid_credentials());
    }
    if (!user.active) return std::unexpected(AppError::account_disabled());
    TRY_VOID(terminal_->ensure_user_business(user));
    if (origin == Origin::Cloud) {
        if (auto saved = users_->save_user(user); !saved) {
            log_line("no se pudo guardar el usuario en este equipo: " + saved.error().debug_string());
        }
    }
    drop_web_session();
    return user;
}

Result<User> AuthService::sign_in_through_web(const std::string& username, std::string_view password) {
    return accept_web_user(TRY(web_->web_login(username, password)));
}

}  // namespace tarvel
