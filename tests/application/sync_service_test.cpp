// The cloud pull over a real "pos.db" in a temporary folder, with the cloud side in memory.
#include "application/sync_service.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_clock.hpp"
#include "fakes/fake_cloud_business_repository.hpp"
#include "fakes/fake_cloud_user_directory.hpp"
#include "infrastructure/sqlite/sqlite_business_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_repository.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/gated_cloud_users.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using testing::GatedCloudUsers;

// The id registered for the terminal in SetUp, which pulls act for.
const std::string kTerminal = "0190a1b2-0000-7000-8000-000000000001";
// The business the cloud fake holds and that a bound terminal belongs to.
const Business kShop{"biz-1", "Tienda Uno", "900-1", "Calle 1", "555", "Gracias", true, true};
// The general message the status shows for a local internal failure, unlike a cloud error whose
// own text is shown.
const std::string kInternalText = "Ocurrió un error inesperado. Inténtalo de nuevo.";

// Builds a user whose username, display name and password hash are derived from the id, e.g. "u3",
// "Usuario 3", "hash-3".
User user(std::int64_t id, std::optional<std::string> business, Role role, bool active) {
    return User{id,
                std::move(business),
                "u" + std::to_string(id),
                "Usuario " + std::to_string(id),
                role,
                "hash-" + std::to_string(id),
                active,
                std::nullopt};
}

class SyncServiceTest : public ::testing::Test {
  protected:
    // All three SQLite repositories share one database in the temporary folder; the terminal
    // starts with no business, and the cloud already holds kShop.
    void SetUp() override {
        database = testing::open_or_fail(folder.path());
        ASSERT_NE(database, nullptr);
        terminals = std::make_shared<SqliteTerminalRepository>(database);
        businesses = std::make_shared<SqliteBusinessRepository>(database);
        users = std::make_shared<SqliteUserRepository>(database);
        ASSERT_TRUE(terminals->ensure_terminal(kTerminal, clock->now_ms()));
        cloud_businesses->put(kShop);
    }

    // A null directory falls back to the plain cloud fake; tests pass a gate to hold a pull inside
    // its user lookup, or a shorter pull_limit.
    std::shared_ptr<SyncService> service(std::shared_ptr<CloudUserDirectory> directory = nullptr,
                                         std::chrono::milliseconds pull_limit = SYNC_PULL_LIMIT) {
        auto terminal = std::make_shared<TerminalContext>(
            TerminalContext{kTerminal, terminals, businesses, clock, cloud_businesses});
        return std::make_shared<SyncService>(terminal, businesses, cloud_businesses,
                                             directory ? directory : cloud_users, users, clock, pull_limit);
    }

    // Assigns kShop to the terminal, which every test that expects users to be mirrored needs
    // first.
    void bind_terminal() { ASSERT_TRUE(terminals->assign_business(kShop.id, clock->now_ms())); }

    std::vector<std::int64_t> local_ids() {
        // A read error shows as an empty list, which then fails the comparison.
        return users->list_user_ids().value_or(std::vector<std::int64_t>{});
    }

    TempDir folder;
    std::shared_ptr<LocalDatabase> database;
    std::shared_ptr<SqliteTerminalRepository> terminals;
    std::shared_ptr<SqliteBusinessRepository> businesses;
    std::shared_ptr<SqliteUserRepository> users;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeCloudBusinessRepository> cloud_businesses =
        std::make_shared<FakeCloudBusinessRepository>();
    std::shared_ptr<FakeCloudUserDirectory> cloud_users = std::make_shared<FakeCloudUserDirectory>();
};

