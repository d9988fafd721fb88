#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvel {
namespace {

// Which peer outside this program a command may wait on, and so whose lane it runs on. The sign-in,
// sign-out and forgetting start on the local workers: they wait on a peer only after a handoff, or never.
TEST(CommandTableTest, EachCommandRunsOnTheLaneOfThePeerItWaitsOn) {
    struct Case {
        std::string_view name;
        CommandLane lane;
    };
    const Case cases[] = {
        {"auth_login", CommandLane::Local},
        {"auth_logout", CommandLane::Local},
        {"auth_forget_user", CommandLane::Local},
        {"auth_renew_web_session", CommandLane::Local},  // the web API after a handoff
        {"auth_google_login", CommandLane::Google},      // Google, then the cloud
        {"auth_google_register", CommandLane::Google},
        {"sync_pull_now", CommandLane::CloudDatabase},
        {"backup_run_now", CommandLane::CloudDatabase},
        {"update_check_now", CommandLane::UpdateServer},
        {"update_install", CommandLane::UpdateServer},
        {"users_list", CommandLane::WebApi},
        {"users_create", CommandLane::WebApi},
        {"receipt_print", CommandLane::PrintingSystem},
        {"receipt_printers", CommandLane::PrintingSystem},
        {"statement_print", CommandLane::PrintingSystem},
        {"cash_report_print", CommandLane::PrintingSystem},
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
