/*
 * Tests SqliteTerminalRepository. ensure_terminal writes the single terminal row on its first call
 * and returns the stored one afterwards, across reopens too. assign_business binds a business
 * once, stamps audit_log and terminal_settings rows that lack one, and answers with whichever
 * binding stands. The last test races two first bindings on one database.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "infrastructure/sqlite/sqlite_terminal_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

using testing::open_or_fail;
using testing::RawDatabase;

// The binding an assign_business call answered, as text, so a wrong answer reads plainly.
std::string answer(const Result<std::optional<EntityId>>& bound) {
    // An error becomes its debug text, and an empty binding becomes "none".
    if (!bound) return "error: " + bound.error().debug_string();
    return bound->value_or("none");
}

TEST(SqliteTerminalRepository, TheFirstIdStaysAcrossOpens) {
    TempDir folder;
    {
        SqliteTerminalRepository terminals(open_or_fail(folder.path()));
        EXPECT_EQ(terminals.ensure_terminal("T1", 100), (Terminal{"T1", std::nullopt}));
        // Later calls ignore their id and time and return the row written first.
        EXPECT_EQ(terminals.ensure_terminal("T2", 200), (Terminal{"T1", std::nullopt}));
    }
    SqliteTerminalRepository reopened(open_or_fail(folder.path()));
    EXPECT_EQ(reopened.ensure_terminal("T3", 300), (Terminal{"T1", std::nullopt}));
    RawDatabase raw(folder.path());
    EXPECT_EQ(raw.column("SELECT terminal_id || ',' || created_at FROM terminal"), std::vector<std::string>{"T1,100"});
}

TEST(SqliteTerminalRepository, BindingStampsRowsWithoutBusinessAndTheFirstBindingStands) {
    TempDir folder;
    SqliteTerminalRepository terminals(open_or_fail(folder.path()));
    ASSERT_TRUE(terminals.ensure_terminal("T1", 100));
    RawDatabase raw(folder.path());
    // E1 lacks a business and E2 already has OLD.
    raw.exec("INSERT INTO audit_log VALUES ('E1', 'T1', 1, 'a.b', 'x', NULL, NULL, 5, 5, NULL)");
    raw.exec("INSERT INTO audit_log VALUES ('E2', 'T1', 1, 'a.b', 'x', NULL, NULL, 5, 5, 'OLD')");
    raw.exec("INSERT INTO terminal_settings VALUES ('T1', NULL, 'pdf', 'A', 1, 5, 5, NULL)");

    EXPECT_EQ(answer(terminals.assign_business("B1", 900)), "B1");
    EXPECT_EQ(raw.value("SELECT business_id || ',' || updated_at FROM terminal"), "B1,900");
    // E1 gets B1 without its updated_at changing, and E2 keeps OLD.
    EXPECT_EQ(raw.column("SELECT business_id || ',' || updated_at FROM audit_log ORDER BY id"),
              (std::vector<std::string>{"B1,5", "OLD,5"}));
    EXPECT_EQ(raw.value("SELECT business_id || ',' || updated_at FROM terminal_settings"), "B1,5");

    // A later binding to another business changes nothing and answers the binding that stands; rows that
    // still lack a business get that one, never the refused business.
    raw.exec("INSERT INTO audit_log VALUES ('E3', 'T1', 1, 'a.b', 'x', NULL, NULL, 6, 6, NULL)");
    // B2 is refused and B1 is answered, while E3, added without a business, gets B1.
    EXPECT_EQ(answer(terminals.assign_business("B2", 950)), "B1");
    EXPECT_EQ(raw.value("SELECT business_id || ',' || updated_at FROM terminal"), "B1,900");
    EXPECT_EQ(raw.value("SELECT business_id FROM audit_log WHERE id = 'E3'"), "B1");
}

TEST(SqliteTerminalRepository, WithoutATerminalRowNothingIsBound) {
    TempDir folder;
    SqliteTerminalRepository terminals(open_or_fail(folder.path()));
    RawDatabase raw(folder.path());
    raw.exec("INSERT INTO audit_log VALUES ('E1', 'T1', 1, 'a.b', 'x', NULL, NULL, 5, 5, NULL)");
    // Without a terminal row nothing is bound and audit rows stay empty.
    EXPECT_EQ(answer(terminals.assign_business("B1", 900)), "none");
    EXPECT_EQ(raw.value("SELECT ifnull(business_id, 'none') FROM audit_log"), "none");
}

TEST(SqliteTerminalRepository, TwoFirstSignInsAtOnceBindOneBusiness) {
    TempDir folder;
    auto database = open_or_fail(folder.path());
    ASSERT_TRUE(database);
    ASSERT_TRUE(SqliteTerminalRepository(database).ensure_terminal("T1", 100));

    Result<std::optional<EntityId>> answers[2];
    // The latch releases both threads together, so each calls assign_business at once with its own
    // repository on the shared database.
    std::latch start(2);
    auto bind = [&](int which, EntityId business) {
        SqliteTerminalRepository terminals(database);
        start.arrive_and_wait();
        answers[which] = terminals.assign_business(business, 500);
    };
    std::thread first(bind, 0, "B1");
    std::thread second(bind, 1, "B2");
    first.join();
    second.join();

    ASSERT_TRUE(answers[0] && answers[1]);
    // A terminal row exists, so this call only reads back the binding that won.
    const auto stored = SqliteTerminalRepository(database).ensure_terminal("T9", 600);
    ASSERT_TRUE(stored && stored->business_id);
    // Both callers see the one binding that stands, so the loser can tell it belongs to another business.
    EXPECT_EQ(*answers[0], stored->business_id);
    EXPECT_EQ(*answers[1], stored->business_id);
}

}  // namespace
}  // namespace tarvel
