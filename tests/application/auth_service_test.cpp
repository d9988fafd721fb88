/*
 * Tests the sign-in service and the terminal's business binding against in-memory fakes held by
 * one fixture, checking what each step leaves in them: session rows, the remembered token, web
 * logins and logouts, and log lines. A test calls build to wire a service with an optional web
 * client and cloud directory, then drives sign-in, sign-out, session restore, permission checks
 * and web-session renewal. Two services built from the same fixture share every fake, which is how
 * a test stands for a restart of the program. Keyring steps go through a task lane that runs them
 * at once unless a test swaps in a lane that holds them until run_all, standing for a keyring that
 * does not answer. A log sink set in SetUp gathers every line written, so a test can count them.
 */
#include "application/auth_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "application/ports/credential_store.hpp"
#include "domain/log.hpp"
#include "fakes/fake_business_repository.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_cloud_business_repository.hpp"
#include "fakes/fake_cloud_user_directory.hpp"
#include "fakes/fake_password_hasher.hpp"
#include "fakes/fake_remembered_session_store.hpp"
#include "fakes/fake_session_repository.hpp"
#include "fakes/fake_task_lane.hpp"
#include "fakes/fake_terminal_repository.hpp"
#include "fakes/fake_token_generator.hpp"
#include "fakes/fake_user_repository.hpp"
#include "fakes/fake_web_auth_client.hpp"

namespace tarvel {
namespace {

// Builds an active user bound to "biz-1" unless `business` is given, whose stored hash is the fake
// hasher's hash of `password`; the tests sign in with the same default "secreto", so the hash
// matches without any other set-up.
User user_of(std::int64_t id, std::string name, Role role, std::string password = "secreto",
             std::optional<std::string> business = "biz-1") {
    return User{id, std::move(business), std::move(name), "Nombre", role, FakePasswordHasher::hash_of(password),
                true, std::nullopt};
}

class AuthServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink captures `this`, so TearDown must put back an empty sink before the fixture
        // goes away, or a later log line would write into a destroyed vector.
        set_log_sink([this](std::string_view line) { logged.emplace_back(line); });
    }
    void TearDown() override { set_log_sink({}); }

    // Reads the fixture's shared pointers at the moment of the call, so a test that replaces
    // `keyring` or `cloud_businesses` must build again to have the new fake used. A null `web` or
    // `cloud` leaves that peer unconfigured.
    std::shared_ptr<AuthService> build(std::shared_ptr<WebAuthClient> web = nullptr,
                                       std::shared_ptr<CloudUserDirectory> cloud = nullptr) {
        // The terminal context takes `cloud_businesses` as it is now, which is null unless the
        // test set it before calling build.
        auto terminal = std::make_shared<TerminalContext>(
            TerminalContext{"term-1", terminals, businesses, clock, cloud_businesses});
        return std::make_shared<AuthService>(users, sessions, hasher, tokens, remembered, keyring, terminal,
                                             cloud, web);
    }

    std::shared_ptr<FakeUserRepository> users = std::make_shared<FakeUserRepository>();
    std::shared_ptr<FakeSessionRepository> sessions = std::make_shared<FakeSessionRepository>();
    std::shared_ptr<FakePasswordHasher> hasher = std::make_shared<FakePasswordHasher>();
    std::shared_ptr<FakeTokenGenerator> tokens = std::make_shared<FakeTokenGenerator>();
    std::shared_ptr<FakeRememberedSessionStore> remembered = std::make_shared<FakeRememberedSessionStore>();
    // The keyring's lane answers at once unless a test makes it hold its steps, as a hung keyring would.
    std::shared_ptr<FakeTaskLane> keyring = std::make_shared<FakeTaskLane>(FakeTaskLane::Mode::RunsAtOnce);
    std::shared_ptr<FakeTerminalRepository> terminals = std::make_shared<FakeTerminalRepository>();
    std::shared_ptr<FakeBusinessRepository> businesses = std::make_shared<FakeBusinessRepository>();
    std::shared_ptr<FakeCloudBusinessRepository> cloud_businesses;  // none unless a test sets it
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'700'000'000'000);
    std::vector<std::string> logged;
};

