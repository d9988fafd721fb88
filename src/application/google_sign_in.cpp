/*
 * Google sign-in and registration both start from a Google profile whose e-mail must be verified.
 * Sign-in resolves that profile through the web service when one is set, or else matches a local
 * or cloud user by username and Google subject. Registration checks the form, the terminal and the
 * account service before asking Google.
 */
#include "application/google_sign_in.hpp"

namespace tarvel {
namespace {

AppError no_linked_account() {
    return AppError::validation("No hay una cuenta con este correo de Google. Créala desde «Crear cuenta».");
}

}  // namespace

Result<UserInfo> verified_google_profile(GoogleSignIn& google) {
    UserInfo profile = TRY(google.authorize());
    if (!profile.email_verified) {
        return std::unexpected(AppError::validation("Google no ha verificado este correo."));
    }
    return profile;
}

Result<User> sign_in_with_google(RegistrationState& state, RememberSession remember) {
    const UserInfo profile = TRY(verified_google_profile(*state.google));
    return state.auth->login_with_google(profile, remember);
}

Result<User> AuthService::login_with_google(const UserInfo& profile, RememberSession remember) {
    // With a web service, the link is resolved remotely and the returned user is accepted before
    // finish_sign_in; start_session is not used on this path.
    if (web_) {
        User linked = TRY(web_->web_google_login(profile));
        const User user = TRY(accept_web_user(std::move(linked)));
        finish_sign_in(user, remember);
        return user;
    }
    return start_session(TRY(find_google_user(profile)), remember);
}

Result<User> AuthService::find_google_user(const UserInfo& profile) {
    const std::string username = normalize_username(profile.email);
    // A local user with the name is the one that counts, linked or not: a cloud user of the same name
    // never stands in for it.
    auto user = TRY(users_->find_user_by_username(username));
    if (!user && cloud_users_) user = TRY(cloud_users_->find_cloud_user_by_username(username));
    // A user found by name but carrying another Google subject answers as if no account existed.
    // This check comes before the active check, so a disabled account with another link reports no
    // link.
    if (!user || user->google_sub != profile.sub) return std::unexpected(no_linked_account());
    if (!user->active) return std::unexpected(AppError::account_disabled());
    return std::move(*user);
}

Result<User> register_with_google(RegistrationState& state, const BusinessForm& form,
                                  RememberSession remember) {
    (void)TRY(validate_business_registration("", form, UserInfo{}));
    const Terminal terminal =
        TRY(state.terminal->terminals->ensure_terminal(state.terminal->terminal_id, state.clock->now_ms()));
    if (terminal.business_id) {
        return std::unexpected(AppError::validation(
            "Este equipo ya pertenece a un negocio. Para crear otra cuenta usa un equipo nuevo."));
    }
    if (!state.accounts) {
        return std::unexpected(
            AppError::validation("Para crear una cuenta necesitas conexión con el servidor de TARVEL NOVA."));
    }

    const UserInfo profile = TRY(verified_google_profile(*state.google));
    // The form is validated again with a fresh id and the real profile to produce the
    // registration.
    const BusinessRegistration registration =
        TRY(validate_business_registration(state.ids->new_id(), form, profile));
    const User administrator =
        TRY(state.accounts->register_google_account(registration, state.clock->now_ms()));
    return state.auth->start_session(administrator, remember);
}

}  // namespace tarvel
