// Browser mode against the real program: `tarvel-nova --serve` on a free port.
#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <filesystem>

#include "child_process.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;

class BrowserModeTest : public ::testing::Test {
protected:
    std::filesystem::path data_home() const { return data.path() / "data"; }

    void start(std::vector<std::string> extra_environment = {}) {
        auto served = testing::serve(TARVEL_NOVA_EXE, data.path(), std::move(extra_environment));
        server = std::move(served.process);
        port = served.port;
        token = std::move(served.token);
        ASSERT_GT(port, 0) << "no address line";
    }

    httplib::Result post(const std::string& name, const std::string& body, httplib::Headers headers) {
        httplib::Client client("127.0.0.1", port);
        return client.Post(("/__ipc/" + name).c_str(), headers, body, "application/json");
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port); }

    testing::TemporaryFolder data;
    std::unique_ptr<testing::ChildProcess> server;
    int port = 0;
    std::string token;
};

TEST_F(BrowserModeTest, CallsNeedTheTokenALoopbackHostAndNoForeignOrigin) {
    start();
    ASSERT_EQ(token.size(), 64u);
    const std::string port_text = std::to_string(port);
    struct Case {
        std::string_view name;
        httplib::Headers headers;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"no token", {}, 401, ""},
        {"wrong token", {{"X-Tarvel-Token", std::string(64, '0')}}, 401, ""},
        {"token header", {{"X-Tarvel-Token", token}}, 200, R"({"ok":false,"error":"Command x not found"})"},
        {"token header, localhost", {{"X-Tarvel-Token", token}, {"Host", "localhost:" + port_text}}, 200,
         R"({"ok":false,"error":"Command x not found"})"},
        {"own origin", {{"X-Tarvel-Token", token}, {"Origin", "http://127.0.0.1:" + port_text}}, 200,
         R"({"ok":false,"error":"Command x not found"})"},
        {"foreign host", {{"X-Tarvel-Token", token}, {"Host", "evil.example:" + port_text}}, 403, ""},
        {"loopback host, other port", {{"X-Tarvel-Token", token}, {"Host", "127.0.0.1:1"}}, 403, ""},
        {"foreign origin", {{"X-Tarvel-Token", token}, {"Origin", "http://evil.example"}}, 403, ""},
        {"null origin", {{"X-Tarvel-Token", token}, {"Origin", "null"}}, 403, ""},
        {"cookie of another value", {{"Cookie", "tarvel_session=nope"}}, 401, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = post("x", "{}", c.headers);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(response->body, c.body);
        }
    }
}

TEST_F(BrowserModeTest, StartAddressSetsTheSessionCookie) {
    start({"TARVEL_SERVE_TOKEN=fixed-test-token"});
    EXPECT_EQ(token, "fixed-test-token");

    httplib::Client client("127.0.0.1", port);
    const auto wrong = client.Get("/?t=other");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);

    const auto opened = client.Get(("/?t=" + token).c_str());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status, 303);
    EXPECT_EQ(opened->get_header_value("Location"), "/");
    const std::string cookie = opened->get_header_value("Set-Cookie");
    EXPECT_EQ(cookie, "tarvel_session=fixed-test-token; Path=/; HttpOnly; SameSite=Strict");

    const auto called = post("__window_minimize", "{}", {{"Cookie", "theme=dark; tarvel_session=" + token}});
    ASSERT_TRUE(called);
    EXPECT_EQ(called->status, 200);
    EXPECT_EQ(called->body, R"({"ok":true,"value":null})");
}