TEST_F(AuthServiceTest, RequirePermissionFollowsTheRoleOfTheStoredRow) {
    auto auth = build();
    // With nobody signed in, every permission is refused as NotAuthenticated rather than
    // Forbidden.
    for (const Permission permission : ALL_PERMISSIONS) {
        const auto refused = auth->require_permission(permission);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), AppError::Kind::NotAuthenticated);
    }
    struct Case {
        Role role;
        Permission permission;
        bool allowed;
    };
    // Roles do not nest: an Admin may not open or close the cash and a SuperAdmin may not sell, so
    // a case for each pair is needed rather than a rank.
    const Case cases[] = {
        {Role::Cashier, Permission::Sell, true},           {Role::Cashier, Permission::ReceiveCreditPayments, true},
        {Role::Cashier, Permission::ManageCatalog, false}, {Role::Cashier, Permission::ManageSettings, false},
        {Role::Admin, Permission::OpenCloseCash, false},   {Role::Admin, Permission::ManageSettings, true},
        {Role::Admin, Permission::Sell, true},             {Role::SuperAdmin, Permission::Sell, false},
    };
    // Signs in once; each case below only rewrites the stored row, so the role checked is the one
    // in the row, not the one seen at login.
    users->put(user_of(1, "ana", Role::Cashier));
    ASSERT_TRUE(auth->login("ana", "secreto", RememberSession::No));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(role_text(c.role)) + " " + std::string(permission_name(c.permission)));
        User changed = user_of(1, "ana", c.role);  // the role is read again at every check
        users->put(changed);
        const auto answer = auth->require_permission(c.permission);
        if (c.allowed) {
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->role, c.role);
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().kind(), AppError::Kind::Forbidden);
        }
    }
}

TEST_F(AuthServiceTest, AUserRemovedOrDeactivatedIsSignedOutAtTheNextCheck) {
    auto auth = build();
    users->put(user_of(1, "ana", Role::Admin));
    ASSERT_TRUE(auth->login("ana", "secreto", RememberSession::No));

    // A failing read of the user row surfaces as that very error and does not sign the user out:
    // once the repository answers again, the next check passes.
    users->fail_with(AppError::internal("disk"));
    EXPECT_EQ(auth->require_permission(Permission::Sell).error(), AppError::internal("disk"));
    users->fail_with(std::nullopt);
    EXPECT_TRUE(auth->require_permission(Permission::Sell));  // still signed in after the failure

    User inactive = user_of(1, "ana", Role::Admin);
    inactive.active = false;
    users->put(inactive);
    // Reading an inactive row signs the user out; putting the active row back afterwards does not
    // sign them in again, so the next check is NotAuthenticated.
    EXPECT_EQ(auth->current_user().value(), std::nullopt);
    users->put(user_of(1, "ana", Role::Admin));
    EXPECT_EQ(auth->require_permission(Permission::Sell).error().kind(), AppError::Kind::NotAuthenticated);
}

// A web user deactivated or removed here while signed in: the web session ends with the user's, so its
// refresh token goes back to the web API rather than staying live in the keyring.
TEST_F(AuthServiceTest, AWebUserDeactivatedOrRemovedHereEndsTheWebSession) {
    // An empty password hash makes this a copy that signs in through the web API.
    const User walter{8, "biz-1", "walter", "Walter", Role::Admin, "", true, std::nullopt};
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "deactivated");
        auto web = std::make_shared<FakeWebAuthClient>();
        web->add_account(walter, "web-pass");
        terminals->set_terminal(Terminal{"term-1", "biz-1"});
        auto auth = build(web);
        ASSERT_TRUE(auth->login("walter", "web-pass", RememberSession::No));
        // Taken after the sign-in, since a sign-in may itself count web logouts; a check that
        // passes must not add any.
        const int logouts = web->logouts();
        ASSERT_TRUE(auth->require_permission(Permission::Sell));
        EXPECT_EQ(web->logouts(), logouts);

        if (removed) {
            ASSERT_TRUE(users->delete_user(walter.id));
        } else {
            User inactive = walter;
            inactive.active = false;
            users->put(inactive);
        }
        // The first read that finds the row gone or inactive ends the web session once; the second
        // read finds nobody signed in and tells the web nothing more.
        EXPECT_EQ(auth->current_user().value(), std::nullopt);
        EXPECT_EQ(web->logouts(), logouts + 1);
        EXPECT_EQ(auth->current_user().value(), std::nullopt);
        EXPECT_EQ(web->logouts(), logouts + 1);
    }
}

TEST_F(AuthServiceTest, ACloudThatFailsASignInGivesItsCauseInSpanish) {
    auto cloud = std::make_shared<FakeCloudUserDirectory>();
    auto auth = build(nullptr, cloud);
    // An internal cloud failure is turned into a Spanish validation message with the cloud's own
    // text in the middle.
    cloud->fail_with(AppError::internal("la base en la nube no responde"));
    const auto answer = auth->login("nadie", "secreto", RememberSession::No);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
              AppError::validation(
                  "No se pudo iniciar sesión: la base en la nube no responde. Inténtalo de nuevo."));
    // A refusal of another kind is the cloud's answer as it stands.
    cloud->fail_with(AppError::forbidden());
    EXPECT_EQ(auth->login("nadie", "secreto", RememberSession::No).error(), AppError::forbidden());
}

