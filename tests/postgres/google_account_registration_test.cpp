// The registration of a new business with a Google account in the cloud database, on the test cluster.
#include <gtest/gtest.h>

#include "domain/log.hpp"
#include "infrastructure/postgres/postgres_user_repository.hpp"
#include "support/postgres_cluster.hpp"

namespace tarvel {
namespace {

// A fixed time in epoch milliseconds; the business row's created_at and updated_at must equal it
// exactly, while the user's created_at comes from the database.
constexpr EpochMillis NOW_MS = 1'700'000'123'456;

// A registration for business b-new; the defaults give the successful case, and tests swap the
// username and Google subject to clash with the seeded users.
BusinessRegistration lupita(std::string username = "lupita@tienda.co",
                            std::string google_sub = "sub-lupita") {
    return BusinessRegistration{.business_id = "b-new",
                                .business_name = "Tienda Lupita",
                                .google_sub = std::move(google_sub),
                                .username = std::move(username),
                                .display_name = "Lupita Gómez",
                                .tax_id = "900123",
                                .phone = "300 123",
                                .address = "Calle 10",
                                .receipt_footer = "",
                                .tax_enabled = true};
}

class GoogleAccountRegistrationTest : public ::testing::Test {
  protected:
    // The repository is built on the cloud handle, the first connection migrates, then business b1
    // is seeded with ana (linked to sub-ana) and beto (no Google subject).
    void SetUp() override {
        auto cloud = CloudDatabase::create(database.url(), std::nullopt);
        ASSERT_TRUE(cloud);
        repository = std::make_unique<PostgresUserRepository>(*cloud);
        ASSERT_TRUE((*cloud)->cloud_connection());  // migrates
        database.exec(
            "INSERT INTO businesses (id, name, created_at, updated_at) VALUES ('b1', 'Tienda Uno', 1, 1);"
            "INSERT INTO users (id, business_id, username, display_name, role, password_hash, google_sub) "
            "VALUES "
            "(500, 'b1', 'ana@correo.com', 'Ana', 'admin', 'h', 'sub-ana'),"
            "(501, 'b1', 'beto@correo.com', 'Beto', 'cashier', 'h', NULL);");
    }

    // The count comes back as text, so tests compare it with strings such as "1".
    std::string count(std::string_view table) {
        return database.value("SELECT count(*) FROM " + std::string(table));
    }

    testing::PostgresTestDatabase database;
    std::unique_ptr<PostgresUserRepository> repository;
};

TEST_F(GoogleAccountRegistrationTest, StoresTheBusinessAndItsAdministratorTogether) {
    const auto stored = repository->register_google_account(lupita(), NOW_MS);
    ASSERT_TRUE(stored) << stored.error().debug_string();
    // The id is assigned by the database, so it is read back by username before comparing the
    // returned User.
    const std::string id = database.value("SELECT id FROM users WHERE username = 'lupita@tienda.co'");
    EXPECT_EQ(*stored, (User{std::stoll(id), "b-new", "lupita@tienda.co", "Lupita Gómez", Role::Admin, "",
                             true, "sub-lupita"}));
    // Booleans come back as 't' or 'f' text; an empty receipt footer is stored as an empty string,
    // not NULL.
    EXPECT_EQ(database.rows("SELECT id, name, tax_id, address, phone, receipt_footer, tax_enabled, active, "
                            "created_at, updated_at FROM businesses WHERE id = 'b-new'"),
              (std::vector<std::vector<std::optional<std::string>>>{{"b-new", "Tienda Lupita", "900123",
                                                                     "Calle 10", "300 123", "", "t", "t",
                                                                     "1700000123456", "1700000123456"}}));
    // A Google account stores an empty password hash and must_change_password false.
    EXPECT_EQ(database.rows("SELECT business_id, display_name, role, password_hash, active, google_sub, "
                            "must_change_password FROM users WHERE id = " +
                            id),
              (std::vector<std::vector<std::optional<std::string>>>{
                  {"b-new", "Lupita Gómez", "admin", "", "t", "sub-lupita", "f"}}));
    // The creation time is the database's own, in seconds.
    EXPECT_GT(std::stoll(database.value("SELECT created_at FROM users WHERE id = " + id)), 1'600'000'000);
}

TEST_F(GoogleAccountRegistrationTest, AnAccountThatExistsIsRefusedAndNothingIsWritten) {
    struct Case {
        std::string_view name;
        std::string username;
        std::string google_sub;
        std::optional<AppError::Kind> internal;  // none: the duplicate sentence
    };
    // The first three cases clash on only the name or only the subject and get the duplicate
    // sentence; the fourth matches two different users, and only its kind, Internal, is checked.
    const Case cases[] = {
        {"the name of a linked user", "ana@correo.com", "sub-new", std::nullopt},
        {"the name of an unlinked user", "beto@correo.com", "sub-new", std::nullopt},
        {"the subject under another name", "otra@correo.com", "sub-ana", std::nullopt},
        {"the name of one user and the subject of another", "beto@correo.com", "sub-ana",
         AppError::Kind::Internal},
    };
    // Each case starts from the same two seeded users, since a refusal writes nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = repository->register_google_account(lupita(c.username, c.google_sub), NOW_MS);
        ASSERT_FALSE(refused);
        if (c.internal) {
            EXPECT_EQ(refused.error().kind(), *c.internal);
        } else {
            EXPECT_EQ(
                refused.error(),
                AppError::validation("Ya existe una cuenta con este correo. Inicia sesión con Google."));
        }
        // Counts unchanged after each refusal: no business row was left either.
        EXPECT_EQ(count("businesses"), "1");
        EXPECT_EQ(count("users"), "2");
    }
}

TEST_F(GoogleAccountRegistrationTest, AFailedUserInsertLeavesNoBusinessBehind) {
    // The cloud table keeps user names in lower case; a name in capitals fails the insert.
    // The server's words go to the log, its cause to the caller.
    std::string logged;
    // The sink captures logged by reference, so it is cleared again before logged goes out of
    // scope.
    set_log_sink([&](std::string_view line) { logged += std::string(line) + "\n"; });
    const auto refused = repository->register_google_account(lupita("Lupita@Tienda.co"), NOW_MS);
    set_log_sink({});
    ASSERT_FALSE(refused);
    // The caller gets only the generic cause, while the constraint name reaches the log.
    EXPECT_EQ(refused.error(), AppError::internal("la base en la nube rechazó la operación"));
    EXPECT_NE(logged.find("users_username_check"), std::string::npos) << logged;
    // Still one business: the b-new row was undone along with the failed user insert.
    EXPECT_EQ(count("businesses"), "1");
    EXPECT_EQ(count("users"), "2");

    // The connection went back to the pool in a usable state.
    EXPECT_TRUE(repository->register_google_account(lupita(), NOW_MS));
}

}  // namespace
}  // namespace tarvel