TEST_F(BrowserModeTest, ServesThePageForEveryRouteAndRunsShellOperations) {
    start({"TARVEL_TEST_OPEN_PATH=/tmp/copia.db"});

    httplib::Client client("127.0.0.1", port);
    const auto page = client.Get("/ajustes");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<title>TARVEL NOVA</title>"), std::string::npos);
    EXPECT_FALSE(page->has_header("Content-Security-Policy"));

    const httplib::Headers authorised{{"X-Tarvel-Token", token}};
    struct Case {
        std::string_view name;
        std::string call;
        std::string body;
        std::string envelope;
    };
    const Case cases[] = {
        {"open dialog answers the test's file", "__dialog_open", R"({"title":"Restaurar","filters":[]})",
         R"({"ok":true,"value":"/tmp/copia.db"})"},
        {"and again", "__dialog_open", "{}", R"({"ok":true,"value":"/tmp/copia.db"})"},
        {"save dialog chooses nothing", "__dialog_save", "{}", R"({"ok":true,"value":null})"},
        {"window close does nothing here", "__window_close", "{}", R"({"ok":true,"value":null})"},
        {"refused operation", "__window_set_title", "{}", R"({"ok":false,"error":"__window_set_title not allowed"})"},
        {"address outside the opener scope", "__open_url", R"({"url":"file:///etc/passwd"})",
         R"({"ok":false,"error":"__open_url not allowed"})"},
        {"empty body is no arguments", "x", "", R"({"ok":false,"error":"Command x not found"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = post(c.call, c.body, authorised);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, c.envelope);
    }
    const auto malformed = post("x", "{not json", authorised);
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->status, 400);
}

TEST_F(BrowserModeTest, WithoutATestFileTheOpenDialogChoosesNothing) {
    start();
    const auto response = post("__dialog_open", "{}", {{"X-Tarvel-Token", token}});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, R"({"ok":true,"value":null})");
}

// Each entry below the folder whose mode is not private: 0700 for folders, 0600 for anything else.
std::vector<std::string> entries_open_to_others(const std::filesystem::path& folder) {
    std::vector<std::string> open;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0) continue;
        const unsigned wanted = S_ISDIR(status.st_mode) ? 0700 : 0600;
        if ((status.st_mode & 0777) != wanted) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%03o", status.st_mode & 0777);
            open.push_back(entry.path().lexically_relative(folder).string() + " " + mode);
        }
    }
    return open;
}

TEST_F(BrowserModeTest, TheFilesAndFoldersThatTheProgramsMakeAreForTheUserAlone) {
    // Whatever mask the programs are started with; restored for the other tests of this process.
    const mode_t previous = ::umask(0);
    testing::ChildProcess seed({TARVEL_SEED_EXE, "--data-dir", (data_home() / "com.kelmorat.tarvel").string(),
                                "--business", "Tienda", "--user", "ana:admin:Clave-Larga-1"},
                               {});
    ASSERT_TRUE(seed.started());
    EXPECT_EQ(seed.wait_exit(), std::optional<int>(0));
    EXPECT_EQ(entries_open_to_others(data_home()), std::vector<std::string>{});

    start();
    ::umask(previous);
    // Serving: the database is open in write-ahead-log mode, with its two companion files.
    const auto folder = data_home() / "com.kelmorat.tarvel";
    EXPECT_TRUE(std::filesystem::exists(folder / "pos.db-wal"));
    EXPECT_TRUE(std::filesystem::exists(folder / "pos.db-shm"));
    EXPECT_EQ(entries_open_to_others(data_home()), std::vector<std::string>{});

    // A data folder the program makes itself, parents included.
    const auto fresh = data.path() / "fresh";
    ::umask(0);
    testing::ChildProcess server({TARVEL_NOVA_EXE, "--serve"},
                                 {"XDG_DATA_HOME=" + (fresh / "share").string()});
    ::umask(previous);
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.read_line(60s).has_value());
    EXPECT_EQ(entries_open_to_others(fresh), std::vector<std::string>{});
}

TEST_F(BrowserModeTest, AKeyGivenTwiceInsideASaleLineIsRefusedBeforeTheCommandRuns) {
    start();
    const httplib::Headers headers{{"X-Tarvel-Token", token}};
    const auto response =
        post("sale_quote", R"({"lines":[{"productId":"a","productId":"b","quantityMilli":1000}]})", headers);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body,
              R"({"ok":false,"error":"invalid args `lines` for command `sale_quote`: duplicate field `productId`"})");

    // The same line without the repeated key reaches the command, which wants someone signed in.
    const auto single = post("sale_quote", R"({"lines":[{"productId":"a","quantityMilli":1000}]})", headers);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->body, R"({"ok":false,"error":{"code":"not_authenticated","message":"Inicia sesión para continuar."}})");
}

}  // namespace
}  // namespace tarvel
