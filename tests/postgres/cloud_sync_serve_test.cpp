// The program itself in browser mode (`tarvel-nova --serve`) with "DATABASE_URL" pointing at the test
// cluster, and in the modes without the cloud database.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "infrastructure/argon2/argon2_password_hasher.hpp"
#include "infrastructure/postgres/cloud_database.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/sqlite_business_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_repository.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "shell/child_process.hpp"
#include "support/postgres_cluster.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;  // the reply keeps its key order

// The whole sentence an administrator gets when pulling on a terminal with no cloud database; it
// is compared as a full string, so any change to the program's wording has to be made here too.
const std::string kNotConfigured = "Este equipo no está configurado para sincronizar con la web.";

// Hashes with the real Argon2 hasher, since the served program checks the seeded users' passwords
// itself; a failure is recorded by the EXPECTs and an empty string is returned instead of stopping
// the test.
std::string hash_of(const std::string& password) {
    auto hasher = Argon2PasswordHasher::create();
    EXPECT_TRUE(hasher);
    auto hash = (*hasher)->hash_password(password);
    EXPECT_TRUE(hash);
    return hash.value_or("");
}

class CloudSyncServeTest : public ::testing::Test {
  protected:
    // Where the served program keeps its local database under the temporary folder; tests open it
    // directly to check what a pull wrote, and the local-only test seeds it before the program
    // starts.
    std::filesystem::path data_folder() const { return folder.path() / "data" / "com.kelmorat.tarvel"; }

    // Starts the program as a child process with the given environment; port stays 0 when the
    // child printed no address line, and the ASSERT then ends the test. Assigning server replaces
    // any earlier child, which the last test resets itself between cases.
    void start(std::vector<std::string> environment) {
        auto served = testing::serve(TARVEL_NOVA_EXE, folder.path(), std::move(environment));
        server = std::move(served.process);
        port = served.port;
        token = std::move(served.token);
        ASSERT_GT(port, 0) << "no address line";
    }

    // The command's answer: {"ok":true,"value":…} or {"ok":false,"error":…}.
    Json call(const std::string& command, const Json& arguments = Json::object()) {
        // A fresh client for each call, on the port the child reported; the long read timeout lets
        // a command that waits on the cloud end with its own answer rather than the client's.
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(120s);
        // Every command is a POST under /__ipc/ carrying the token the child printed.
        const auto response = client.Post(("/__ipc/" + command).c_str(), {{"X-Tarvel-Token", token}},
                                          arguments.dump(), "application/json");
        EXPECT_TRUE(response) << command;
        // A missing response has already failed the EXPECT above; an empty Json then fails the
        // caller's comparisons instead of parsing nothing.
        if (!response) return Json();
        return Json::parse(response->body);
    }

    Json sign_in(const std::string& username, const std::string& password) {
        return call("auth_login", {{"username", username}, {"password", password}, {"remember", false}});
    }

    // Members are destroyed in reverse order, so the child process stops before the temporary
    // folder holding its data is removed.
    testing::TemporaryFolder folder;
    std::unique_ptr<testing::ChildProcess> server;
    int port = 0;
    std::string token;
};

