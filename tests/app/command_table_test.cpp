#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvel {
namespace {

// Which commands may wait on a peer outside this program, and so run apart from the till's own work.
TEST(CommandTableTest, TheCommandsThatReachOutsidePeersRunOnTheRemoteLane) {
    struct Case {
        std::string_view name;
        CommandLane lane;
    };
    const Case cases[] = {
        {"auth_login", CommandLane::Remote},          // a user known only to the cloud
        {"auth_google_login", CommandLane::Remote},   // Google and the cloud
        {"auth_google_register", CommandLane::Remote},
        {"auth_logout", CommandLane::Remote},         // the web sign-out
        {"auth_forget_user", CommandLane::Remote},
        {"sync_pull_now", CommandLane::Remote},
        {"backup_run_now", CommandLane::Remote},
        {"update_check_now", CommandLane::Remote},
        {"update_install", CommandLane::Remote},
        {"users_list", CommandLane::Remote},          // the web API
        {"receipt_print", CommandLane::Remote},       // the print server
        {"business_get", CommandLane::Local},
        {"auth_restore_session", CommandLane::Local},
        {"sync_status", CommandLane::Local},
        {"backup_status", CommandLane::Local},
        {"cash_open", CommandLane::Local},
        {"catalog_products", CommandLane::Local},
        {"sale_quote", CommandLane::Local},
        {"sale_complete", CommandLane::Local},
        {"receipt_pdf", CommandLane::Local},
    };
    const CommandList& table = command_table();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = std::ranges::find(table, c.name, &CommandEntry::name);
        ASSERT_NE(found, table.end());
        EXPECT_EQ(found->lane, c.lane);
    }
}

}  // namespace
}  // namespace tarvel
