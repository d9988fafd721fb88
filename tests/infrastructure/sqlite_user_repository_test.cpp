/*
 * Runs SqliteUserRepository against a real database file in a fresh temporary folder, with a
 * SqliteSessionRepository on the same LocalDatabase so sessions written through one are seen by
 * the other. Each test saves users and reads them back through the repository, or through
 * RawDatabase, a second connection that can also edit columns the repository leaves alone.
 * Together the tests cover round trips, case-blind name lookup, displacing a same-named user,
 * updates, subject clashes, listing, deletion and unreadable roles.
 */
#include "infrastructure/sqlite/sqlite_user_repository.hpp"

#include <gtest/gtest.h>

#include "infrastructure/sqlite/sqlite_session_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

User make_user(std::int64_t id, std::string username, Role role = Role::Cashier) {
    return User{id, "biz-1", std::move(username), "Nombre", role, "$argon2id$x", true, std::nullopt};
}

class SqliteUserRepositoryTest : public ::testing::Test {
protected:
    TempDir dir;
    // Members initialize in declaration order, so dir exists before the database opens inside it.
    std::shared_ptr<LocalDatabase> database = testing::open_or_fail(dir.path());
    SqliteUserRepository users{database};
    SqliteSessionRepository sessions{database};
};

TEST_F(SqliteUserRepositoryTest, StoresAndReadsEveryField) {
    // Every field differs from make_user's defaults, so a column lost or swapped on the round trip
    // would break the equality.
    User user{42, std::nullopt, "ana", "Ana Pérez", Role::Admin, "", false, "google-sub-1"};
    ASSERT_TRUE(users.save_user(user));
    EXPECT_EQ(users.find_user_by_id(42).value(), user);
    // Lookup ignores case. A name or id that matches nothing is a success holding an empty
    // optional, not an error.
    EXPECT_EQ(users.find_user_by_username("ANA").value(), user);
    EXPECT_EQ(users.find_user_by_username("anna").value(), std::nullopt);
    EXPECT_EQ(users.find_user_by_id(43).value(), std::nullopt);
}

TEST_F(SqliteUserRepositoryTest, ASameNameUnderAnotherIdGivesWayWithItsSessions) {
    ASSERT_TRUE(users.save_user(make_user(3, "Ana")));
    ASSERT_TRUE(sessions.insert_session(3, "hash-3", 100));
    // Names clash regardless of case, so id 7 takes the name and id 3 is removed together with its
    // session.
    ASSERT_TRUE(users.save_user(make_user(7, "ana")));
    EXPECT_EQ(users.list_user_ids().value(), (std::vector<std::int64_t>{7}));
    EXPECT_EQ(sessions.find_session_user("hash-3", 0).value(), std::nullopt);
    ASSERT_TRUE(users.save_user(make_user(3, "ANA")));
    EXPECT_EQ(users.list_user_ids().value(), (std::vector<std::int64_t>{3}));
}

TEST_F(SqliteUserRepositoryTest, SavingAnExistingIdUpdatesItAndKeepsItsCreationTime) {
    ASSERT_TRUE(users.save_user(make_user(5, "beto")));
    testing::RawDatabase raw(dir.path());
    // These columns are set behind the repository's back, so the check below shows that an update
    // leaves them as they were.
    raw.exec("UPDATE users SET created_at = 123, must_change_password = 1 WHERE id = 5");
    User changed = make_user(5, "beto", Role::Admin);
    changed.display_name = "Beto B.";
    changed.active = false;
    ASSERT_TRUE(users.save_user(changed));
    EXPECT_EQ(users.find_user_by_id(5).value(), changed);
    EXPECT_EQ(raw.value("SELECT created_at || '/' || must_change_password FROM users WHERE id = 5"), "123/1");
}

TEST_F(SqliteUserRepositoryTest, AGoogleSubjectHeldByAnotherIdFailsAndChangesNothing) {
    User first = make_user(1, "ana");
    first.google_sub = "sub";
    User second = make_user(2, "beto");
    ASSERT_TRUE(users.save_user(first));
    ASSERT_TRUE(users.save_user(second));
    User clash = make_user(3, "beto");  // would displace user 2 first
    clash.google_sub = "sub";
    const auto saved = users.save_user(clash);
    // The failed save also undid the displacing of user 2, so displacing and saving land together
    // or not at all.
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), AppError::Kind::Internal);
    EXPECT_EQ(users.list_user_ids().value(), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(SqliteUserRepositoryTest, ListsByBusinessInNameOrderAndDeletes) {
    ASSERT_TRUE(users.save_user(make_user(1, "carla")));
    ASSERT_TRUE(users.save_user(make_user(2, "Beto")));
    User other = make_user(3, "ana");
    other.business_id = "biz-2";
    ASSERT_TRUE(users.save_user(other));
    std::vector<std::string> names;
    const auto listed = users.list_users_by_business("biz-1");
    ASSERT_TRUE(listed);
    for (const User& user : *listed) names.push_back(user.username);
    EXPECT_EQ(names, (std::vector<std::string>{"Beto", "carla"}));
    ASSERT_TRUE(users.delete_user(2));
    // Deleting an id that is not stored still succeeds.
    ASSERT_TRUE(users.delete_user(99));
    EXPECT_EQ(users.list_user_ids().value(), (std::vector<std::int64_t>{1, 3}));
}

TEST_F(SqliteUserRepositoryTest, AnUnknownStoredRoleIsInternal) {
    ASSERT_TRUE(users.save_user(make_user(1, "ana")));
    testing::RawDatabase raw(dir.path());
    raw.exec("PRAGMA ignore_check_constraints = ON; UPDATE users SET role = 'Admin' WHERE id = 1");
    const auto found = users.find_user_by_id(1);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind(), AppError::Kind::Internal);
}

}  // namespace
}  // namespace tarvel
