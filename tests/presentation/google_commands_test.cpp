// auth_google_login and auth_google_register through their handlers, over in-memory ports.
#include <gtest/gtest.h>

#include "application/registration_state.hpp"
#include "fakes/fake_business_repository.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_cloud_account_repository.hpp"
#include "fakes/fake_cloud_user_directory.hpp"
#include "fakes/fake_google_sign_in.hpp"
#include "fakes/fake_id_generator.hpp"
#include "fakes/fake_password_hasher.hpp"
#include "fakes/fake_remembered_session_store.hpp"
#include "fakes/fake_session_repository.hpp"
#include "fakes/fake_task_lane.hpp"
#include "fakes/fake_terminal_repository.hpp"
#include "fakes/fake_token_generator.hpp"
#include "fakes/fake_user_repository.hpp"
#include "fakes/fake_web_auth_client.hpp"
#include "presentation/auth_commands.hpp"

namespace tarvel {
namespace {

constexpr EpochMillis NOW_MS = 1'700'000'000'000;
const std::string NO_ACCOUNT = "No hay una cuenta con este correo de Google. Créala desde «Crear cuenta».";

// The Google account most tests sign in with, as Google sends it.
const UserInfo ANA_PROFILE{"sub-ana", " Ana@Correo.COM ", true, "Ana Pérez"};

// Builds the local user the default profile should match: id 7 in biz-1, the email already trimmed
// and lowercased, no password hash. By default it is linked to the profile's subject "sub-ana",
// and `active` lets a case turn it off.
User ana(std::optional<std::string> google_sub = "sub-ana", bool active = true) {
    return User{7, "biz-1", "ana@correo.com", "Ana", Role::Cashier, "", active, std::move(google_sub)};
}

// A complete registration form where only the business name varies. The padded taxId shows
// trimming: it is stored as "900123".
Json register_args(std::string business_name = "Tienda Lupita") {
    return Json{
        {"businessName", business_name}, {"taxId", " 900123 "}, {"phone", "300"},   {"address", "Calle 1"},
        {"receiptFooter", ""},           {"taxEnabled", true},  {"remember", false}};
}

// Keeps every fake as a field, so a test can replace one and then call build() again. cloud_users,
// web and accounts start null, which leaves the service with neither a cloud directory, a web API
// nor a cloud account store.
class GoogleCommandsTest : public ::testing::Test {
  protected:
    // Builds the states the commands read; call again after changing what the terminal is configured with.
    void build(std::shared_ptr<FakeGoogleSignIn> sign_in) {
        // Keeps the sign-in fake so tests can read how many times Google was asked.
        google = std::move(sign_in);
        // The terminal context shares the fixture's terminal repository, business repository and
        // clock. A binding made by a command is therefore visible through terminals->terminal().
        auto terminal = std::make_shared<TerminalContext>(
            TerminalContext{"term-1", terminals, businesses, clock, nullptr});
        // A new AuthService is built over the current field pointers. Swapping a fake after
        // build() has no effect on it until build() runs again.
        auth = std::make_shared<AuthService>(users, sessions, std::make_shared<FakePasswordHasher>(),
                                             std::make_shared<FakeTokenGenerator>(), remembered,
                                             std::make_shared<FakeTaskLane>(FakeTaskLane::Mode::RunsAtOnce), terminal,
                                             cloud_users, web);
        // A fresh registry replaces the one from the previous build, so commands only see the
        // RegistrationState wired to the newest fakes.
        states = std::make_unique<StateRegistry>();
        states->manage(std::make_shared<RegistrationState>(
            RegistrationState{auth, terminal, google, std::make_shared<FakeIdGenerator>(), clock, accounts}));
    }
    // By default Google answers with the shared profile. Passing an error Result makes the sign-in
    // fake fail with that error instead.
    void build(Result<UserInfo> answer = ANA_PROFILE) {
        build(std::make_shared<FakeGoogleSignIn>(std::move(answer)));
    }

