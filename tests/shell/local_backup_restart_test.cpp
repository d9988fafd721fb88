// A restore through the real program in browser mode: the program restarts itself and the page's
// address and token keep working, now on the restored data.
#include <gtest/gtest.h>
#include <httplib.h>

#include "child_process.hpp"
#include "presentation/json.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;

constexpr const char* ADMIN_PASSWORD = "clave-de-prueba-1";

struct Address {
    int port = 0;
    std::string token;
};

std::optional<Address> read_address(testing::ChildProcess& server) {
    const auto line = server.read_line(60s);
    const std::string prefix = "TARVEL_URL=http://127.0.0.1:";
    if (!line || !line->starts_with(prefix)) return std::nullopt;
    const auto query = line->find("/?t=");
    if (query == std::string::npos) return std::nullopt;
    return Address{std::stoi(line->substr(prefix.size(), query - prefix.size())), line->substr(query + 4)};
}

class LocalBackupRestartTest : public ::testing::Test {
  protected:
    // The reply envelope, or a null value when no answer came.
    Json call(const std::string& name, const Json& args) {
        httplib::Client client("127.0.0.1", address.port);
        client.set_read_timeout(60, 0);
        const auto response = client.Post(("/__ipc/" + name).c_str(), {{"X-Tarvel-Token", address.token}},
                                          args.dump(), "application/json");
        if (!response) return nullptr;
        return Json::parse(response->body);
    }

    Json value_of(const std::string& name, const Json& args) {
        const Json envelope = call(name, args);
        EXPECT_TRUE(envelope.is_object() && envelope["ok"] == true) << name << ": " << envelope.dump();
        return envelope.is_object() ? envelope["value"] : Json();
    }

    std::vector<std::string> customer_names() {
        std::vector<std::string> names;
        for (const auto& customer : value_of("customer_list", {{"query", Json::object()}})) {
            names.push_back(customer["name"].get<std::string>());
        }
        return names;
    }

    void sign_in() {
        value_of("auth_login", {{"username", "admin"}, {"password", ADMIN_PASSWORD}, {"remember", false}});
    }

    testing::TemporaryFolder home;
    std::filesystem::path data_folder = home.path() / "data" / "com.kelmorat.tarvel";
    Address address;
};

TEST_F(LocalBackupRestartTest, ARestoreRestartsTheProgramOnTheSameAddressWithTheRestoredData) {
    {
        testing::ChildProcess seed(
            {TARVEL_SEED_EXE, "--data-dir", data_folder.string(), "--business", "Tienda", "--user",
             std::string("admin:admin:") + ADMIN_PASSWORD + ":Administración"},
            {});
        ASSERT_EQ(seed.wait_exit(), 0);
    }
    testing::ChildProcess server({TARVEL_NOVA_EXE, "--serve", "--port", "0"},
                                 {"XDG_DATA_HOME=" + (home.path() / "data").string(),
                                  "XDG_CACHE_HOME=" + (home.path() / "cache").string()});
    ASSERT_TRUE(server.started());
    const auto first = read_address(server);
    ASSERT_TRUE(first);
    address = *first;

    sign_in();
    value_of("customer_save", {{"customer", {{"name", "Ana"}}}});
    const Json copies = value_of("local_backup_create", Json::object());
    ASSERT_EQ(copies["files"].size(), 1u) << copies.dump();
    const std::string copy = copies["files"][0]["name"].get<std::string>();
    value_of("customer_save", {{"customer", {{"name", "Beto"}}}});
    ASSERT_EQ(customer_names(), (std::vector<std::string>{"Ana", "Beto"}));

    EXPECT_EQ(call("local_backup_restore", {{"source", (data_folder / "backups" / copy).string()}}), Json())
        << "a restore answers nothing";
    const auto again = read_address(server);
    ASSERT_TRUE(again) << "the program did not come back";
    EXPECT_EQ(again->port, first->port);
    EXPECT_EQ(again->token, first->token);

    // A new process: nobody is signed in until the page signs in again.
    EXPECT_EQ(call("customer_list", {{"query", Json::object()}})["error"]["code"], "not_authenticated");
    sign_in();
    EXPECT_EQ(customer_names(), std::vector<std::string>{"Ana"});
    const Json after = value_of("local_backup_info", Json::object());
    ASSERT_EQ(after["files"].size(), 2u) << after.dump();
    EXPECT_TRUE(after["files"][0]["name"].get<std::string>().starts_with("pos-before-restore-"));
    EXPECT_FALSE(std::filesystem::exists(data_folder / "pos.db.restored"))
        << "the start on the restored file succeeded, so the marker of the restore is gone";
    EXPECT_EQ(value_of("local_backup_restore_notice", Json::object()), Json()) << "nothing to tell";
}

}  // namespace
}  // namespace tarvel
