/*
 * Runs the authentication commands through their registered handlers against an AuthService over a
 * SQLite database in a temporary folder. The service uses a fake clock, password hasher and
 * credential store, plus a fake cloud user directory or web client where a case needs one. A
 * Program holds one such service. Restarting builds a new Program over the same folder, credential
 * store, clock and hasher, so stored rows, the remembered token and hasher counts carry over while
 * whatever the service keeps in memory starts again. Tests move the clock to check lock windows
 * and expiry, read the sessions table through a raw connection, and split handed-off commands with
 * first_part to check their lane.
 */
#include "presentation/auth_commands.hpp"

#include <gtest/gtest.h>

#include <string>

#include "application/auth_service.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_cloud_user_directory.hpp"
#include "fakes/fake_credential_store.hpp"
#include "fakes/fake_password_hasher.hpp"
#include "fakes/fake_task_lane.hpp"
#include "fakes/fake_token_generator.hpp"
#include "fakes/fake_web_auth_client.hpp"
#include "infrastructure/platform/credential_remembered_session_store.hpp"
#include "infrastructure/sqlite/sqlite_business_repository.hpp"
#include "infrastructure/sqlite/sqlite_session_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_repository.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"  // shared with the infrastructure tests
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

// The same starting instant, in milliseconds for the clock and in seconds for comparing with the
// sessions table's expires_at.
constexpr EpochMillis START_MS = 1'700'000'000'000;
constexpr std::int64_t START_SECS = 1'700'000'000;

// One running program over the shared "pos.db" and credential store: a "restart" is a new one. Without a
// web API or a cloud database it is a local till.
struct Program {
    // cloud_users and web default to null, which gives a local till. The members are declared as
    // database, users, auth, which is the order these initializers rely on.
    Program(const std::filesystem::path& folder, std::shared_ptr<CredentialStore> credentials,
            std::shared_ptr<FakeClock> clock, std::shared_ptr<FakePasswordHasher> hasher,
            std::shared_ptr<CloudUserDirectory> cloud_users = nullptr, std::shared_ptr<WebAuthClient> web = nullptr)
        : database(testing::open_or_fail(folder)), users(std::make_shared<SqliteUserRepository>(database)) {
        // Registers the terminal before the service is built; the result is discarded.
        auto terminal = std::make_shared<TerminalContext>(
            TerminalContext{"term-1", std::make_shared<SqliteTerminalRepository>(database),
                            std::make_shared<SqliteBusinessRepository>(database), clock, nullptr});
        (void)terminal->terminals->ensure_terminal("term-1", clock->now_ms());
        // The task lane runs work at once, so anything the service queues has finished when the
        // command returns.
        auth = std::make_shared<AuthService>(users, std::make_shared<SqliteSessionRepository>(database), hasher,
                                             std::make_shared<FakeTokenGenerator>(),
                                             std::make_shared<CredentialRememberedSessionStore>(credentials),
                                             std::make_shared<FakeTaskLane>(FakeTaskLane::Mode::RunsAtOnce), terminal,
                                             std::move(cloud_users), std::move(web));
        states.manage(auth);
    }

    // Finds the handler by name. An argument error comes back as the outer result's string error;
    // otherwise the whole body is run and its own result returned.
    Read<Result<Json>> call(std::string_view name, const Json& args) {
        for (const CommandEntry& entry : auth_commands()) {
            if (entry.name != name) continue;
            const CommandCall command_call(name, args, states);
            auto body = entry.handler(command_call);
            if (!body) return std::unexpected(body.error());
            return (*body)();
        }
        // An unknown name is a string error, like an argument rejection.
        return std::unexpected("no such command");
    }
    // The part of a command that runs on its own lane.
    BodyStep first_part(std::string_view name) {
        for (const CommandEntry& entry : auth_commands()) {
            if (entry.name != name) continue;
            // Every command split this way must be registered on the Local lane.
            EXPECT_EQ(entry.lane, CommandLane::Local);
            // Empty arguments, since both commands split here take none.
            auto body = entry.handler(CommandCall(entry.name, Json::object(), states));
            if (!body) return std::unexpected(AppError::internal(body.error()));
            // Either the finished answer or a Handoff naming its lane and the rest still to run.
            return body->first_part();
        }
        return std::unexpected(AppError::internal("no such command"));
    }
    // Flags an argument rejection as a test failure; otherwise returns the command's own result,
    // success or error.
    Result<Json> run(std::string_view name, const Json& args = Json::object()) {
        auto answer = call(name, args);
        EXPECT_TRUE(answer) << answer.error();
        return answer ? *answer : std::unexpected(AppError::internal("rejected"));
    }
    // remember asks for a session that outlives a restart.
    Result<Json> login(std::string_view username, std::string_view password, bool remember = false) {
        return run("auth_login", Json{{"username", username}, {"password", password}, {"remember", remember}});
    }