TEST_F(AuthServiceTest, EnsureUserBusinessRefusesOrBindsInTheStatedOrder) {
    struct Case {
        std::string_view name;
        User user;
        std::optional<std::string> bound_to;
        std::optional<Business> local_business;
        std::optional<AppError> expected;
        std::optional<std::string> bound_after;
    };
    // The last flag false is what makes this record deactivated, as the cases below show; the same
    // record lets an unbound terminal adopt "biz-1".
    const Business inactive{"biz-1", "Tienda", "", "", "", "", false, false};
    // The cases follow the order of the checks: a super admin is refused first even on an unbound
    // terminal, then a user without a business, then a terminal bound to another business, then a
    // deactivated local record of the same business. The local record is looked at only when the
    // terminal is already bound: the unbound case adopts the business although its record is
    // deactivated.
    const Case cases[] = {
        {"super_admin even on an unbound terminal", user_of(1, "root", Role::SuperAdmin), std::nullopt, std::nullopt,
         AppError::web_only(), std::nullopt},
        {"no business", user_of(1, "ana", Role::Admin, "x", std::nullopt), std::nullopt, std::nullopt,
         AppError::validation(
             "Este usuario no tiene un negocio asignado. Consulta con quien administra el sistema."),
         std::nullopt},
        {"another business", user_of(1, "ana", Role::Admin), "biz-2", std::nullopt, AppError::other_business(),
         "biz-2"},
        {"same business, deactivated", user_of(1, "ana", Role::Admin), "biz-1", inactive,
         AppError::validation("El negocio está desactivado. Consulta con quien administra el sistema."), "biz-1"},
        {"same business without a record", user_of(1, "ana", Role::Admin), "biz-1", std::nullopt, std::nullopt,
         "biz-1"},
        {"unbound adopts the business", user_of(1, "ana", Role::Cashier), std::nullopt, inactive, std::nullopt,
         "biz-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        terminals->set_terminal(Terminal{"term-1", c.bound_to});
        businesses->set_business(c.local_business);
        // A null cloud business repository, so the unbound case binds straight to the user's
        // business without asking the cloud.
        TerminalContext context{"term-1", terminals, businesses, clock, nullptr};
        const auto outcome = context.ensure_user_business(c.user);
        if (c.expected) {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(), *c.expected);
        } else {
            EXPECT_TRUE(outcome) << outcome.error().debug_string();
        }
        // A refusal leaves the binding as it was; only an accepted unbound case sets it, to the
        // user's business.
        EXPECT_EQ(terminals->terminal()->business_id, c.bound_after);
    }
}

// With a cloud business repository, an unbound terminal asks it: a business it lacks is "not
// found", an inactive one is refused with neither a local copy nor a binding left behind, and only
// an active one is copied into the local repository and bound.
TEST_F(AuthServiceTest, AnUnboundTerminalTakesTheCloudBusinessOnlyWhenItIsThereAndActive) {
    cloud_businesses = std::make_shared<FakeCloudBusinessRepository>();
    TerminalContext context{"term-1", terminals, businesses, clock, cloud_businesses};
    const User ana = user_of(1, "ana", Role::Admin);

    EXPECT_EQ(context.ensure_user_business(ana).error(),
              AppError::validation("No se encontró el negocio de este usuario."));
    cloud_businesses->put(Business{"biz-1", "Tienda", "1-9", "Calle", "555", "Gracias", true, false});
    EXPECT_EQ(context.ensure_user_business(ana).error(),
              AppError::validation("El negocio de este usuario está desactivado."));
    EXPECT_EQ(businesses->get_business().value(), std::nullopt);
    EXPECT_EQ(terminals->terminal()->business_id, std::nullopt);

    const Business active{"biz-1", "Tienda", "1-9", "Calle", "555", "Gracias", true, true};
    cloud_businesses->put(active);
    ASSERT_TRUE(context.ensure_user_business(ana));
    EXPECT_EQ(businesses->get_business().value(), active);
    EXPECT_EQ(terminals->terminal()->business_id, "biz-1");
}

TEST_F(AuthServiceTest, ARememberedSessionThatCannotBeStoredLeavesNoRowAndOneLogLine) {
    auto auth = build();
    users->put(user_of(1, "ana", Role::Cashier));
    // The keyring fails, yet the sign-in succeeds; the session row for the remembered token must
    // not stay behind, and one log line tells why.
    remembered->fail_with(AppError::internal("no keyring"));
    const auto signed_in = auth->login("ana", "secreto", RememberSession::Yes);
    ASSERT_TRUE(signed_in);
    EXPECT_TRUE(sessions->rows().empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("no se pudo recordar la sesión: ")) << logged[0];
}