// Every kind of user is in the cloud and has a stale copy on the terminal; after the pull only the active
// admins and cashiers of the terminal's business are left, as the cloud has them.
TEST_F(SyncServiceTest, KeepsExactlyTheActiveAdminsAndCashiersOfTheTerminalsBusiness) {
    // Three businesses × three roles × two activity states give 18 users, ids 1…18; only ids 3 and
    // 5 (kShop's active admin and cashier) should remain.
    bind_terminal();
    struct Case {
        std::optional<std::string> business;
        Role role;
        bool active;
        bool mirrored;
    };
    std::vector<Case> cases;
    for (const auto& business : {std::optional<std::string>(kShop.id), std::optional<std::string>("biz-2"),
                                 std::optional<std::string>()}) {
        for (const Role role : {Role::SuperAdmin, Role::Admin, Role::Cashier}) {
            for (const bool active : {true, false}) {
                const bool mirrored = business == kShop.id && role != Role::SuperAdmin && active;
                cases.push_back({business, role, active, mirrored});
            }
        }
    }
    std::vector<std::int64_t> expected_ids;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const User cloud =
            user(static_cast<std::int64_t>(i + 1), cases[i].business, cases[i].role, cases[i].active);
        cloud_users->put(cloud);
        // The stale copy differs only in display name and hash, so the comparison after the pull
        // shows the cloud's values were written over it.
        User stale = cloud;
        stale.display_name = "Nombre viejo";
        stale.password_hash = "hash-viejo";
        ASSERT_TRUE(users->save_user(stale));
        if (cases[i].mirrored) expected_ids.push_back(cloud.id);
    }
    ASSERT_TRUE(users->save_user(user(99, kShop.id, Role::Cashier, true)));  // gone from the cloud

    clock->set(1'700'000'123'000);
    ASSERT_TRUE(service()->pull_from_cloud());

    // The exact list shows that each other user was removed, stale copies and id 99 included, and
    // that ids come back in ascending order.
    EXPECT_EQ(local_ids(), expected_ids);
    for (const std::int64_t id : expected_ids) {
        EXPECT_EQ(users->find_user_by_id(id).value(), cloud_users->find_cloud_user_by_id(id).value());
    }
    // The pull also stores the terminal's business from the cloud locally.
    EXPECT_EQ(businesses->get_business(), Result<std::optional<Business>>(kShop));
}

TEST_F(SyncServiceTest, ATerminalWithoutABusinessChangesNothingAndCountsAsAPull) {
    ASSERT_TRUE(users->save_user(user(5, "biz-9", Role::Admin, true)));
    // Any lookup would fail the pull, so a success proves the directory was not asked.
    cloud_users->fail_with(AppError::internal("nobody should ask"));
    auto sync = service();
    clock->set(1'700'000'500'000);
    ASSERT_TRUE(sync->pull_from_cloud());
    EXPECT_EQ(local_ids(), std::vector<std::int64_t>{5});
    EXPECT_EQ(businesses->get_business(), Result<std::optional<Business>>(std::nullopt));
    const SyncStatus status = sync->sync_status_snapshot();
    EXPECT_EQ(status.last_pull_ms, 1'700'000'500'000);
    EXPECT_EQ(status.last_error, std::nullopt);
}

TEST_F(SyncServiceTest, ABusinessTheCloudNoLongerHasIsKeptWhileItsUsersAreStillMirrored) {
    bind_terminal();
    ASSERT_TRUE(businesses->save_business(kShop, clock->now_ms()));
    // Swapped for an empty fake before service() builds the service, so the pull finds no cloud
    // business.
    cloud_businesses = std::make_shared<FakeCloudBusinessRepository>();
    cloud_users->put(user(1, kShop.id, Role::Cashier, true));
    ASSERT_TRUE(service()->pull_from_cloud());
    EXPECT_EQ(businesses->get_business(), Result<std::optional<Business>>(kShop));
    EXPECT_EQ(local_ids(), std::vector<std::int64_t>{1});
}

TEST_F(SyncServiceTest, AFailedSaveKeepsTheUsersSavedBeforeItDeletesNobodyAndIsRecorded) {
    bind_terminal();
    cloud_users->put(user(1, kShop.id, Role::Admin, true));
    cloud_users->put(user(2, kShop.id, Role::Cashier, true));
    // An inactive local user that a complete pull would delete.
    ASSERT_TRUE(users->save_user(user(50, kShop.id, Role::Cashier, false)));
    testing::RawDatabase raw(folder.path());
    // Opens the same file directly and aborts any insert of user 2, so the save fails after user 1
    // was saved.
    raw.exec(
        "CREATE TRIGGER refuse_second BEFORE INSERT ON users WHEN NEW.id = 2 "
        "BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");

    auto sync = service();
    const auto pulled = sync->pull_from_cloud();
    ASSERT_FALSE(pulled);
    EXPECT_EQ(pulled.error().kind(), AppError::Kind::Internal);
    // User 1 stays saved, and user 50 survives because nothing is deleted once a save fails.
    EXPECT_EQ(local_ids(), (std::vector<std::int64_t>{1, 50}));
    EXPECT_EQ(sync->sync_status_snapshot().last_error, kInternalText);
    EXPECT_EQ(sync->sync_status_snapshot().last_pull_ms, std::nullopt);
}