    std::shared_ptr<LocalDatabase> database;
    std::shared_ptr<SqliteUserRepository> users;
    std::shared_ptr<AuthService> auth;
    StateRegistry states;
};

class AuthCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ana is an active cashier with a password, inés an inactive admin, and vacío an active
        // cashier whose stored hash is empty.
        put_user(User{1, "biz-1", "ana", "Ana Pérez", Role::Cashier, FakePasswordHasher::hash_of("secreto"), true,
                      std::nullopt});
        put_user(User{2, "biz-1", "inés", "Inés", Role::Admin, FakePasswordHasher::hash_of("clave"), false,
                      std::nullopt});
        put_user(User{3, "biz-1", "vacío", "Sin clave", Role::Cashier, "", true, std::nullopt});
        // Counts start at zero for each test.
        hasher->reset_counts();
    }
    void put_user(const User& user) { ASSERT_TRUE(program->users->save_user(user)); }
    // The fake clock counts milliseconds.
    void set_secs(std::int64_t secs) { clock->set(secs * 1000); }
    // A local till over the same folder and credential store, so saved rows and the remembered
    // token survive.
    std::unique_ptr<Program> restart() { return std::make_unique<Program>(dir.path(), credentials, clock, hasher); }

    TempDir dir;
    std::shared_ptr<FakeCredentialStore> credentials = std::make_shared<FakeCredentialStore>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(START_MS);
    std::shared_ptr<FakePasswordHasher> hasher = std::make_shared<FakePasswordHasher>();
    // Initialised last, after the folder, credentials, clock and hasher it is given.
    std::unique_ptr<Program> program = restart();
};

TEST_F(AuthCommandsTest, ASuccessfulSignInAnswersTheUserWithItsPermissionsInOrder) {
    // Surrounding spaces and letter case in the name are ignored.
    const auto answer = program->login("  ANA ", "secreto");
    ASSERT_TRUE(answer) << answer.error().debug_string();
    // The answer's fields, then the cashier's five permissions in the order the answer lists them.
    EXPECT_EQ(
        answer->dump(),
        R"({"id":1,"username":"ana","displayName":"Ana Pérez","role":"cashier","active":true,)"
        R"("permissions":["sell","view_cash","open_close_cash","grant_credit","receive_credit_payments"],)"
        R"("signsInThroughWeb":false})");
    // Now signed in, so restoring answers the same user.
    EXPECT_EQ(program->run("auth_restore_session")->at("id"), 1);
}

// The keyring may not answer for its whole limit: only a restore that needs its token waits for it, and
// not on the local workers.
TEST_F(AuthCommandsTest, ARestoreWaitsForTheKeyringOffTheLocalWorkers) {
    const auto restore_first_part = [&]() -> BodyStep {
        for (const CommandEntry& entry : auth_commands()) {
            if (entry.name != "auth_restore_session") continue;
            EXPECT_EQ(entry.lane, CommandLane::Local);
            auto body = entry.handler(CommandCall(entry.name, Json::object(), program->states));
            EXPECT_TRUE(body);
            return body->first_part();
        }
        return std::unexpected(AppError::internal("no such command"));
    };
    // Nobody is signed in, so the first part hands off to the keyring lane. Its rest answers null,
    // since nothing is remembered.
    BodyStep nobody = restore_first_part();
    const auto* handoff = std::get_if<Handoff>(&nobody);
    ASSERT_NE(handoff, nullptr);
    EXPECT_EQ(handoff->lane, CommandLane::KeyringWaiters);
    EXPECT_EQ(handoff->rest().value(), Json(nullptr));

    // After a sign-in the first part answers at once with the user, without a handoff.
    ASSERT_TRUE(program->login("ana", "secreto"));
    BodyStep signed_in = restore_first_part();
    ASSERT_TRUE(std::holds_alternative<Result<Json>>(signed_in));
    EXPECT_EQ(std::get<Result<Json>>(signed_in)->at("id"), 1);
}