// The web sign-out may take its whole limit; meanwhile the user must already be signed out here.
TEST_F(AuthServiceTest, LogoutSignsOutLocallyBeforeTheWebIsTold) {
    auto web = std::make_shared<FakeWebAuthClient>();
    auto auth = build(web);
    users->put(user_of(1, "ana", Role::Cashier));
    ASSERT_TRUE(auth->login("ana", "secreto", RememberSession::Yes));
    ASSERT_EQ(sessions->rows().size(), 1u);

    const int logouts_before = web->logouts();
    std::optional<Result<std::optional<User>>> signed_in_meanwhile;
    // Starts at 99 so that the check further down proves the hook ran and saw the rows already
    // gone.
    std::size_t session_rows_meanwhile = 99;
    // Runs inside the web sign-out call, so it sees the state the local sign-out left before the
    // web was told.
    web->on_logout([&] {
        signed_in_meanwhile = auth->current_user();
        session_rows_meanwhile = sessions->rows().size();
    });
    auth->logout();
    ASSERT_TRUE(signed_in_meanwhile.has_value());
    ASSERT_TRUE(*signed_in_meanwhile);
    EXPECT_EQ(**signed_in_meanwhile, std::nullopt);
    EXPECT_EQ(session_rows_meanwhile, 0u);
    EXPECT_EQ(web->logouts(), logouts_before + 1);
}

TEST_F(AuthServiceTest, LogoutDeletesTheUsersSessionRowsEvenWhenTheTokenCannotBeRead) {
    auto web = std::make_shared<FakeWebAuthClient>();
    // The web is offline: the sign-out still tries it once, and the local steps must not wait on
    // its answer.
    web->fail_with(AppError::internal("offline"));
    auto auth = build(web);
    users->put(user_of(1, "ana", Role::Cashier));
    ASSERT_TRUE(auth->login("ana", "secreto", RememberSession::Yes));
    ASSERT_EQ(sessions->rows().size(), 1u);

    const int logouts_before = web->logouts();
    // A keyring that cannot be read hides the remembered token, yet the user's rows are deleted
    // all the same, by user rather than by token.
    remembered->fail_with(AppError::internal("keyring locked"));
    auth->logout();
    EXPECT_EQ(web->logouts(), logouts_before + 1);
    EXPECT_TRUE(sessions->rows().empty());
    EXPECT_EQ(auth->current_user().value(), std::nullopt);

    // The next start finds the token again, but no session row to restore.
    remembered->fail_with(std::nullopt);
    auto restarted = build(web);
    // The next start reads the token again, finds no row behind it, gives nobody back and clears
    // the stale token.
    EXPECT_EQ(restarted->restore_session().value(), std::nullopt);
    EXPECT_EQ(remembered->token(), std::nullopt);
}

// A keyring that does not answer holds its steps; the session changes here at once all the same.
TEST_F(AuthServiceTest, ASignOutEndsTheSessionAtOnceAndATokenTheKeyringStillHoldsSignsNobodyIn) {
    // Built in its default mode, this lane holds each keyring step until run_all.
    keyring = std::make_shared<FakeTaskLane>();
    auto auth = build();
    users->put(user_of(1, "ana", Role::Cashier));
    ASSERT_TRUE(auth->login("ana", "secreto", RememberSession::Yes));
    // Lets the sign-in's save of the token reach the keyring, so there is a token for the sign-out
    // to leave behind.
    keyring->run_all();
    const std::optional<std::string> token = remembered->token();
    ASSERT_TRUE(token);

    auth->logout();  // and the keyring answers no more
    EXPECT_EQ(auth->current_user().value(), std::nullopt);
    EXPECT_TRUE(sessions->rows().empty());
    // The sign-out's keyring step waits in the lane: the token is still stored, while the row and
    // the signed-in user are already gone.
    EXPECT_EQ(remembered->token(), token);
    EXPECT_EQ(keyring->waiting(), 1u);

    // The next start, with the keyring answering again, finds the token but nothing it opens.
    keyring = std::make_shared<FakeTaskLane>(FakeTaskLane::Mode::RunsAtOnce);
    // A lane that answers again: the restore finds the old token with no row, gives nobody back
    // and removes it.
    EXPECT_EQ(build()->restore_session().value(), std::nullopt);
    EXPECT_EQ(remembered->token(), std::nullopt);
}

