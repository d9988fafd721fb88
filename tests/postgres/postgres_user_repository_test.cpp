// The cloud user and business lookups against the test cluster.
#include "infrastructure/postgres/postgres_user_repository.hpp"

#include <gtest/gtest.h>

#include "domain/log.hpp"
#include "support/postgres_cluster.hpp"

namespace tarvel {
namespace {

// GoogleTest builds a new fixture for every test, so SetUp runs and seeds the rows again before
// each one.
class PostgresUserRepositoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto cloud = CloudDatabase::create(database.url(), std::nullopt);
        ASSERT_TRUE(cloud);
        // Asked for before database.exec below, since the businesses and users tables that the
        // inserts fill must exist first.
        ASSERT_TRUE((*cloud)->cloud_connection());  // migrates
        repository = std::make_unique<PostgresUserRepository>(*cloud);
        // Seeds business b1 with four users: inactive beto, super_admin raiz, and two with empty
        // hashes. It also seeds inactive b2 with one user, active b3 with none, and user 14 with
        // no business. zoe has the lowest id, so listing order can be told apart from id order.
        database.exec(
            "INSERT INTO businesses (id, name, tax_id, address, phone, receipt_footer, tax_enabled, active, "
            "created_at, updated_at) VALUES "
            "('b1', 'Tienda Uno', '900-1', 'Calle 1', '555', 'Gracias', true, true, 1, 2),"
            "('b2', 'Tienda Dos', '', '', '', '', false, false, 1, 1),"
            "('b3', 'Sin gente', '', '', '', '', false, true, 1, 1);"
            "INSERT INTO users (id, business_id, username, display_name, role, password_hash, active, "
            "google_sub) "
            "VALUES (10, 'b1', 'zoe', 'Zoe', 'cashier', 'hash-zoe', true, NULL),"
            "(11, 'b1', 'ana', 'Ana', 'admin', 'hash-ana', true, 'google-ana'),"
            "(12, 'b1', 'raiz', 'Raíz', 'super_admin', '', true, NULL),"
            "(13, 'b1', 'beto', 'Beto', 'cashier', '', false, NULL),"
            "(14, NULL, 'suelto', 'Suelto', 'cashier', 'hash-suelto', true, NULL),"
            "(15, 'b2', 'otra', 'Otra', 'admin', 'hash-otra', true, NULL);");
    }

    testing::PostgresTestDatabase database;
    std::unique_ptr<PostgresUserRepository> repository;
};

// Expected rows in the field order this User initializer uses: id, business, username, display
// name, role, hash, active and Google subject. SQL NULL comes back as std::nullopt.
const User kAna{11, "b1", "ana", "Ana", Role::Admin, "hash-ana", true, "google-ana"};
const User kSuelto{14, std::nullopt, "suelto", "Suelto", Role::Cashier, "hash-suelto", true, std::nullopt};
const User kBeto{13, "b1", "beto", "Beto", Role::Cashier, "", false, std::nullopt};

TEST_F(PostgresUserRepositoryTest, FindsAUserByItsExactNameOrItsId) {
    struct Case {
        std::string_view name;
        std::string username;
        std::optional<User> found;
    };
    const Case by_name[] = {
        {"stored name", "ana", kAna},
        {"another case is another name", "Ana", std::nullopt},
        {"unknown", "nadie", std::nullopt},
        {"no business and no google account", "suelto", kSuelto},
        {"inactive with an empty hash", "beto", kBeto},
    };
    // The outer Result must succeed for every case and only the inner optional differs. So an
    // unknown or differently cased name is an empty answer, not an error.
    for (const auto& c : by_name) {
        SCOPED_TRACE(c.name);
        const auto found = repository->find_cloud_user_by_username(c.username);
        ASSERT_TRUE(found) << found.error().debug_string();
        EXPECT_EQ(*found, c.found);
    }
    EXPECT_EQ(repository->find_cloud_user_by_id(11), Result<std::optional<User>>(kAna));
    EXPECT_EQ(repository->find_cloud_user_by_id(14), Result<std::optional<User>>(kSuelto));
    // An unknown id is likewise a successful empty answer.
    EXPECT_EQ(repository->find_cloud_user_by_id(99), Result<std::optional<User>>(std::nullopt));
}

TEST_F(PostgresUserRepositoryTest, ListsEveryUserOfTheBusinessByName) {
    const auto listed = repository->list_cloud_users_by_business("b1");
    ASSERT_TRUE(listed) << listed.error().debug_string();
    std::vector<std::string> names;
    for (const User& user : *listed) names.push_back(user.username);
    // Ordered by username, not by id: zoe has id 10 yet comes last. Inactive beto and the
    // super_admin raiz are listed too.
    EXPECT_EQ(names, (std::vector<std::string>{"ana", "beto", "raiz", "zoe"}));
    EXPECT_EQ(listed->front(), kAna);
    EXPECT_EQ((*listed)[2].role, Role::SuperAdmin);

    // A business with no users and one that does not exist both give an empty list, not an error.
    EXPECT_EQ(repository->list_cloud_users_by_business("b3"), Result<std::vector<User>>(std::vector<User>{}));
    EXPECT_EQ(repository->list_cloud_users_by_business("b-none"),
              Result<std::vector<User>>(std::vector<User>{}));
}

TEST_F(PostgresUserRepositoryTest, OneStoredRoleOutsideTheThreeFailsTheWholeList) {
    // Dropping the check constraint is what lets the role 'owner' be stored for user 16.
    database.exec(
        "ALTER TABLE users DROP CONSTRAINT users_role_check;"
        "INSERT INTO users (id, business_id, username, display_name, role, password_hash) "
        "VALUES (16, 'b1', 'mario', 'Mario', 'owner', '')");
    const auto listed = repository->list_cloud_users_by_business("b1");
    // One unreadable role fails the whole b1 list rather than skipping the row. The single lookup
    // of that user fails the same way, while b2's list, which lacks the row, still succeeds.
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), AppError::internal("rol desconocido: owner"));
    EXPECT_EQ(repository->find_cloud_user_by_username("mario").error(),
              AppError::internal("rol desconocido: owner"));
    EXPECT_TRUE(repository->list_cloud_users_by_business("b2"));
}

TEST_F(PostgresUserRepositoryTest, ReadsABusinessAsStoredActiveOrNot) {
    EXPECT_EQ(repository->get_cloud_business("b1"),
              Result<std::optional<Business>>(
                  Business{"b1", "Tienda Uno", "900-1", "Calle 1", "555", "Gracias", true, true}));
    EXPECT_EQ(repository->get_cloud_business("b2"),
              Result<std::optional<Business>>(Business{"b2", "Tienda Dos", "", "", "", "", false, false}));
    EXPECT_EQ(repository->get_cloud_business("b-none"), Result<std::optional<Business>>(std::nullopt));
}

TEST_F(PostgresUserRepositoryTest, AStatementThatFailsIsInternalWithItsCauseAndTheServersWordsInTheLog) {
    // Renaming the table makes the next query fail on the server.
    database.exec("ALTER TABLE users RENAME TO people");
    std::string logged;
    set_log_sink([&](std::string_view line) { logged += std::string(line) + "\n"; });
    const auto found = repository->find_cloud_user_by_username("ana");
    // Cleared before any assertion can end the test, since the sink captures the local string by
    // reference.
    set_log_sink({});
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), AppError::internal("la base en la nube rechazó la operación"));
    // The caller gets only a generic message, while the server's own text, which names the missing
    // users relation, reaches the log.
    EXPECT_NE(logged.find("\"users\""), std::string::npos) << logged;
}

}  // namespace
}  // namespace tarvel