TEST_F(AuthCommandsTest, AStoredNameThatIsNotTextFailsTheSignInAndLeavesNobodySignedIn) {
    // User 5's display name is not text. The password is right, so only the stored name can fail
    // the sign-in.
    put_user(User{5, "biz-1", "rota", "Jos\xE9", Role::Admin, FakePasswordHasher::hash_of("clave"), true,
                  std::nullopt});
    const auto answer = program->login("rota", "clave", true);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), AppError::Kind::Internal);
    // Nothing is left behind: no current user, no remembered token and no session row, even though
    // remember was asked for.
    EXPECT_EQ(program->auth->lock_current_user().id(), std::nullopt);
    EXPECT_EQ(credentials->read_secret("remembered-session").value(), std::nullopt);
    testing::RawDatabase raw(dir.path());
    EXPECT_EQ(raw.value("SELECT count(*) FROM sessions"), "0");
}

TEST_F(AuthCommandsTest, RejectedPasswordsCostOneVerificationEachAndOnlyThoseCount) {
    struct Case {
        std::string_view name;
        std::string_view username;
        std::string_view password;
        AppError::Kind kind;
        // Decoy verifications the hasher sees on each attempt.
        int decoys;
        bool counted;
    };
    // INÉS matches inés, so matching ignores case for accented letters too. Only the inactive
    // account with the right password fails without counting.
    const Case cases[] = {
        {"wrong password", "ana", "otra", AppError::Kind::InvalidCredentials, 0, true},
        {"unknown user", "nadie", "otra", AppError::Kind::InvalidCredentials, 1, true},
        {"empty stored hash", "vacío", "", AppError::Kind::InvalidCredentials, 1, true},
        {"inactive, wrong password", "inés", "otra", AppError::Kind::InvalidCredentials, 0, true},
        {"inactive, right password", "INÉS", "clave", AppError::Kind::AccountDisabled, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Program for each case over the same rows, with the hasher's counts reset.
        auto fresh = restart();
        hasher->reset_counts();
        for (int attempt = 1; attempt <= 5; ++attempt) {
            const auto answer = fresh->login(c.username, c.password);
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().kind(), c.kind);
        }
        // Every attempt verifies once, whatever the reason it fails.
        EXPECT_EQ(hasher->verifications(), 5);
        // The unknown user and the empty hash add one decoy per attempt, giving 5 in those cases
        // and 0 in the others.
        EXPECT_EQ(hasher->decoys(), 5 * c.decoys);
        // A sixth attempt is refused before any verification only when the five were counted.
        const auto sixth = fresh->login(c.username, c.password);
        ASSERT_FALSE(sixth);
        EXPECT_EQ(sixth.error().kind(), c.counted ? AppError::Kind::TooManyAttempts : c.kind);
        // A counted sixth attempt is refused with no verification, so the count stays 5. An
        // uncounted one verifies again, giving 6.
        EXPECT_EQ(hasher->verifications(), c.counted ? 5 : 6);
    }
}

TEST_F(AuthCommandsTest, TheFifthFailureLocksThatNameForTheRestOfTheWindow) {
    // Failures at +0, +10, +20, +30 and +40 seconds.
    for (int i = 0; i < 5; ++i) {
        set_secs(START_SECS + i * 10);
        EXPECT_EQ(program->login("ana", "mal").error().kind(), AppError::Kind::InvalidCredentials);
    }
    set_secs(START_SECS + 50);
    const auto locked = program->login("ana", "secreto");
    ASSERT_FALSE(locked);
    // The lock runs 300 seconds from the fifth failure, so 40 + 300 - 50 = 290 seconds are left,
    // even with the right password.
    EXPECT_EQ(locked.error(), AppError::too_many_attempts(290));
    // 290 seconds are shown as 5 minutes.
    EXPECT_EQ(locked.error().user_message(), "Demasiados intentos fallidos. Inténtalo de nuevo en 5 minutos.");
    // Another name is not locked and gets its own answer.
    EXPECT_TRUE(program->login("Inés", "clave").error().kind() == AppError::Kind::AccountDisabled);
    set_secs(START_SECS + 40 + 300);
    // At exactly +340 seconds the lock has ended.
    EXPECT_TRUE(program->login("ana", "secreto"));
}

