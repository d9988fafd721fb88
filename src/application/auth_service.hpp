#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "application/ports/cloud_user_directory.hpp"
#include "application/ports/google_sign_in.hpp"
#include "application/ports/password_hasher.hpp"
#include "application/ports/remembered_session_store.hpp"
#include "application/ports/session_repository.hpp"
#include "application/ports/task_lane.hpp"
#include "application/ports/token_generator.hpp"
#include "application/ports/user_repository.hpp"
#include "application/ports/web_auth_client.hpp"
#include "application/terminal_context.hpp"
#include "domain/login_attempts.hpp"
#include "domain/permission.hpp"
#include "domain/result.hpp"
#include "domain/user.hpp"

namespace tarvel {

// A remembered session lasts 30 days from its creation or its latest restore.
inline constexpr std::int64_t REMEMBERED_SESSION_SECS = 2'592'000;

enum class RememberSession { No, Yes };

// The peer that the rest of a password sign-in asks.
enum class SignInPeer { WebApi, CloudDatabase };

// How a user signs in on this terminal: with a password of this terminal's, or through the web API.
enum class SignInPath { ThisTerminal, Web };

// A password sign-in after the part that never waits on a peer: its lockout check and local look-up.
struct SignInStart {
    std::string username;            // normalised
    std::optional<User> local;       // the user of that name on this terminal
    std::optional<SignInPeer> peer;  // whom the rest asks; none: this terminal answers alone
};

// Who is signed in on this terminal, and everything that changes it: password sign-in with its
// lockout, the sign-in completion shared by every sign-in path, the remembered session, sign-out.
//
// Two values change at run time, each behind its own mutex, held only to read or change the value and
// never across a repository, credential-store, web call or password verification: the failed sign-in
// bookkeeping and the signed-in user's id.
//
// The remembered session's token lives in the desktop keyring, which may hang: no sign-in or sign-out
// waits for it. Their keyring steps go to the keyring's lane, one at a time in the order asked, and the
// session rows that make a token worth anything change here first, so that a token the keyring still holds
// after a sign-out signs nobody in.
class AuthService {
public:
    AuthService(std::shared_ptr<UserRepository> users, std::shared_ptr<SessionRepository> sessions,
                std::shared_ptr<PasswordHasher> hasher, std::shared_ptr<TokenGenerator> tokens,
                std::shared_ptr<RememberedSessionStore> remembered, std::shared_ptr<TaskLane> keyring,
                std::shared_ptr<TerminalContext> terminal, std::shared_ptr<CloudUserDirectory> cloud_users,
                std::shared_ptr<WebAuthClient> web);

    // The signed-in user as stored now; a user removed or deactivated since is signed out here.
    Result<std::optional<User>> current_user();
    // The signed-in user when the role grants the permission.
    Result<User> require_permission(Permission permission);

    // Password sign-in with the failed-attempt lockout: `start_login`, then `finish_login`.
    Result<User> login(std::string_view typed_username, std::string_view password, RememberSession remember);
    // The lockout check and the local look-up, which also tell whether the rest asks a peer, so that the
    // caller can finish where waiting on that peer holds up nothing else.
    Result<SignInStart> start_login(std::string_view typed_username);
    Result<User> finish_login(const SignInStart& start, std::string_view password, RememberSession remember);
    // On a terminal with the web API, a user whose row here holds no password signs in through the web;
    // any other with this terminal's password.
    SignInPath sign_in_path(const User& user) const;
    // The signed-in web user's web session again, for one that a start dropped (a remembered session
    // inherits none): `start_web_session_renewal`, then `renew_web_session`. The web API checks the
    // password under the lockout of a password sign-in; whatever it answers, the user stays signed in here
    // and the remembered session stays as it was. A user who signs in with this terminal's password holds
    // no web session to renew (Validation).
    Result<SignInStart> start_web_session_renewal();
    Result<User> renew_web_session(const SignInStart& start, std::string_view password);
    // Google sign-in of a verified profile: the user the web API links to it, else the local or cloud user
    // whose name is the e-mail and whose Google subject is the profile's. The lockout plays no part.
    Result<User> login_with_google(const UserInfo& profile, RememberSession remember);
    // Makes an already identified user the signed-in user of this terminal.
    Result<User> start_session(const User& user, RememberSession remember);
    // The signed-in user, else the user of this terminal's remembered session (extended by 30 days), who
    // inherits no web session. A keyring that does not give the token within its call limit counts as no
    // remembered session.
    Result<std::optional<User>> restore_session();