    // Finds the command by name in auth_commands(). Its handler either rejects the arguments,
    // returning a string before any body exists, or returns the body, which is then invoked. A
    // rejection is wrapped as an internal "rejected: …" error so a test can tell it apart from the
    // command's own refusals; an unknown name gives "no such command".
    Result<Json> run(std::string_view name, const Json& args) {
        for (const CommandEntry& entry : auth_commands()) {
            if (entry.name != name) continue;
            auto body = entry.handler(CommandCall(name, args, *states));
            if (!body) return std::unexpected(AppError::internal("rejected: " + body.error()));
            return (*body)();
        }
        return std::unexpected(AppError::internal("no such command"));
    }
    Result<Json> google_login(bool remember = false) {
        return run("auth_google_login", Json{{"remember", remember}});
    }

    // current_user() answers a Result holding an optional user. A read error and "nobody signed
    // in" both come out as nullopt here; only a user on both layers yields its id.
    std::optional<std::int64_t> signed_in_id() {
        const auto user = auth->current_user();
        return user && *user ? std::optional((*user)->id) : std::nullopt;
    }

    // Each test gets fresh fakes. The service holds these same pointers, so tests can inspect what
    // the commands stored.
    std::shared_ptr<FakeUserRepository> users = std::make_shared<FakeUserRepository>();
    std::shared_ptr<FakeSessionRepository> sessions = std::make_shared<FakeSessionRepository>();
    std::shared_ptr<FakeRememberedSessionStore> remembered = std::make_shared<FakeRememberedSessionStore>();
    std::shared_ptr<FakeTerminalRepository> terminals = std::make_shared<FakeTerminalRepository>();
    std::shared_ptr<FakeBusinessRepository> businesses = std::make_shared<FakeBusinessRepository>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(NOW_MS);
    std::shared_ptr<FakeCloudUserDirectory> cloud_users;   // none unless a test sets it
    std::shared_ptr<FakeWebAuthClient> web;                // likewise
    std::shared_ptr<FakeCloudAccountRepository> accounts;  // likewise
    std::shared_ptr<FakeGoogleSignIn> google;
    std::shared_ptr<AuthService> auth;
    std::unique_ptr<StateRegistry> states;
};

// Covers where the user lives (local, cloud or nowhere) and how it is linked. A local match by
// email settles the case without asking the cloud (0 lookups), and its subject must equal the
// profile's. The subject is checked before the active flag: inactive and linked gives
// account_disabled, while inactive with another subject gives NO_ACCOUNT. A cloud-only user costs
// exactly one lookup.
TEST_F(GoogleCommandsTest, SignInFindsTheUserNamedByTheEmailAndLinkedToTheAccount) {
    struct Case {
        std::string_view name;
        std::optional<User> local;
        std::optional<User> cloud;  // only with a cloud directory
        bool with_cloud;
        std::optional<AppError> refusal;  // none: ana signs in
        int cloud_lookups;
    };
    // Differs from the local user in id (8), name and role, so the answered id shows which source
    // was used.
    const User cloud_ana{8, "biz-1", "ana@correo.com", "Ana nube", Role::Admin, "", true, "sub-ana"};
    const Case cases[] = {
        {"local and linked", ana(), std::nullopt, true, std::nullopt, 0},
        {"local without a subject, the cloud not asked", ana(std::nullopt), cloud_ana, true,
         AppError::validation(NO_ACCOUNT), 0},
        {"local with another subject, the cloud not asked", ana("sub-otra"), cloud_ana, true,
         AppError::validation(NO_ACCOUNT), 0},
        {"local, linked and inactive", ana("sub-ana", false), std::nullopt, false,
         AppError::account_disabled(), 0},
        {"local, inactive and another subject", ana("sub-otra", false), std::nullopt, false,
         AppError::validation(NO_ACCOUNT), 0},
        {"only in the cloud and linked", std::nullopt, cloud_ana, true, std::nullopt, 1},
        {"only in the cloud with another subject", std::nullopt,
         User{8, "biz-1", "ana@correo.com", "Ana", Role::Admin, "", true, "sub-otra"}, true,
         AppError::validation(NO_ACCOUNT), 1},
        {"nowhere, with a cloud directory", std::nullopt, std::nullopt, true,
         AppError::validation(NO_ACCOUNT), 1},
        {"nowhere, without a cloud directory", std::nullopt, std::nullopt, false,
         AppError::validation(NO_ACCOUNT), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh repository per case, so a local copy stored by an earlier case cannot satisfy a
        // later one.
        users = std::make_shared<FakeUserRepository>();
        if (c.local) users->put(*c.local);
        // The directory exists only when with_cloud is set. Every case with a cloud user also sets
        // with_cloud, so the put on the next line has a directory to write to.
        cloud_users = c.with_cloud ? std::make_shared<FakeCloudUserDirectory>() : nullptr;
        if (c.cloud) cloud_users->put(*c.cloud);
        // Rebuilds so the service captures the repositories just swapped in.
        build();

        const auto answer = google_login();
        // Google is asked exactly once in every case, refusals included.
        EXPECT_EQ(google->calls(), 1);
        // Lookups are only counted when a directory exists.
        if (cloud_users) {
            EXPECT_EQ(cloud_users->lookups(), c.cloud_lookups);
        }
        if (c.refusal) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), *c.refusal);
            EXPECT_EQ(signed_in_id(), std::nullopt);
            continue;
        }
        ASSERT_TRUE(answer) << answer.error().debug_string();
        // The local user wins when present (id 7); otherwise the cloud user is expected (id 8).
        const User expected = c.local ? *c.local : *c.cloud;
        EXPECT_EQ(answer->at("id"), expected.id);
        EXPECT_EQ(answer->at("username"), "ana@correo.com");
        EXPECT_EQ(signed_in_id(), expected.id);
        // After a cloud-only sign-in, the repository holds a copy equal to the cloud user.
        EXPECT_EQ(users->find_user_by_id(expected.id),
                  Result<std::optional<User>>(expected));  // the local copy
        // Signing in leaves the terminal bound to the user's business.
        EXPECT_EQ(terminals->terminal()->business_id, "biz-1");
    }
}