TEST_F(CloudSyncServeTest, ACloudOnlyUserSignsInAndThePullMirrorsTheBusinessAndItsUsers) {
    testing::PostgresTestDatabase cloud;
    {
        // Creating the cloud database and taking one connection sets up the cloud schema; the
        // scope closes it before the program starts.
        auto database = CloudDatabase::create(cloud.url(), std::nullopt);
        ASSERT_TRUE(database);
        ASSERT_TRUE((*database)->cloud_connection());  // the cloud schema, as another terminal left it
    }
    // Three cloud users: two active ones the pull should mirror, and 'vieja', inactive with an
    // empty hash, which the local check below shows is not copied.
    cloud.exec(
        "INSERT INTO businesses (id, name, tax_id, created_at, updated_at) VALUES ('b1', 'Tienda Nube', "
        "'900-7', 1, 1);"
        "INSERT INTO users (id, business_id, username, display_name, role, password_hash, active) VALUES "
        "(21, 'b1', 'marta', 'Marta', 'admin', '" +
        hash_of("clave-marta-1") +
        "', true),"
        "(22, 'b1', 'carlos', 'Carlos', 'cashier', '" +
        hash_of("clave-carlos-1") +
        "', true),"
        "(23, 'b1', 'vieja', 'Vieja', 'cashier', '', false);");
    start({"DATABASE_URL=" + cloud.url()});

    // A name with spaces and a capital still signs in as marta (id 21), so the lookup does not
    // depend on that spacing or case.
    const Json signed_in = sign_in("  Marta ", "clave-marta-1");
    ASSERT_EQ(signed_in["ok"], true) << signed_in.dump();
    EXPECT_EQ(signed_in["value"]["id"], 21);
    EXPECT_EQ(signed_in["value"]["role"], "admin");

    // Before any pull the status already reports configured with no error, because DATABASE_URL is
    // set.
    const Json status = call("sync_status");
    ASSERT_EQ(status["ok"], true) << status.dump();
    EXPECT_EQ(status["value"]["configured"], true);
    EXPECT_EQ(status["value"]["lastError"], nullptr);

    const Json pulled = call("sync_pull_now");
    ASSERT_EQ(pulled["ok"], true) << pulled.dump();
    EXPECT_EQ(pulled["value"]["configured"], true);
    // The first good pull's time is kept to compare against the failed pull below.
    ASSERT_TRUE(pulled["value"]["lastPullMs"].is_number()) << pulled.dump();
    EXPECT_EQ(pulled["value"]["lastError"], nullptr);
    {
        testing::RawDatabase local(data_folder());
        // Ordered by id, the list is exactly marta then carlos: ids 21 and 22 were mirrored and
        // the inactive 'vieja' was left out.
        EXPECT_EQ(local.column("SELECT username FROM users ORDER BY id"),
                  (std::vector<std::string>{"marta", "carlos"}));
        EXPECT_EQ(local.column("SELECT name || '/' || tax_id FROM businesses"),
                  std::vector<std::string>{"Tienda Nube/900-7"});
        // The pull also writes the business id onto the local terminal row.
        EXPECT_EQ(local.value("SELECT business_id FROM terminal"), "b1");
    }

    // A cloud failure answers with its cause and keeps the time of the last good pull.
    cloud.exec("ALTER TABLE users RENAME TO people");
    // With users renamed the cloud query fails, yet the command still answers ok true and reports
    // the failure inside its status.
    const Json failed = call("sync_pull_now");
    ASSERT_EQ(failed["ok"], true) << failed.dump();
    EXPECT_EQ(failed["value"]["lastError"], "la base en la nube rechazó la operación");
    // A failed pull leaves lastPullMs at the earlier good pull's value.
    EXPECT_EQ(failed["value"]["lastPullMs"], pulled["value"]["lastPullMs"]);
    // Restores the table so later cloud calls see the schema as before.
    cloud.exec("ALTER TABLE people RENAME TO users");

    // The mirrored cashier signs in from the local copy and may see the status but not pull.
    ASSERT_EQ(sign_in("carlos", "clave-carlos-1")["ok"], true);
    // A cashier may read the sync status but gets forbidden on a pull.
    EXPECT_EQ(call("sync_status")["value"]["configured"], true);
    EXPECT_EQ(call("sync_pull_now")["error"]["code"], "forbidden");
}