    // Never fails and never waits on the keyring or the web API: the user ends signed out at once.
    void logout();
    // Signs out and removes the signed-in user's local copy; nothing happens when nobody is signed in.
    // A user whom nothing but this terminal knows could never sign in again: refused (Validation) with
    // nothing deleted. On a terminal with neither a web API nor a cloud database that is every user; with
    // the web API, a user whose row holds a password of this terminal (web users' rows hold none); with
    // the cloud database, a user the cloud has no row of, under the same id and name, to sign in from.
    Result<void> forget_current_user();
    // Whether forgetting asks the cloud database, so that the caller can do it where waiting on the
    // cloud holds up nothing else.
    bool forgetting_asks_the_cloud() const;

    // Exclusive access to the signed-in user's id, for setting it after all repository work is done.
    class CurrentUserLock {
    public:
        std::optional<std::int64_t>& id() { return *id_; }

    private:
        friend class AuthService;
        CurrentUserLock(std::mutex& mutex, std::optional<std::int64_t>& id) : lock_(mutex), id_(&id) {}
        std::unique_lock<std::mutex> lock_;
        std::optional<std::int64_t>* id_;
    };
    CurrentUserLock lock_current_user() { return CurrentUserLock(current_user_mutex_, current_user_id_); }

private:
    enum class Origin { Local, Cloud };

    // Whole seconds since 1970, 0 before it.
    std::int64_t now_secs() const;
    std::optional<std::int64_t> copy_current_user_id();
    void set_current_user_id(std::optional<std::int64_t> id);

    Result<std::optional<SignInPeer>> peer_asked_after(const std::optional<User>& local) const;
    // Whether the user could sign in again once this terminal's copy is gone.
    Result<bool> known_beyond_this_terminal(const User& user) const;
    // The user the password names, with the failed-attempt bookkeeping; nobody is signed in by it.
    Result<User> verify_login(const SignInStart& start, std::string_view password);
    Result<User> identify(const SignInStart& start, std::string_view password);
    Result<User> check_password_user(const User& user, std::string_view password, Origin origin);
    Result<User> sign_in_through_web(const std::string& username, std::string_view password);
    // A user the web API just accepted, if this terminal accepts it too.
    Result<User> accept_web_user(User user);
    // The local, else the cloud user with the e-mail's name, when it is linked to the profile's account.
    Result<User> find_google_user(const UserInfo& profile);
    // Makes the user the signed-in user, then has the keyring forget the old token and keep the new one.
    // A new token that cannot be kept is only logged: the sign-in succeeds without a remembered session.
    void finish_sign_in(const User& user, RememberSession remember);
    // The session row of a new remembered token, with the token; none (logged) when the row failed.
    std::optional<std::string> open_remembered_session(std::int64_t user_id);
    // Has the keyring forget its token, and that token's row go, on the keyring's lane.
    void forget_remembered_session();
    // The keyring's token, read behind the keyring steps asked before (so never one that a sign-out is
    // about to drop) within the keyring's call limit; none when it has none, fails or is late.
    std::optional<std::string> read_remembered_token();
    // The web API's tokens belong to the person who signed in through it; whoever signs in another way,
    // or is refused after the web API accepted them, must not inherit them. The outcome is not needed.
    void drop_web_session();

    std::shared_ptr<UserRepository> users_;
    std::shared_ptr<SessionRepository> sessions_;
    std::shared_ptr<PasswordHasher> hasher_;
    std::shared_ptr<TokenGenerator> tokens_;
    std::shared_ptr<RememberedSessionStore> remembered_;
    std::shared_ptr<TaskLane> keyring_;  // one worker: its steps keep the order they were asked in
    std::shared_ptr<TerminalContext> terminal_;
    std::shared_ptr<CloudUserDirectory> cloud_users_;  // only with the cloud database
    std::shared_ptr<WebAuthClient> web_;               // only with the web API

    std::mutex attempts_mutex_;
    LoginAttempts attempts_;
    std::mutex current_user_mutex_;
    std::optional<std::int64_t> current_user_id_;
};

}  // namespace tarvel