TEST_F(GoogleCommandsTest, SignInEndsWithTheGoogleErrorOrAnUnverifiedEmailBeforeAnyLookup) {
    const AppError timed_out =
        AppError::validation("Se agotó el tiempo de espera de Google. Inténtalo de nuevo.");
    // The user is present, so a lookup would succeed if one were made.
    users->put(ana());
    for (const auto& [answer, expected] : std::vector<std::pair<Result<UserInfo>, AppError>>{
             {std::unexpected(timed_out), timed_out},
             {UserInfo{"sub-ana", "ana@correo.com", false, "Ana"},
              AppError::validation("Google no ha verificado este correo.")},
         }) {
        SCOPED_TRACE(expected.text());
        build(answer);
        // Any read of users now fails with a distinct error. If the command looked users up before
        // stopping, its answer would be this error rather than the expected one.
        users->fail_with(AppError::internal("the users were read"));
        EXPECT_EQ(google_login(), Result<Json>(std::unexpected(expected)));
        // Clears the failure before the next answer is tried.
        users->fail_with(std::nullopt);
    }
}

// Five wrong passwords lock out password login. Google sign-in still succeeds afterwards, and the
// correct password stays locked out, which shows Google sign-in neither clears nor adds to the
// counter.
TEST_F(GoogleCommandsTest, SignInNeitherCountsTowardsNorIsStoppedByThePasswordLockout) {
    users->put(User{7, "biz-1", "ana@correo.com", "Ana", Role::Cashier, FakePasswordHasher::hash_of("clave"),
                    true, "sub-ana"});
    build();
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_FALSE(auth->login("ana@correo.com", "mala", RememberSession::No));
    // remember = true should leave a remembered token, checked two lines below.
    ASSERT_TRUE(google_login(true));
    EXPECT_EQ(signed_in_id(), 7);
    EXPECT_TRUE(remembered->load_remembered_token().value());
    EXPECT_EQ(auth->login("ana@correo.com", "clave", RememberSession::No).error().kind(),
              AppError::Kind::TooManyAttempts);
}