TEST_F(AuthServiceTest, KeyringStepsKeepTheOrderAskedSoASignInRightAfterASignOutKeepsItsNewToken) {
    keyring = std::make_shared<FakeTaskLane>();
    auto auth = build();
    users->put(user_of(1, "ana", Role::Cashier));
    users->put(user_of(2, "beto", Role::Admin));

    // Ana's save, the sign-out's removal and Beto's save queue in the lane in this order; the row
    // for Beto is written at once.
    ASSERT_TRUE(auth->login("ana", "secreto", RememberSession::Yes));
    EXPECT_EQ(auth->current_user().value()->id, 1);
    auth->logout();
    ASSERT_TRUE(auth->login("beto", "secreto", RememberSession::Yes));
    EXPECT_EQ(auth->current_user().value()->id, 2);
    ASSERT_EQ(sessions->rows().size(), 1u);
    const std::string beto_hash = sessions->rows().begin()->first;
    EXPECT_EQ(sessions->rows().begin()->second.user_id, 2);
    EXPECT_EQ(remembered->token(), std::nullopt);  // the keyring has not been asked yet

    // Running the queue in order ends with Beto's save, so the keyring holds his token, whose hash
    // is the key of the one row left.
    keyring->run_all();
    ASSERT_TRUE(remembered->token());
    EXPECT_EQ(tokens->hash_token(*remembered->token()), beto_hash);
    ASSERT_EQ(sessions->rows().size(), 1u);
    EXPECT_EQ(sessions->rows().count(beto_hash), 1u);

    keyring = std::make_shared<FakeTaskLane>(FakeTaskLane::Mode::RunsAtOnce);
    // A restart with an answering keyring brings back Beto, the user of the last sign-in.
    const auto restored = build()->restore_session();
    ASSERT_TRUE(restored && *restored);
    EXPECT_EQ((*restored)->id, 2);
}

TEST_F(AuthServiceTest, ARestoreGivesUpOnAKeyringThatDoesNotAnswerWithinItsLimit) {
    users->put(user_of(1, "ana", Role::Cashier));
    // Built with the answering lane, this sign-in stores both the token and its row.
    ASSERT_TRUE(build()->login("ana", "secreto", RememberSession::Yes));

    // A lane that never runs on its own: the restore must give up after
    // CREDENTIAL_STORE_CALL_LIMIT, and the five extra seconds only bound how late it may be.
    keyring = std::make_shared<FakeTaskLane>();
    auto auth = build();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(auth->restore_session().value(), std::nullopt);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, CREDENTIAL_STORE_CALL_LIMIT);
    EXPECT_LT(took, CREDENTIAL_STORE_CALL_LIMIT + std::chrono::seconds(5));
    // Giving up forgets nothing: a later start may find the keyring answering again.
    keyring->run_all();
    EXPECT_EQ(auth->current_user().value(), std::nullopt);
    // The row stays, so a later start with a working keyring could still restore it.
    EXPECT_EQ(sessions->rows().size(), 1u);
}

TEST_F(AuthServiceTest, ALocalCopyWithoutPasswordSignsInThroughTheWebApi) {
    auto web = std::make_shared<FakeWebAuthClient>();
    User copy = user_of(9, "wendy", Role::Cashier);
    copy.password_hash = "";
    users->put(copy);
    User from_web = copy;
    from_web.display_name = "Wendy Web";
    web->add_account(from_web, "web-pass");

    auto without_web = build();
    // Without the web API a copy without a password cannot sign in; the fake hasher counts one
    // decoy, so a hash is still computed for the refusal.
    EXPECT_EQ(without_web->login("wendy", "web-pass", RememberSession::No).error().kind(),
              AppError::Kind::InvalidCredentials);
    EXPECT_EQ(hasher->decoys(), 1);

    auto auth = build(web);
    EXPECT_EQ(auth->login("Wendy", "wrong", RememberSession::No).error().kind(), AppError::Kind::InvalidCredentials);
    // The typed name is trimmed and lower-cased: both attempts reach the web as "wendy", and the
    // accepted one writes the web's display name into the local row.
    const auto signed_in = auth->login(" WENDY ", "web-pass", RememberSession::No);
    ASSERT_TRUE(signed_in) << signed_in.error().debug_string();
    EXPECT_EQ(signed_in->display_name, "Wendy Web");
    EXPECT_EQ(users->get(9)->display_name, "Wendy Web");
    EXPECT_EQ(web->logins(), (std::vector<std::string>{"wendy", "wendy"}));

    // A local user with a password hash is checked here, not by the web API.
    users->put(user_of(3, "ana", Role::Cashier));
    ASSERT_TRUE(auth->login("ana", "secreto", RememberSession::No));
    // The local user with a hash is checked here, so the web's login count stays at two.
    EXPECT_EQ(web->logins().size(), 2u);
}

