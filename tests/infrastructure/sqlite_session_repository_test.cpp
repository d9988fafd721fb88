/*
 * Tests SqliteSessionRepository on a fresh database in a temporary folder, where users 1 and 2 are
 * saved first because a session must belong to an existing user. The tests check that expiry
 * bounds are exclusive, that purging removes expired rows, that duplicates and unknown users are
 * refused, and that a user's sessions are removed with the user.
 */
#include "infrastructure/sqlite/sqlite_session_repository.hpp"

#include <gtest/gtest.h>

#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

class SqliteSessionRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(users.save_user(User{1, "biz", "ana", "Ana", Role::Cashier, "", true, std::nullopt}));
        ASSERT_TRUE(users.save_user(User{2, "biz", "beto", "Beto", Role::Cashier, "", true, std::nullopt}));
    }
    // Members initialise in declaration order: the folder first, then the database opened in it,
    // then both repositories sharing it.
    TempDir dir;
    std::shared_ptr<LocalDatabase> database = testing::open_or_fail(dir.path());
    SqliteUserRepository users{database};
    SqliteSessionRepository sessions{database};
};

// A session is valid while now is before expires_at: at 999 it is found, at 1000 it is not.
TEST_F(SqliteSessionRepositoryTest, ASessionCountsUntilTheSecondBeforeItsExpiry) {
    ASSERT_TRUE(sessions.insert_session(1, "h1", 1000));
    EXPECT_EQ(sessions.find_session_user("h1", 999).value(), 1);
    EXPECT_EQ(sessions.find_session_user("h1", 1000).value(), std::nullopt);
    EXPECT_EQ(sessions.find_session_user("other", 0).value(), std::nullopt);
    ASSERT_TRUE(sessions.extend_session("h1", 5000));
    EXPECT_EQ(sessions.find_session_user("h1", 4999).value(), 1);
    // Extending or deleting an unknown hash succeeds and changes nothing.
    ASSERT_TRUE(sessions.extend_session("unknown", 5000));
    ASSERT_TRUE(sessions.delete_session("unknown"));
}

// Rows expiring at 99 and at exactly 100 are purged at now = 100, and the row expiring at 101
// stays.
TEST_F(SqliteSessionRepositoryTest, PurgeRemovesRowsExpiringAtOrBeforeNow) {
    ASSERT_TRUE(sessions.insert_session(1, "before", 99));
    ASSERT_TRUE(sessions.insert_session(1, "at", 100));
    ASSERT_TRUE(sessions.insert_session(1, "after", 101));
    ASSERT_TRUE(sessions.purge_expired_sessions(100));
    testing::RawDatabase raw(dir.path());
    EXPECT_EQ(raw.column("SELECT token_hash FROM sessions ORDER BY token_hash"), (std::vector<std::string>{"after"}));
}

TEST_F(SqliteSessionRepositoryTest, RefusesADuplicateHashAndAnUnknownUser) {
    ASSERT_TRUE(sessions.insert_session(1, "h1", 1000));
    const auto duplicate = sessions.insert_session(2, "h1", 1000);
    ASSERT_FALSE(duplicate);
    // A repeated hash fails as Internal even for another user; user 77 does not exist and is
    // refused too.
    EXPECT_EQ(duplicate.error().kind(), AppError::Kind::Internal);
    EXPECT_FALSE(sessions.insert_session(77, "h2", 1000));
}

TEST_F(SqliteSessionRepositoryTest, AUsersSessionsGoWithTheUserOrByTheirUser) {
    ASSERT_TRUE(sessions.insert_session(1, "a1", 1000));
    ASSERT_TRUE(sessions.insert_session(1, "a2", 1000));
    ASSERT_TRUE(sessions.insert_session(2, "b1", 1000));
    ASSERT_TRUE(sessions.delete_user_sessions(1));
    testing::RawDatabase raw(dir.path());
    EXPECT_EQ(raw.column("SELECT token_hash FROM sessions"), (std::vector<std::string>{"b1"}));
    // Deleting user 2 removes b1 as well, so the user's sessions go with the user.
    ASSERT_TRUE(users.delete_user(2));
    EXPECT_EQ(raw.column("SELECT token_hash FROM sessions"), (std::vector<std::string>{}));
}

}  // namespace
}  // namespace tarvel
