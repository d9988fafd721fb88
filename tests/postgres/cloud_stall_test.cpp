// The cloud database behind a proxy that can stop answering: every call ends within its limit, and the
// pool opens connections again once the server answers. The limits are short ones of the same shape as
// the program's.
#include <gtest/gtest.h>

#include <future>
#include <pqxx/nontransaction>
#include <thread>

#include "infrastructure/postgres/cloud_call.hpp"
#include "infrastructure/postgres/cloud_database.hpp"
#include "infrastructure/postgres/cloud_migrations.hpp"
#include "support/postgres_cluster.hpp"
#include "support/short_cloud_timings.hpp"
#include "support/switchable_proxy.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::PostgresTestDatabase;
using testing::SwitchableProxy;

constexpr CloudPoolTimings kLimits = testing::kShortCloudTimings;
// What a loaded machine may add to a limit before the call has ended.
constexpr auto kSlack = 5s;

// The test database's address with the proxy's port in place of the cluster's.
std::string through(const SwitchableProxy& proxy, const PostgresTestDatabase& database) {
    std::string url = database.url();
    const std::string cluster_port = ":" + std::to_string(testing::PostgresCluster::shared().port) + "/";
    url.replace(url.find(cluster_port), cluster_port.size(), ":" + std::to_string(proxy.port()) + "/");
    return url;
}

std::shared_ptr<CloudDatabase> cloud_through(const SwitchableProxy& proxy, const PostgresTestDatabase& database) {
    auto cloud = CloudDatabase::create(through(proxy, database), std::nullopt, kLimits);
    EXPECT_TRUE(cloud);
    return cloud.value_or(nullptr);
}

Result<std::string> query(CloudDatabase& cloud, const std::string& sql) {
    auto connection = TRY(cloud.cloud_connection());
    try {
        pqxx::nontransaction session(connection.connection());
        return session.exec(sql)[0][0].as<std::string>();
    } catch (const std::exception& error) {
        return std::unexpected(AppError::internal(error.what()));
    }
}

// The outcome of `work` and how long it took.
template <class Work>
auto timed(Work work) {
    const auto started = Clock::now();
    auto outcome = work();
    return std::pair{std::move(outcome), Clock::now() - started};
}

TEST(CloudStallTest, EveryCloudCallEndsWithinItsLimitWhateverTheServerDoes) {
    enum class When { BeforeTheFirstCall, OnceAConnectionIsLent };
    struct Case {
        std::string_view name;
        When when;
        std::function<void(SwitchableProxy&, const PostgresTestDatabase&)> stall;
        std::string statement;
        std::chrono::milliseconds limit;
    };
    const auto silence = [](SwitchableProxy& proxy, const PostgresTestDatabase&) {
        proxy.set_mode(SwitchableProxy::Mode::Silent);
    };
    const Case cases[] = {
        {"silent from the first connection", When::BeforeTheFirstCall, silence, "SELECT 1",
         kLimits.connect_limit},
        {"silent once a connection is lent", When::OnceAConnectionIsLent, silence, "SELECT 1",
         kLimits.loan_limit},
        {"a statement that runs on and on", When::OnceAConnectionIsLent, [](auto&, auto&) {},
         "SELECT pg_sleep(600)", kLimits.loan_limit},
        {"a table another session holds locked", When::OnceAConnectionIsLent,
         [](SwitchableProxy&, const PostgresTestDatabase& database) {
             database.exec("BEGIN; LOCK TABLE users IN ACCESS EXCLUSIVE MODE;");
         },
         "SELECT count(*) FROM users", kLimits.loan_limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PostgresTestDatabase database;
        SwitchableProxy proxy(testing::PostgresCluster::shared().port, SwitchableProxy::Mode::Forwarding);
        auto cloud = cloud_through(proxy, database);
        if (c.when == When::BeforeTheFirstCall) c.stall(proxy, database);

        const auto [outcome, took] = timed([&]() -> Result<void> {
            auto connection = TRY(cloud->cloud_connection());
            if (c.when == When::OnceAConnectionIsLent) c.stall(proxy, database);
            return cloud_call([&] { pqxx::nontransaction(connection.connection()).exec(c.statement); },
                              &connection);
        });
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), AppError::internal("la base en la nube no responde"));
        EXPECT_LT(took, c.limit + kSlack) << outcome.error().debug_string();
    }
}

TEST(CloudStallTest, TheServerItselfEndsAStatementAtTheLimit) {
    PostgresTestDatabase database;
    SwitchableProxy proxy(testing::PostgresCluster::shared().port, SwitchableProxy::Mode::Forwarding);
    auto cloud = cloud_through(proxy, database);
    EXPECT_EQ(query(*cloud, "SHOW statement_timeout"), "3s");
}

TEST(CloudStallTest, CallersBehindAStalledFirstUseGiveUpAtTheirOwnWait) {
    PostgresTestDatabase database;
    SwitchableProxy proxy(testing::PostgresCluster::shared().port, SwitchableProxy::Mode::Forwarding);
    auto cloud = cloud_through(proxy, database);
    // Another terminal migrating: the first use waits on the advisory lock, up to its own limit.
    database.exec("SELECT pg_advisory_lock(" + std::to_string(CLOUD_MIGRATION_LOCK_KEY) + ")");

    std::vector<std::future<std::pair<Result<std::string>, Clock::duration>>> calls;
    for (int i = 0; i < 6; ++i) {
        calls.push_back(std::async(std::launch::async, [&] { return timed([&] { return query(*cloud, "SELECT 1"); }); }));
    }
    for (auto& call : calls) {
        const auto [outcome, took] = call.get();
        EXPECT_FALSE(outcome);
        // The one migrating gives up at the migration limit; the others do not queue behind it.
        EXPECT_LT(took, kLimits.migration_limit + kSlack);
    }
    database.exec("SELECT pg_advisory_unlock_all()");
    EXPECT_EQ(query(*cloud, "SELECT 'listo'"), "listo");
}

TEST(CloudStallTest, ThePoolOpensConnectionsAgainOnceTheServerAnswers) {
    PostgresTestDatabase database;
    SwitchableProxy proxy(testing::PostgresCluster::shared().port, SwitchableProxy::Mode::Forwarding);
    auto cloud = cloud_through(proxy, database);
    ASSERT_TRUE(query(*cloud, "SELECT 1"));

    // A spell of silence long enough for every slot of the pool to be trying to open a connection.
    proxy.set_mode(SwitchableProxy::Mode::Silent);
    std::vector<std::future<Result<std::string>>> calls;
    for (int i = 0; i < 6; ++i) {
        calls.push_back(std::async(std::launch::async, [&] { return query(*cloud, "SELECT 1"); }));
    }
    for (auto& call : calls) EXPECT_FALSE(call.get());
    std::this_thread::sleep_for(kLimits.connect_limit);

    proxy.set_mode(SwitchableProxy::Mode::Forwarding);
    const auto [outcome, took] = timed([&] { return query(*cloud, "SELECT 'de vuelta'"); });
    ASSERT_TRUE(outcome) << outcome.error().debug_string();
    EXPECT_EQ(*outcome, "de vuelta");
    EXPECT_LT(took, kLimits.acquire_timeout + kSlack);
}

}  // namespace
}  // namespace tarvel