TEST_F(AuthCommandsTest, TheTwentiethFailureLocksEveryNameAndSuccessClearsOnlyItsOwn) {
    // Four failures, one short of ana's lock.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(program->login("ana", "mal"));
    EXPECT_TRUE(program->login("ana", "secreto"));  // ana's four are forgotten, the overall four stay
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(program->login("ana", "mal"));
    EXPECT_TRUE(program->login("ana", "secreto"));
    // 4 + 4 + 11 = 19 failures across all names so far.
    for (int i = 0; i < 11; ++i) EXPECT_FALSE(program->login("nombre" + std::to_string(i), "x"));
    // The twentieth failure falls at +7 seconds and starts the overall lock.
    set_secs(START_SECS + 7);
    EXPECT_FALSE(program->login("otro", "x"));  // the twentieth
    set_secs(START_SECS + 10);
    const auto locked = program->login("ana", "secreto");
    ASSERT_FALSE(locked);
    // 300 seconds from +7, read at +10, leaves 297 seconds, even for the right password.
    EXPECT_EQ(locked.error(), AppError::too_many_attempts(297));
    // A name that never failed is locked all the same.
    EXPECT_EQ(program->login("nunca-falló", "x").error(), AppError::too_many_attempts(297));
}

TEST_F(AuthCommandsTest, ACallWithoutThePasswordIsRefusedAndCountsNothing) {
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(program->login("ana", "mal"));
    for (int i = 0; i < 3; ++i) {
        // Without password the arguments are rejected before the command runs, as a string error
        // naming the key.
        const auto refused = program->call("auth_login", Json{{"username", "ana"}, {"remember", false}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
                  "invalid args `password` for command `auth_login`: command auth_login missing required key password");
    }
    // Only the four wrong passwords reached the hasher.
    EXPECT_EQ(hasher->verifications(), 4);
    EXPECT_TRUE(program->login("ana", "secreto"));  // still one failure short of the lock
}

TEST_F(AuthCommandsTest, ARememberedSessionSurvivesARestartAndIsExtendedEachTime) {
    ASSERT_TRUE(program->login("ana", "secreto", true));
    testing::RawDatabase raw(dir.path());
    // A remembered session expires 2'592'000 seconds, which is 30 days, after the sign-in.
    EXPECT_EQ(raw.value("SELECT expires_at FROM sessions"), std::to_string(START_SECS + 2'592'000));

    set_secs(START_SECS + 86'400);
    // A day later a new Program restores ana from the remembered token.
    auto next_day = restart();
    const auto restored = next_day->run("auth_restore_session");
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->at("username"), "ana");
    // Restoring moves the expiry to 30 days from the restore.
    EXPECT_EQ(raw.value("SELECT expires_at FROM sessions"), std::to_string(START_SECS + 86'400 + 2'592'000));
    // Already signed in: answered as is, nothing extended.
    set_secs(START_SECS + 90'000);
    EXPECT_EQ(next_day->run("auth_restore_session")->at("id"), 1);
    EXPECT_EQ(raw.value("SELECT expires_at FROM sessions"), std::to_string(START_SECS + 86'400 + 2'592'000));

    // A session whose expiry equals now is over: row and token go.
    set_secs(START_SECS + 86'400 + 2'592'000);
    auto too_late = restart();
    // An expiry equal to now counts as over.
    EXPECT_EQ(too_late->run("auth_restore_session").value(), Json(nullptr));
    EXPECT_EQ(raw.value("SELECT count(*) FROM sessions"), "0");
    EXPECT_EQ(credentials->read_secret("remembered-session").value(), std::nullopt);
}

TEST_F(AuthCommandsTest, EverySignInForgetsThePreviousRememberedSession) {
    ASSERT_TRUE(program->login("ana", "secreto", true));
    put_user(User{4, "biz-1", "beto", "Beto", Role::Admin, FakePasswordHasher::hash_of("b"), true, std::nullopt});
    // beto signs in without remember, yet ana's remembered row and token are removed.
    ASSERT_TRUE(program->login("beto", "b", false));
    testing::RawDatabase raw(dir.path());
    EXPECT_EQ(raw.value("SELECT count(*) FROM sessions"), "0");
    EXPECT_EQ(credentials->read_secret("remembered-session").value(), std::nullopt);
}

TEST_F(AuthCommandsTest, ARestoredUserWhoWasDeactivatedIsForgotten) {
    ASSERT_TRUE(program->login("ana", "secreto", true));
    // Ana's row is replaced by an inactive one with no hash before the restart.
    put_user(User{1, "biz-1", "ana", "Ana Pérez", Role::Cashier, "", false, std::nullopt});
    auto restarted = restart();
    // The restore refuses the inactive user and drops the token.
    EXPECT_EQ(restarted->run("auth_restore_session").value(), Json(nullptr));
    EXPECT_EQ(credentials->read_secret("remembered-session").value(), std::nullopt);
}

TEST_F(AuthCommandsTest, LogoutAndForgetEndTheSession) {
    ASSERT_TRUE(program->login("ana", "secreto", true));
    // Logout answers null and leaves nothing to restore.
    EXPECT_EQ(program->run("auth_logout").value(), Json(nullptr));
    EXPECT_EQ(program->run("auth_restore_session").value(), Json(nullptr));
    EXPECT_EQ(credentials->read_secret("remembered-session").value(), std::nullopt);
    EXPECT_EQ(program->run("auth_logout").value(), Json(nullptr));  // nobody signed in: still null

    // With the credential store unreadable the rows go all the same, so no restart restores it.
    ASSERT_TRUE(program->login("ana", "secreto", true));
    credentials->failing = true;
    // Even with the credential store failing, logout answers null.
    EXPECT_EQ(program->run("auth_logout").value(), Json(nullptr));
    credentials->failing = false;
    // The session row is gone, so a restart restores nobody.
    EXPECT_EQ(restart()->run("auth_restore_session").value(), Json(nullptr));

    // On a till whose cloud database has Ana too. Nobody signed in: forgetting changes nothing.
    auto cloud = std::make_shared<FakeCloudUserDirectory>();
    cloud->put(*program->users->find_user_by_id(1).value());
    // Replaces the fixture's local till with one that has the cloud directory.
    program = std::make_unique<Program>(dir.path(), credentials, clock, hasher, cloud);
    ASSERT_TRUE(program->login("ana", "secreto", true));
    // A second Program over the same folder has nobody signed in in memory, so its forget does
    // nothing and ana's token stays.
    auto other = std::make_unique<Program>(dir.path(), credentials, clock, hasher, cloud);
    EXPECT_EQ(other->run("auth_forget_user").value(), Json(nullptr));
    EXPECT_TRUE(credentials->read_secret("remembered-session").value());
    // Signed in: the local copy and its sessions go.
    EXPECT_EQ(program->run("auth_forget_user").value(), Json(nullptr));
    EXPECT_EQ(program->users->find_user_by_id(1).value(), std::nullopt);
    EXPECT_EQ(credentials->read_secret("remembered-session").value(), std::nullopt);
    testing::RawDatabase raw(dir.path());
    EXPECT_EQ(raw.value("SELECT count(*) FROM sessions"), "0");
}

// A user whom nothing but this till knows could never sign in again once forgotten: the user stays,
// signed in, and can sign in again later. Everyone else is forgotten and signs in again from where
// they are known. On a local till that is nobody; with a web API, the web's users, whose rows hold no
// password; with a cloud database, the users the cloud has under the same id and name.
TEST_F(AuthCommandsTest, ForgettingAUserOnlyThisTillKnowsIsRefusedAndTheUserSignsInAgain) {
    enum class Mode { LocalOnly, WebApi, CloudDatabase };
    // Whether the cloud holds the user, holds the same name under another id, or fails when asked.
    enum class InCloud { No, Same, OtherId, NotAnswering };
    const std::string only_here =
        "No se puede olvidar tu usuario: solo este equipo lo conoce y no podrías volver a ingresar.";
    struct Case {
        std::string_view name;
        Mode mode;
        Role role;
        bool password_here;  // else the row holds none, as a web user's does
        InCloud in_cloud;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"local till, administrator", Mode::LocalOnly, Role::Admin, true, InCloud::No, only_here},
        {"local till, cashier", Mode::LocalOnly, Role::Cashier, true, InCloud::No, only_here},
        {"web api, web user", Mode::WebApi, Role::Admin, false, InCloud::No, std::nullopt},
        {"web api, password of this till", Mode::WebApi, Role::Admin, true, InCloud::No, only_here},
        {"cloud, user the cloud has", Mode::CloudDatabase, Role::Admin, true, InCloud::Same, std::nullopt},
        {"cloud, user the cloud lacks", Mode::CloudDatabase, Role::Admin, true, InCloud::No, only_here},
        {"cloud, another user of that name there", Mode::CloudDatabase, Role::Cashier, true, InCloud::OtherId,
         only_here},
        {"cloud not answering", Mode::CloudDatabase, Role::Admin, true, InCloud::NotAnswering,
         "No se pudo olvidar el usuario: la nube no responde. Inténtalo de nuevo."},
    };
    // Ids from 101 up, one per case, so cases never share a user in the common database.
    std::int64_t id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const User user{++id, "biz-1", "usuario-" + std::to_string(id), "Usuario", c.role,
                        c.password_here ? FakePasswordHasher::hash_of("clave-buena") : "", true, std::nullopt};
        put_user(user);
        std::shared_ptr<FakeWebAuthClient> web;
        if (c.mode == Mode::WebApi) {
            web = std::make_shared<FakeWebAuthClient>();
            // The web knows the user with the same password.
            web->add_account(user, "clave-buena");
        }
        std::shared_ptr<FakeCloudUserDirectory> cloud;
        if (c.mode == Mode::CloudDatabase) {
            cloud = std::make_shared<FakeCloudUserDirectory>();
            User there = user;
            there.password_hash = FakePasswordHasher::hash_of("clave-buena");
            // Same name under a different id, so the cloud does not count as knowing this user.
            if (c.in_cloud == InCloud::OtherId) there.id = id + 1000;
            // NotAnswering also stores the user, so the sign-in below works before the failure is
            // switched on.
            if (c.in_cloud != InCloud::No) cloud->put(there);
        }
        // A new till for each case, with its own cloud or web client, over the same folder.
        auto till = std::make_unique<Program>(dir.path(), credentials, clock, hasher, cloud, web);
        ASSERT_TRUE(till->login(user.username, "clave-buena"));
        // The cloud fails only after the sign-in.
        if (c.in_cloud == InCloud::NotAnswering) cloud->fail_with(AppError::internal("la nube no responde"));

        // Only the cloud is asked, and on its own lane.
        BodyStep step = till->first_part("auth_forget_user");
        // Only the cloud mode hands off, to the CloudDatabase lane; the others answer in the first
        // part.
        const auto* handoff = std::get_if<Handoff>(&step);
        EXPECT_EQ(handoff ? std::optional(handoff->lane) : std::nullopt,
                  c.mode == Mode::CloudDatabase ? std::optional(CommandLane::CloudDatabase) : std::nullopt);
        // Runs the rest here when there was a handoff.
        const Result<Json> forgotten = handoff ? handoff->rest() : std::get<Result<Json>>(step);
        if (c.refusal) {
            ASSERT_FALSE(forgotten);
            // A refusal is a validation error that keeps the row and the signed-in user.
            EXPECT_EQ(forgotten.error(), AppError::validation(*c.refusal));
            EXPECT_EQ(till->users->find_user_by_id(user.id).value(), user);
            EXPECT_EQ(till->run("auth_restore_session")->at("id"), user.id) << "still signed in";
        } else {
            ASSERT_TRUE(forgotten) << forgotten.error().debug_string();
            // Forgotten: the local row is gone and nobody is signed in.
            EXPECT_EQ(till->users->find_user_by_id(user.id).value(), std::nullopt);
            EXPECT_EQ(till->run("auth_restore_session").value(), Json(nullptr));
        }
        // The cloud answers again before the user signs back in.
        if (cloud) cloud->fail_with(std::nullopt);
        // Either way the user can sign in again with the same password and gets the same id.
        const auto again = till->login(user.username, "clave-buena");
        ASSERT_TRUE(again) << again.error().debug_string();
        EXPECT_EQ(again->at("id"), user.id);
        // Signs out before the next case builds its till.
        EXPECT_TRUE(till->run("auth_logout"));
    }
}

}  // namespace
}  // namespace tarvel
