/*
 * Checks the sync_pull_now command against a SyncService built from fakes, whose cloud user
 * directory sits behind a gate that holds calls until it is opened. The fixture registers the test
 * auth service and a SyncState holding the service, then signs in an admin. One test lets the pull
 * run through and reads the status it answers. The other holds a pull inside the gate from a
 * second thread and shows that an on-demand pull is refused meanwhile.
 */
#include "presentation/sync_commands.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "application/sync_service.hpp"
#include "fakes/fake_business_repository.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_cloud_business_repository.hpp"
#include "fakes/fake_cloud_user_directory.hpp"
#include "fakes/fake_terminal_repository.hpp"
#include "fakes/fake_user_repository.hpp"
#include "support/gated_cloud_users.hpp"
#include "support/run_command.hpp"
#include "support/test_auth.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;

class SyncCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto terminals = std::make_shared<FakeTerminalRepository>();
        terminals->set_terminal(Terminal{"terminal-1", "biz-1"});
        auto businesses = std::make_shared<FakeBusinessRepository>();
        auto cloud_businesses = std::make_shared<FakeCloudBusinessRepository>();
        auto clock = std::make_shared<FakeClock>();
        auto terminal = std::make_shared<TerminalContext>(
            TerminalContext{"terminal-1", terminals, businesses, clock, cloud_businesses});
        sync = std::make_shared<SyncService>(terminal, businesses, cloud_businesses, gate,
                                             std::make_shared<FakeUserRepository>(), clock, 200ms);
        states.manage(auth.service());
        states.manage(std::make_shared<SyncState>(SyncState{sync}));
        auth.sign_in(Role::Admin);
    }

    Result<Json> pull_now() {
        return testing::run_command(sync_commands(), "sync_pull_now", Json::object(), states);
    }

    testing::TestAuth auth;
    // The gate lets a test stop a pull part way, while it is calling the cloud user directory.
    std::shared_ptr<testing::GatedCloudUsers> gate =
        std::make_shared<testing::GatedCloudUsers>(std::make_shared<FakeCloudUserDirectory>());
    std::shared_ptr<SyncService> sync;
    StateRegistry states;
};

TEST_F(SyncCommandsTest, APullOnDemandAnswersTheStatusItLeft) {
    // Opening the gate first lets the pull finish, so the answer reports a last pull time and no
    // error.
    gate->open();
    const auto answer = pull_now();
    ASSERT_TRUE(answer) << answer.error().debug_string();
    EXPECT_EQ((*answer)["configured"], true);
    EXPECT_TRUE((*answer)["lastPullMs"].is_number());
    EXPECT_TRUE((*answer)["lastError"].is_null());
}

TEST_F(SyncCommandsTest, APullOnDemandBehindOneThatDoesNotEndSaysASynchronisationIsStillRunning) {
    // This background pull blocks in the gate; wait_inside returns true once one call is held
    // inside, with a 10-second limit.
    std::thread stuck([&] { (void)sync->pull_from_cloud(); });
    ASSERT_TRUE(gate->wait_inside(1, 10s));

    const auto answer = pull_now();
    ASSERT_FALSE(answer);
    // The second pull is refused at once with the still-running message instead of waiting behind
    // the first.
    EXPECT_EQ(answer.error(), AppError::validation(std::string(SYNC_STILL_RUNNING)));

    // Opening the gate releases the held pull, and joining keeps the thread from outliving the
    // fixture.
    gate->open();
    stuck.join();
}

}  // namespace
}  // namespace tarvel