TEST_F(AuthServiceTest, TheWebSessionEndsWhenItsUserIsRefusedHereOrSomeoneElseSignsIn) {
    auto web = std::make_shared<FakeWebAuthClient>();
    web->add_account(User{9, "biz-2", "wendy", "Wendy", Role::Admin, "", true, std::nullopt}, "web-pass");
    web->add_account(User{8, "biz-1", "walter", "Walter", Role::Admin, "", true, std::nullopt}, "web-pass");
    users->put(user_of(3, "ana", Role::Cashier));
    terminals->set_terminal(Terminal{"term-1", "biz-1"});
    auto auth = build(web);

    const auto login = [&](std::string_view name, std::string_view password) {
        return auth->login(name, password, RememberSession::No).has_value();
    };
    struct Step {
        std::string_view name;
        std::function<bool()> sign_in;
        bool signed_in;
        // The counts run on from step to step, since every step uses the same service.
        int logouts;  // counted since the start
    };
    // Each sign-in the web accepts but this terminal then refuses, for another business (biz-2 on
    // a terminal of biz-1) or a failed local copy, ends that web session, adding one logout. A web
    // refusal opens nothing and adds none. An accepted web sign-in keeps its session until a local
    // sign-in replaces it; start_session adds one more.
    const Step steps[] = {
        {"accepted by the web api, then another business", [&] { return login("wendy", "web-pass"); }, false,
         1},
        {"accepted by the web api, then the copy fails",
         [&] {
             users->fail_saves_with(AppError::internal("disk full"));
             const bool signed_in = login("walter", "web-pass");
             users->fail_saves_with(std::nullopt);
             return signed_in;
         },
         false, 2},
        {"rejected by the web api", [&] { return login("walter", "wrong"); }, false, 2},
        {"signed in through the web api", [&] { return login("walter", "web-pass"); }, true, 2},
        {"a local user signs in", [&] { return login("ana", "secreto"); }, true, 3},
        {"an identified user starts a session",
         [&] {
             return auth->start_session(user_of(4, "gina", Role::Admin), RememberSession::No).has_value();
         },
         true, 4},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.sign_in(), step.signed_in);
        EXPECT_EQ(web->logouts(), step.logouts);
    }
}

// A page load brings back the remembered user, whose web session, if any, is not the one held here.
TEST_F(AuthServiceTest, ARestoredUserInheritsNoWebSession) {
    users->put(user_of(1, "ana", Role::Admin));
    ASSERT_TRUE(build()->login("ana", "secreto", RememberSession::Yes));
    auto web = std::make_shared<FakeWebAuthClient>();
    auto auth = build(web);

    // The restore drops the web session held here, whatever it was, which is the one logout
    // counted.
    const auto restored = auth->restore_session();
    ASSERT_TRUE(restored && *restored);
    EXPECT_EQ(web->logouts(), 1);
    // Later loads find her signed in already: nothing changes hands.
    EXPECT_EQ(auth->restore_session().value()->id, 1);
    EXPECT_EQ(web->logouts(), 1);
    // Nobody to bring back: nobody signs in.
    auth->logout();
    // Counted after the sign-out, which itself may tell the web; a restore with nobody remembered
    // must add no logout.
    const int logouts = web->logouts();
    EXPECT_EQ(auth->restore_session().value(), std::nullopt);
    EXPECT_EQ(web->logouts(), logouts);
}

TEST_F(AuthServiceTest, AUserSignsInThroughTheWebOnlyWhenTheWebApiIsThereAndTheRowHoldsNoPassword) {
    User web_copy = user_of(9, "wendy", Role::Admin);
    web_copy.password_hash = "";
    const User with_password = user_of(3, "ana", Role::Admin);
    const auto with_web = build(std::make_shared<FakeWebAuthClient>());
    const auto without_web = build();
    // Only the pair of a configured web client and an empty hash goes to the web; every other mix
    // signs in on this terminal.
    EXPECT_EQ(with_web->sign_in_path(web_copy), SignInPath::Web);
    EXPECT_EQ(with_web->sign_in_path(with_password), SignInPath::ThisTerminal);
    EXPECT_EQ(without_web->sign_in_path(web_copy), SignInPath::ThisTerminal);
    EXPECT_EQ(without_web->sign_in_path(with_password), SignInPath::ThisTerminal);
}