// With a web client set, Google login is handed to it and the local repository is not consulted.
TEST_F(GoogleCommandsTest, WithTheWebApiSignInAnswersWhatTheWebApiAnswersForTheProfile) {
    web = std::make_shared<FakeWebAuthClient>();
    users->put(ana());  // never looked at in this mode
    build();
    // No Google user is linked on the web side yet, so the refusal comes back. The web fake
    // received the profile exactly as Google sent it, untrimmed.
    EXPECT_EQ(google_login(), Result<Json>(std::unexpected(AppError::validation(
                                  "El login de Google por API aún no está habilitado."))));
    EXPECT_EQ(web->google_logins(), std::vector<UserInfo>{ANA_PROFILE});

    // This user has no local subject; the link exists only in the web fake.
    const User web_user{40, "biz-1", "ana@correo.com", "Ana web", Role::Admin, "", true, std::nullopt};
    web->link_google_user(web_user);
    const auto answer = google_login();
    ASSERT_TRUE(answer) << answer.error().debug_string();
    EXPECT_EQ(answer->at("id"), 40);
    EXPECT_EQ(signed_in_id(), 40);
    EXPECT_EQ(web->logouts(), 0);  // the web session it just opened stays
}

// The checks run in this order: the form, then a terminal already bound to a business, then the
// absence of a cloud account store. Each case sets up a later failure too, to show the earlier
// check answers first.
TEST_F(GoogleCommandsTest, RegistrationRefusesTheFormThenABoundTerminalThenNoCloudBeforeTheBrowserOpens) {
    struct Case {
        std::string_view name;
        std::string business_name;
        bool bound;
        bool cloud;
        std::string refusal;
    };
    const std::string bound =
        "Este equipo ya pertenece a un negocio. Para crear otra cuenta usa un equipo nuevo.";
    const std::string no_cloud = "Para crear una cuenta necesitas conexión con el servidor de TARVEL NOVA.";
    const Case cases[] = {
        {"form, bound, no cloud", "  ", true, false, "Escribe el nombre de tu negocio."},
        {"form with a cloud", std::string(81, 'x'), false, true,
         "El nombre del negocio es demasiado largo (máximo 80)."},
        {"bound, no cloud", "Tienda", true, false, bound},
        {"bound with a cloud", "Tienda", true, true, bound},
        {"unbound, no cloud", "Tienda", false, false, no_cloud},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Binds or unbinds the terminal directly, before build().
        terminals->set_terminal(
            Terminal{"term-1", c.bound ? std::optional<EntityId>("biz-1") : std::nullopt});
        accounts = c.cloud ? std::make_shared<FakeCloudAccountRepository>() : nullptr;
        // The sign-in fake is built with Calls::Forbidden, because each of these refusals must
        // come before Google is asked.
        build(std::make_shared<FakeGoogleSignIn>(ANA_PROFILE, FakeGoogleSignIn::Calls::Forbidden));
        EXPECT_EQ(run("auth_google_register", register_args(c.business_name)),
                  Result<Json>(std::unexpected(AppError::validation(c.refusal))));
    }

    // The web API mode opens no cloud database.
    web = std::make_shared<FakeWebAuthClient>();
    // A web client without an account store is still refused as having no cloud.
    accounts = nullptr;
    terminals->set_terminal(Terminal{"term-1", std::nullopt});
    build(std::make_shared<FakeGoogleSignIn>(ANA_PROFILE, FakeGoogleSignIn::Calls::Forbidden));
    EXPECT_EQ(run("auth_google_register", register_args()),
              Result<Json>(std::unexpected(AppError::validation(no_cloud))));
}

