/*
 * Runs ReleaseUpdater with the real curl client, and UpdateService on top of it, against an HTTPS
 * server started on this computer whose certificate is passed as the CA bundle. The fixture writes
 * an old program file, puts the 0.6.0 release in the server's folder, and serves a manifest that
 * lists it under the first plain-executable platform key. Each test adds the routes it needs. Log
 * lines are captured so a failure's cause can be read, and every test first checks that the server
 * actually started.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "application/update_service.hpp"
#include "domain/log.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_restarter.hpp"
#include "infrastructure/http/curl_http_client.hpp"
#include "infrastructure/updater/release_updater.hpp"
#include "support/fake_web_api.hpp"
#include "support/https_test_server.hpp"
#include "support/release_fixtures.hpp"

// The updater and the update service against a real HTTPS server on this computer.
namespace tarvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::bytes_of_file;
using testing::HttpsTestServer;
using testing::release_fixture;

class ReleaseOverHttpsTest : public ::testing::Test {
  protected:
    ReleaseOverHttpsTest() {
        // The sink captures this, so the destructor clears it before the fixture is gone.
        set_log_sink([this](std::string_view line) { logged_.emplace_back(line); });
        std::ofstream(target_, std::ios::binary) << "old program";
        std::ofstream(server_.folder() / "tarvel-nova", std::ios::binary) << release_fixture("app-0.6.0");
        // The manifest entry uses the platform key that an updater for a plain executable looks at
        // first.
        const std::string platform = release_platform_keys(Packaging::Executable).front();
        const json manifest = {{"version", "v0.6.0"},
                               {"notes", "Mejoras"},
                               {"pub_date", "2026-01-01T00:00:00Z"},
                               {"platforms",
                                {{platform,
                                  {{"url", server_.url("/download/tarvel-nova")},
                                   {"signature", testing::release_signature("app-0.6.0.ED.minisig")}}}}}};
        server_.route("/releases/latest.json", {.body = manifest.dump()});
    }
    ~ReleaseOverHttpsTest() override { set_log_sink(nullptr); }

    std::shared_ptr<ReleaseUpdater> updater(const std::string& endpoint, HttpLimits installer_limits) {
        return std::make_shared<ReleaseUpdater>(
            ReleaseUpdaterSettings{.endpoint = endpoint,
                                   .public_key = testing::release_public_key(),
                                   .current_version = "0.5.1",
                                   .platform_keys = release_platform_keys(Packaging::Executable),
                                   .install_target = target_,
                                   .ca_bundle = server_.certificate(),
                                   .manifest_limits = short_limits(),
                                   .installer_limits = installer_limits},
            std::make_shared<CurlHttpClient>(), restarter_);
    }

    // A 1 MiB cap, plus an abort below 1000 bytes per second held for 1 s, keeps a stalled server
    // from hanging the test.
    static HttpLimits short_limits() {
        return HttpLimits{.connect_timeout = 5s,
                          .total_timeout = 20s,
                          .max_reply_bytes = 1024 * 1024,
                          .low_speed_bytes = 1000,
                          .low_speed_time = 1s};
    }

    HttpsTestServer server_;
    TempDir folder_;
    // Initialized from folder_, which must therefore stay declared above it.
    std::filesystem::path target_ = folder_ / "tarvel-nova";
    std::shared_ptr<FakeRestarter> restarter_ = std::make_shared<FakeRestarter>();
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(1000);
    std::vector<std::string> logged_;
};

TEST_F(ReleaseOverHttpsTest, ACheckDownloadsAndVerifiesAndTheInstallReplacesTheProgramAndRestartsOnce) {
    ASSERT_GT(server_.port(), 0) << "openssl or python3 could not start the HTTPS server";
    server_.route("/download/tarvel-nova", {.file = server_.folder() / "tarvel-nova"});
    // The endpoint answers with a 302 to the manifest, so an HTTPS redirect must be followed.
    server_.route("/latest.json", {.status = 302, .location = server_.url("/releases/latest.json")});
    UpdateService service(clock_, updater(server_.url("/latest.json"), short_limits()), "0.5.1");

    const UpdateStatus status = service.check_now();
    // The manifest says v0.6.0; the offered version comes back without the v.
    EXPECT_EQ(status.ready, (AvailableUpdate{"0.6.0", "Mejoras"}));
    EXPECT_FALSE(status.last_error) << (logged_.empty() ? "" : logged_.back());
    EXPECT_EQ(bytes_of_file(target_), "old program");  // a check never installs

    ASSERT_TRUE(service.install());
    EXPECT_EQ(restarter_->restarts, 1);
    EXPECT_EQ(bytes_of_file(target_), release_fixture("app-0.6.0"));
    struct stat installed {};
    ASSERT_EQ(::stat(target_.c_str(), &installed), 0);
    // The new program is made executable with mode 0755, and the folder keeps no temporary file
    // beside it.
    EXPECT_EQ(installed.st_mode & 07777, 0755u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
}

TEST_F(ReleaseOverHttpsTest, PlainHttpIsRefusedAsTheEndpointAndAsARedirect) {
    ASSERT_GT(server_.port(), 0) << "openssl or python3 could not start the HTTPS server";
    testing::FakeWebApi plain;
    plain.reply("GET", "/latest.json",
                {200, R"({"version":"0.6.0","url":"http://127.0.0.1/x","signature":"s"})"});
    // An HTTPS route that redirects to plain http, which covers the second way in.
    server_.route("/moved.json", {.status = 301, .location = plain.base_url() + "/latest.json"});
    for (const std::string& endpoint : {plain.base_url() + "/latest.json", server_.url("/moved.json")}) {
        SCOPED_TRACE(endpoint);
        UpdateService service(clock_, updater(endpoint, short_limits()), "0.5.1");
        const UpdateStatus status = service.check_now();
        EXPECT_TRUE(status.last_error);
        EXPECT_FALSE(status.ready);
    }
    // The plain server saw no request, so http is refused before connecting, both as the endpoint
    // and as a redirect target.
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_EQ(bytes_of_file(target_), "old program");
}

TEST_F(ReleaseOverHttpsTest, AServerThatStallsMidDownloadIsAbandonedWithinTheLimits) {
    ASSERT_GT(server_.port(), 0) << "openssl or python3 could not start the HTTPS server";
    // stall_after makes the server stop sending partway through the file, so the transfer hangs
    // instead of ending.
    server_.route("/download/tarvel-nova", {.file = server_.folder() / "tarvel-nova", .stall_after = 8});
    HttpLimits stall = short_limits();
    stall.total_timeout = 10min;  // only the low-speed abort may end this one
    const auto release_updater = updater(server_.url("/releases/latest.json"), stall);
    UpdateService service(clock_, release_updater, "0.5.1");

    const UpdateStatus status = service.check_now();
    // The user sees only a general connection message, while curl's own reason goes to the log,
    // once.
    EXPECT_EQ(status.last_error, "No se pudo buscar actualizaciones. Revisa la conexión a internet.");
    EXPECT_FALSE(status.ready);
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_NE(logged_[0].find("Timeout was reached"), std::string::npos) << logged_[0];
    // The failed download leaves nothing to install.
    EXPECT_EQ(release_updater->install_update().error().text(), "updater: no hay una versión descargada");
    EXPECT_EQ(bytes_of_file(target_), "old program");
}

}  // namespace
}  // namespace tarvel
