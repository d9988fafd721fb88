// A cloud that cannot be reached, as the settings page shows it: the cause in Spanish, with the client
// library's own words in the log only.
#include <gtest/gtest.h>

#include "domain/log.hpp"
#include "infrastructure/postgres/cloud_database.hpp"
#include "infrastructure/postgres/postgres_backup_target.hpp"
#include "infrastructure/postgres/postgres_user_repository.hpp"
#include "support/short_cloud_timings.hpp"
#include "support/silent_peers.hpp"

namespace tarvel {
namespace {

constexpr CloudPoolTimings kLimits = testing::kShortCloudTimings;

TEST(CloudFailureText, AnUnreachableCloudSaysWhyInSpanishAndLogsTheLibrarysWords) {
    struct Case {
        std::string_view name;
        testing::SilentPeer::Kind peer;
        std::string cause;
    };
    const Case cases[] = {
        {"nothing listens", testing::SilentPeer::Kind::Closed, "no se pudo conectar con la base en la nube"},
        {"a server that never answers", testing::SilentPeer::Kind::Listening, "la base en la nube no responde"},
    };
    std::vector<std::string> logged;
    set_log_sink([&](std::string_view line) { logged.emplace_back(line); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        const testing::SilentPeer peer(c.peer);
        const std::string address = peer.base_url().substr(std::string_view("http://").size());
        auto database = CloudDatabase::create("postgresql://pos@" + address + "/pos?sslmode=disable",
                                              std::nullopt, kLimits);
        ASSERT_TRUE(database);

        PostgresUserRepository users(*database);
        const auto listed = users.list_cloud_users_by_business("biz-1");
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.error().debug_string(), AppError::internal(c.cause).debug_string());

        PostgresBackupTarget target(*database);
        const auto uploaded = target.upload_rows("categories", "id", {"id", "business_id"}, {{"c1", "biz-1"}},
                                                 "biz-1");
        ASSERT_FALSE(uploaded);
        EXPECT_EQ(uploaded.error().error.debug_string(), AppError::internal(c.cause).debug_string());

        ASSERT_FALSE(logged.empty());
        for (const auto& line : logged) {
            EXPECT_TRUE(line.starts_with("nube: ")) << line;
            EXPECT_NE(line.find(address.substr(address.find(':') + 1)), std::string::npos) << line;
        }
    }
    set_log_sink({});
}

}  // namespace
}  // namespace tarvel