TEST_F(SyncServiceTest, AFailureAfterASuccessKeepsItsTimeAndTheNextSuccessClearsTheError) {
    bind_terminal();
    auto sync = service();
    clock->set(1'000);
    ASSERT_TRUE(sync->pull_from_cloud());

    clock->set(2'000);
    // The cloud's cause is shown, where a local failure shows the general text.
    cloud_users->fail_with(AppError::internal("la base en la nube no responde"));
    ASSERT_FALSE(sync->pull_from_cloud());
    SyncStatus status = sync->sync_status_snapshot();
    // A failed pull keeps the time of the last success and only replaces the error.
    EXPECT_EQ(status.last_pull_ms, 1'000);
    EXPECT_EQ(status.last_error, "la base en la nube no responde");

    clock->set(3'000);
    cloud_users->fail_with(AppError::validation("Texto tal cual."));
    ASSERT_FALSE(sync->pull_from_cloud());
    EXPECT_EQ(sync->sync_status_snapshot().last_error, "Texto tal cual.");

    clock->set(4'000);
    cloud_users->fail_with(std::nullopt);
    ASSERT_TRUE(sync->pull_from_cloud());
    status = sync->sync_status_snapshot();
    EXPECT_EQ(status.last_pull_ms, 4'000);
    EXPECT_EQ(status.last_error, std::nullopt);
}

TEST_F(SyncServiceTest, APullWaitsForTheOneUnderWay) {
    bind_terminal();
    cloud_users->put(user(1, kShop.id, Role::Admin, true));
    // The gate holds the first caller inside the cloud lookup until it is opened.
    auto gate = std::make_shared<GatedCloudUsers>(cloud_users);
    auto sync = service(gate);

    std::thread timed([&] { EXPECT_TRUE(sync->pull_from_cloud()); });
    // Waits until the timed pull is inside the lookup before the second caller starts.
    ASSERT_TRUE(gate->wait_inside(1, 10s));
    std::thread on_demand([&] { EXPECT_TRUE(sync->pull_from_cloud()); });
    // Without the one-pull rule the second pull would be listing too before long.
    EXPECT_FALSE(gate->wait_inside(2, 300ms));
    gate->open();
    timed.join();
    on_demand.join();
    EXPECT_EQ(gate->most_inside(), 1);
    // The waiting caller answers the outcome of the pull it waited for rather than pulling once more.
    EXPECT_EQ(cloud_users->lookups(), 1);
    EXPECT_EQ(local_ids(), std::vector<std::int64_t>{1});
}

TEST_F(SyncServiceTest, ACallerBehindAStuckPullWaitsNoLongerThanThePullLimit) {
    bind_terminal();
    cloud_users->put(user(1, kShop.id, Role::Admin, true));
    auto gate = std::make_shared<GatedCloudUsers>(cloud_users);
    // The pull limit is cut to 200 ms, so a caller waiting behind the stuck pull gives up quickly.
    auto sync = service(gate, 200ms);

    std::thread stuck([&] { EXPECT_TRUE(sync->pull_from_cloud()); });
    ASSERT_TRUE(gate->wait_inside(1, 10s));
    const auto started = std::chrono::steady_clock::now();
    const auto waited = sync->pull_from_cloud();
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().kind(), AppError::Kind::Internal);
    // The wait lasts at least the limit, and the 10 s bound only catches a wait that never ends.
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 10s);
    // The stuck pull is still the only one, and the status is still that of before it.
    EXPECT_EQ(sync->sync_status_snapshot().last_pull_ms, std::nullopt);
    EXPECT_EQ(sync->sync_status_snapshot().last_error, std::nullopt);
    gate->open();
    stuck.join();
    EXPECT_EQ(gate->most_inside(), 1);
    // Once opened, the stuck pull completes without recording an error.
    EXPECT_EQ(sync->sync_status_snapshot().last_error, std::nullopt);
}

}  // namespace
}  // namespace tarvel