// A start drops the web session of the user it takes back from the remembered session; that user signs in
// to the web again without being signed out here, whatever the web answers, and keeps the remembered session.
TEST_F(AuthServiceTest, ARestoredWebUserRenewsTheWebSessionAndStaysSignedInWhateverTheWebAnswers) {
    auto web = std::make_shared<FakeWebAuthClient>();
    const User wendy{9, "biz-1", "wendy", "Wendy", Role::Admin, "", true, std::nullopt};
    web->add_account(wendy, "web-pass");
    terminals->set_terminal(Terminal{"term-1", "biz-1"});
    // Remembered sign-in, so the restart below brings Wendy back from the token.
    ASSERT_TRUE(build(web)->login("wendy", "web-pass", RememberSession::Yes));
    const auto token = remembered->token();
    ASSERT_TRUE(token);

    auto auth = build(web);  // the program started again
    ASSERT_EQ(auth->restore_session().value()->id, 9);
    // The restore has dropped the web session; the renewal below must not drop it again, so this
    // count must hold to the end.
    const int dropped = web->logouts();
    const auto still_wendy = [&] {
        const auto user = auth->current_user();
        return user && *user && (*user)->id == 9;
    };

    const auto start = auth->start_web_session_renewal();
    ASSERT_TRUE(start) << start.error().debug_string();
    EXPECT_EQ(start->peer, SignInPeer::WebApi);
    // A wrong password at renewal is refused but leaves Wendy signed in here.
    EXPECT_EQ(auth->renew_web_session(*start, "wrong").error().kind(), AppError::Kind::InvalidCredentials);
    EXPECT_TRUE(still_wendy());
    web->fail_with(AppError::validation("No se pudo conectar con la web."));
    // A web failure reaches the caller with the web's own message, and still signs nobody out.
    EXPECT_EQ(auth->renew_web_session(*start, "web-pass").error().user_message(),
              "No se pudo conectar con la web.");
    EXPECT_TRUE(still_wendy());
    web->fail_with(std::nullopt);

    const auto renewed = auth->renew_web_session(*auth->start_web_session_renewal(), "web-pass");
    ASSERT_TRUE(renewed) << renewed.error().debug_string();
    EXPECT_EQ(renewed->id, 9);
    EXPECT_TRUE(still_wendy());
    // Four web logins: the first sign-in, the wrong password, the failed call and this renewal,
    // each under the normalised name.
    EXPECT_EQ(web->logins(), (std::vector<std::string>{"wendy", "wendy", "wendy", "wendy"}));
    EXPECT_EQ(web->logouts(), dropped);
    EXPECT_EQ(remembered->token(), token);
    EXPECT_EQ(sessions->rows().size(), 1u);

    // A wrong password counts toward the name's lockout as at the sign-in.
    for (int i = 0; i < 5; ++i) {
        const auto again = auth->start_web_session_renewal();
        ASSERT_TRUE(again) << i;
        (void)auth->renew_web_session(*again, "mal");
    }
    EXPECT_EQ(auth->start_web_session_renewal().error().kind(), AppError::Kind::TooManyAttempts);
    EXPECT_TRUE(still_wendy());
}