TEST_F(GoogleCommandsTest, RegistrationStoresTheBusinessAndItsAdministratorAndSignsItInOnThisTerminal) {
    accounts = std::make_shared<FakeCloudAccountRepository>();
    build(UserInfo{"sub-lupita", "  Lupita@Tienda.CO ", true, ""});
    Json args = register_args(" Tienda Lupita ");
    args["remember"] = true;
    const auto answer = run("auth_google_register", args);
    ASSERT_TRUE(answer) << answer.error().debug_string();

    // The id the test expects from the fresh FakeIdGenerator built in build().
    const EntityId business_id = "00000000-0000-7000-8000-000000000001";
    ASSERT_EQ(accounts->registrations().size(), 1u);
    EXPECT_EQ(accounts->registrations()[0].first, (BusinessRegistration{.business_id = business_id,
                                                                        .business_name = "Tienda Lupita",
                                                                        .google_sub = "sub-lupita",
                                                                        .username = "lupita@tienda.co",
                                                                        .display_name = "lupita@tienda.co",
                                                                        .tax_id = "900123",
                                                                        .phone = "300",
                                                                        .address = "Calle 1",
                                                                        .receipt_footer = "",
                                                                        .tax_enabled = true}));
    // The registration is stamped with the fake clock's time.
    EXPECT_EQ(accounts->registrations()[0].second, NOW_MS);
    // The new local administrator gets id 100, the admin role and its full permission list.
    EXPECT_EQ(answer->dump(),
              R"({"id":100,"username":"lupita@tienda.co","displayName":"lupita@tienda.co","role":"admin",)"
              R"("active":true,"permissions":["sell","view_cash","grant_credit","receive_credit_payments",)"
              R"("manage_catalog","void_sale","apply_large_discount","manage_purchases","adjust_stock",)"
              R"("view_all_reports","manage_settings"],"signsInThroughWeb":false})");
    // The terminal is now bound to the new business.
    EXPECT_EQ(terminals->terminal()->business_id, business_id);
    EXPECT_EQ(signed_in_id(), 100);
    // The administrator is also kept in the local repository under the normalized email.
    EXPECT_TRUE(users->find_user_by_username("lupita@tienda.co").value());
    EXPECT_TRUE(remembered->load_remembered_token().value());

    // The same account again: the terminal is now bound, so it is refused before Google is asked.
    build(std::make_shared<FakeGoogleSignIn>(ANA_PROFILE, FakeGoogleSignIn::Calls::Forbidden));
    EXPECT_FALSE(run("auth_google_register", register_args()));
}

// Each step's failure ends registration with that error. A failure after the cloud commit leaves
// the cloud registration in place and nobody signed in.
TEST_F(GoogleCommandsTest, RegistrationEndsWithEachLaterErrorAndKeepsWhatTheCloudCommitted) {
    accounts = std::make_shared<FakeCloudAccountRepository>();
    // An unverified email is refused before anything reaches the account store.
    build(UserInfo{"sub-ana", "ana@correo.com", false, "Ana"});
    EXPECT_EQ(run("auth_google_register", register_args()),
              Result<Json>(std::unexpected(AppError::validation("Google no ha verificado este correo."))));
    EXPECT_TRUE(accounts->registrations().empty());

    const AppError exists =
        AppError::validation("Ya existe una cuenta con este correo. Inicia sesión con Google.");
    // The cloud store refuses the next registration as a duplicate.
    accounts->fail_with(exists);
    build();
    EXPECT_EQ(run("auth_google_register", register_args()), Result<Json>(std::unexpected(exists)));
    // A refused registration leaves the terminal unbound.
    EXPECT_EQ(terminals->terminal()->business_id, std::nullopt);

    // Registered, but the local copy cannot be kept: the cloud rows stay, nobody is signed in.
    accounts->fail_with(std::nullopt);
    // The cloud accepts, but keeping the local copy fails.
    users->fail_with(AppError::internal("disco lleno"));
    EXPECT_EQ(run("auth_google_register", register_args()),
              Result<Json>(std::unexpected(AppError::internal("disco lleno"))));
    // Only the attempt after the local failure was recorded; the two refused earlier added none.
    EXPECT_EQ(accounts->registrations().size(), 1u);
    users->fail_with(std::nullopt);
    EXPECT_EQ(signed_in_id(), std::nullopt);
}

}  // namespace
}  // namespace tarvel