TEST_F(CloudSyncServeTest, AnAdminCopiesTheBusinessTablesToTheCloudAndACashierMayNot) {
    testing::PostgresTestDatabase cloud;
    {
        auto database = CloudDatabase::create(cloud.url(), std::nullopt);
        ASSERT_TRUE(database);
        ASSERT_TRUE((*database)->cloud_connection());
    }
    cloud.exec(
        "INSERT INTO businesses (id, name, created_at, updated_at) VALUES ('b1', 'Tienda Nube', 1, 1);"
        "INSERT INTO users (id, business_id, username, display_name, role, password_hash, active) VALUES "
        "(21, 'b1', 'marta', 'Marta', 'admin', '" +
        hash_of("clave-marta-1") + "', true), (22, 'b1', 'carlos', 'Carlos', 'cashier', '" +
        hash_of("clave-carlos-1") + "', true);");
    start({"DATABASE_URL=" + cloud.url()});

    ASSERT_EQ(sign_in("marta", "clave-marta-1")["ok"], true);  // binds the terminal to b1
    // backup_run_now copies the business tables from the terminal to the cloud as the signed-in
    // admin.
    const Json copied = call("backup_run_now");
    ASSERT_EQ(copied["ok"], true) << copied.dump();
    EXPECT_EQ(copied["value"]["configured"], true);
    EXPECT_EQ(copied["value"]["lastError"], nullptr) << copied.dump();
    // Equal success and attempt times show the attempt just made is the one that succeeded.
    EXPECT_EQ(copied["value"]["lastSuccessMs"], copied["value"]["lastAttemptMs"]);
    EXPECT_GE(copied["value"]["rowsUploaded"].get<std::int64_t>(), 1) << copied.dump();
    // The status returns the same object as the run's reply.
    EXPECT_EQ(call("backup_status")["value"], copied["value"]);
    {
        testing::RawDatabase local(data_folder());
        // The cloud's terminal row carries the local terminal id and b1; joining them with '/'
        // compares both in one value.
        EXPECT_EQ(cloud.value("SELECT terminal_id || '/' || business_id FROM terminal"),
                  local.value("SELECT terminal_id FROM terminal") + "/b1");
    }

    ASSERT_EQ(sign_in("carlos", "clave-carlos-1")["ok"], true);
    // A cashier is refused both the copy and its status.
    EXPECT_EQ(call("backup_run_now")["error"]["code"], "forbidden");
    EXPECT_EQ(call("backup_status")["error"]["code"], "forbidden");
}

TEST_F(CloudSyncServeTest, WithoutTheCloudDatabaseThereIsNothingToPull) {
    testing::PostgresTestDatabase cloud;
    {
        // Seeds the local store before the program starts: a terminal bound to b1, its business
        // and two local users, so sign-in works with no cloud at all.
        std::filesystem::create_directories(data_folder());
        auto database = open_local_database(data_folder());
        ASSERT_TRUE(database);
        SqliteTerminalRepository terminals(*database);
        ASSERT_TRUE(terminals.ensure_terminal("0190a1b2-0000-7000-8000-0000000000aa", 1));
        ASSERT_TRUE(terminals.assign_business("b1", 1));
        ASSERT_TRUE(SqliteBusinessRepository(*database).save_business(
            Business{"b1", "Tienda Local", "", "", "", "", false, true}, 1));
        SqliteUserRepository users(*database);
        ASSERT_TRUE(
            users.save_user(User{1, "b1", "ana", "Ana", Role::Admin, hash_of("clave-ana-1"), true, {}}));
        ASSERT_TRUE(
            users.save_user(User{2, "b1", "caja", "Caja", Role::Cashier, hash_of("clave-caja-1"), true, {}}));
    }
    struct Case {
        std::string_view name;
        std::vector<std::string> environment;
    };
    // The second case sets both the web API address and the cloud URL; the web API mode is the one
    // used.
    const Case cases[] = {
        {"local only", {}},
        {"web api wins over the database", {"POS_API_URL=http://127.0.0.1:9", "DATABASE_URL=" + cloud.url()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.environment);
        ASSERT_EQ(sign_in("caja", "clave-caja-1")["ok"], true);
        // The dump comparison also checks key order and the nulls, which the ordered_json alias
        // keeps.
        EXPECT_EQ(call("sync_status")["value"].dump(),
                  R"({"configured":false,"lastPullMs":null,"lastError":null})");
        // The cashier's refusal comes before any configuration check, so it is forbidden even with
        // nothing configured.
        EXPECT_EQ(call("sync_pull_now")["error"]["code"], "forbidden");
        ASSERT_EQ(sign_in("ana", "clave-ana-1")["ok"], true);
        // Only the administrator reaches the not-configured sentence.
        EXPECT_EQ(call("sync_pull_now")["error"]["message"], kNotConfigured);
        // Stops the child before the next case starts a new one over the same folder.
        server.reset();
    }
    // The web API mode never opened the cloud database.
    EXPECT_EQ(cloud.value("SELECT to_regclass('schema_migrations') IS NULL"), "t");
}

}  // namespace
}  // namespace tarvel