TEST_F(AuthServiceTest, AWebSessionIsRenewedOnlyForAWebUserStillSignedInWhenTheWebAnswers) {
    auto web = std::make_shared<FakeWebAuthClient>();
    const User wendy{9, "biz-1", "wendy", "Wendy", Role::Admin, "", true, std::nullopt};
    web->add_account(wendy, "web-pass");
    terminals->set_terminal(Terminal{"term-1", "biz-1"});
    users->put(user_of(3, "ana", Role::Admin));
    auto auth = build(web);

    // Nobody signed in is NotAuthenticated; a local user signed in is a Validation refusal, since
    // there is no web session to renew.
    EXPECT_EQ(auth->start_web_session_renewal().error().kind(), AppError::Kind::NotAuthenticated);
    ASSERT_TRUE(auth->login("ana", "secreto", RememberSession::No));
    EXPECT_EQ(auth->start_web_session_renewal().error().kind(), AppError::Kind::Validation);

    struct Case {
        std::string_view name;
        std::function<void()> meanwhile;
        bool someone_signed_in;
    };
    const Case cases[] = {
        {"signed out", [&] { auth->logout(); }, false},
        {"someone else signed in", [&] { ASSERT_TRUE(auth->login("ana", "secreto", RememberSession::No)); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(auth->login("wendy", "web-pass", RememberSession::No));
        const auto start = auth->start_web_session_renewal();
        ASSERT_TRUE(start);
        // Between the start of the renewal and its end the signed-in user changes, so the renewal
        // must not hand the web session to whoever is now here.
        c.meanwhile();
        const int logouts = web->logouts();
        EXPECT_EQ(auth->renew_web_session(*start, "web-pass").error().kind(),
                  AppError::Kind::NotAuthenticated);
        // The web has opened a session for the password just given; refusing the renewal must
        // close it again, one logout more.
        EXPECT_EQ(web->logouts(), logouts + 1) << "the session the web just opened is dropped";
        EXPECT_EQ(auth->current_user().value().has_value(), c.someone_signed_in);
    }
}

// The part of a sign-in that runs before any peer could be asked says whether the rest asks one, so that
// a user known here never waits behind a peer.
TEST_F(AuthServiceTest, StartingASignInTellsWhetherTheRestAsksThePeerAndWhich) {
    User web_copy = user_of(9, "wendy", Role::Cashier);
    web_copy.password_hash = "";
    users->put(web_copy);
    users->put(user_of(3, "ana", Role::Cashier));
    enum class Mode { LocalOnly, WebApi, CloudDatabase };
    struct Case {
        std::string_view name;
        Mode mode;
        bool terminal_bound;
        std::string typed;
        std::optional<SignInPeer> peer;
    };
    // A user known here with a password on a bound terminal never waits on a peer, whatever is
    // configured; an unknown name goes to the configured peer, or to none. A web copy without a
    // password goes to the web. An unbound terminal with the cloud asks the cloud even for a known
    // user, so it can be bound.
    const Case cases[] = {
        {"known here, web api configured", Mode::WebApi, true, "ana", std::nullopt},
        {"known here, cloud configured", Mode::CloudDatabase, true, " ANA ", std::nullopt},
        {"unknown, nothing configured", Mode::LocalOnly, true, "nadie", std::nullopt},
        {"unknown, web api", Mode::WebApi, true, "marta", SignInPeer::WebApi},
        {"unknown, cloud", Mode::CloudDatabase, true, "marta", SignInPeer::CloudDatabase},
        {"a web copy without password", Mode::WebApi, true, "wendy", SignInPeer::WebApi},
        {"known here on a terminal the cloud has yet to bind", Mode::CloudDatabase, false, "ana",
         SignInPeer::CloudDatabase},
        {"known here on an unbound terminal without cloud", Mode::LocalOnly, false, "ana", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        terminals->set_terminal(Terminal{"term-1", c.terminal_bound ? std::optional<std::string>("biz-1")
                                                                    : std::nullopt});
        // Set before build, since the terminal context reads this field only when the service is
        // built.
        cloud_businesses =
            c.mode == Mode::CloudDatabase ? std::make_shared<FakeCloudBusinessRepository>() : nullptr;
        std::shared_ptr<WebAuthClient> web;
        if (c.mode == Mode::WebApi) web = std::make_shared<FakeWebAuthClient>();
        std::shared_ptr<CloudUserDirectory> cloud;
        if (c.mode == Mode::CloudDatabase) cloud = std::make_shared<FakeCloudUserDirectory>();
        auto auth = build(web, cloud);
        const auto start = auth->start_login(c.typed);
        ASSERT_TRUE(start) << start.error().debug_string();
        EXPECT_EQ(start->peer, c.peer);
        // The start gives back the normalised name, " ANA " becoming the form normalize_username
        // gives.
        EXPECT_EQ(start->username, normalize_username(c.typed));
    }
}

TEST_F(AuthServiceTest, ALockedOutNameIsRefusedBeforeAnythingIsLookedUp) {
    auto auth = build(std::make_shared<FakeWebAuthClient>());
    // Five failed sign-ins lock the name "marta".
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(auth->login("marta", "mal", RememberSession::No));
    // A failing user repository makes sure the start refuses on the lockout before any lookup: a
    // lookup would surface this disk error instead.
    users->fail_with(AppError::internal("disco"));
    const auto start = auth->start_login("marta");
    ASSERT_FALSE(start);
    EXPECT_EQ(start.error().kind(), AppError::Kind::TooManyAttempts);
}

TEST_F(AuthServiceTest, ACloudUserSignsInAndIsCopiedEvenIfTheCopyFails) {
    auto cloud = std::make_shared<FakeCloudUserDirectory>();
    cloud->put(user_of(20, "nube", Role::Admin));
    auto auth = build(nullptr, cloud);
    ASSERT_TRUE(auth->login("nube", "secreto", RememberSession::No));
    // A cloud sign-in copies the user into the local repository under the cloud's id.
    EXPECT_EQ(users->get(20)->username, "nube");

    users->delete_user(20).value();
    // With the local copy gone and saves failing, the sign-in under "NUBE" still succeeds; the
    // failed copy costs only one log line.
    users->fail_saves_with(AppError::internal("disk full"));
    ASSERT_TRUE(auth->login("NUBE", "secreto", RememberSession::No));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("no se pudo guardar el usuario en este equipo: ")) << logged[0];

    // With the web API configured, the cloud directory is never asked.
    const int lookups = cloud->lookups();
    // Both peers configured: the web API answers the sign-in and the cloud directory's count of
    // lookups does not move.
    auto with_web = build(std::make_shared<FakeWebAuthClient>(), cloud);
    EXPECT_EQ(with_web->login("otro", "x", RememberSession::No).error().kind(), AppError::Kind::InvalidCredentials);
    EXPECT_EQ(cloud->lookups(), lookups);
}

TEST_F(AuthServiceTest, ForgetWithNobodySignedInTouchesNothing) {
    auto web = std::make_shared<FakeWebAuthClient>();
    auto auth = build(web);
    ASSERT_TRUE(remembered->save_remembered_token("tok"));
    // Nobody is signed in, so forgetting succeeds without touching the remembered token or telling
    // the web.
    ASSERT_TRUE(auth->forget_current_user());
    EXPECT_EQ(remembered->token(), "tok");
    EXPECT_EQ(web->logouts(), 0);
}

}  // namespace
}  // namespace tarvel
