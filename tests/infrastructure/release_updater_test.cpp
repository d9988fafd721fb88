/*
 * Drives ReleaseUpdater through a fake HTTP client and a fake restarter, with a real program file
 * in a temporary folder as the install target. The updater keeps state between calls. check_update
 * reads the manifest and holds the release it offers, download_update fetches and verifies that
 * release's installer, and install_update replaces the program file and restarts, so each call
 * needs the one before it. The tests pin which manifests are accepted, which installer is chosen,
 * what the requests look like, and when a held or downloaded release is kept or dropped. They also
 * check that the failures tried leave the old program in place.
 */
#include "infrastructure/updater/release_updater.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "fakes/fake_http_client.hpp"
#include "fakes/fake_restarter.hpp"
#include "infrastructure/updater/executable_replacement.hpp"
#include "support/release_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

using nlohmann::json;
using testing::bytes_of_file;
using testing::release_fixture;
using testing::release_public_key;
using testing::release_signature;

const std::string kEndpoint = "https://updates.example/latest.json";
const std::string kInstallerUrl = "https://updates.example/app-0.6.0";

// A manifest of release 0.6.0 with one top-level installer.
std::string manifest_of(const std::string& version, const std::string& signature,
                        json extra = json::object()) {
    // url and signature sit at the top level. update then overwrites any of these keys that extra
    // also has and adds the rest, such as notes or platforms.
    json manifest = {{"version", version}, {"url", kInstallerUrl}, {"signature", signature}};
    manifest.update(extra);
    return manifest.dump();
}

// What a check answered, as one line a table can name.
std::string outcome_of(const Result<std::optional<AvailableUpdate>>& checked) {
    if (!checked) {
        // Every failure from the updater is expected to be of Internal kind; only the text tells
        // the cases apart.
        EXPECT_EQ(checked.error().kind(), AppError::Kind::Internal);
        return "error " + checked.error().text();
    }
    if (!*checked) return "none";
    // Notes appear only when present, so a null or missing notes field reads just as found 0.6.0.
    return "found " + (*checked)->version + ((*checked)->notes ? " / " + *(*checked)->notes : "");
}

std::string error_of(const Result<void>& outcome) {
    if (outcome) return "ok";
    EXPECT_EQ(outcome.error().kind(), AppError::Kind::Internal);
    return outcome.error().text();
}

class ReleaseUpdaterTest : public ::testing::Test {
  protected:
    ReleaseUpdaterTest() {
        std::ofstream(target_, std::ios::binary) << "old program";
        // The old program starts as 0700 (owner_all), so the 0755 seen after an install comes from
        // the install and not from the old file.
        std::filesystem::permissions(target_, std::filesystem::perms::owner_all);
    }

    // Each call builds a new updater that shares http_ and restarter_ as they stand at that
    // moment.
    std::shared_ptr<ReleaseUpdater> updater(const std::string& running = "0.5.1",
                                            Packaging packaging = Packaging::Executable) {
        return updater_at(target_, running, packaging);
    }
    std::shared_ptr<ReleaseUpdater> updater_at(const std::filesystem::path& target,
                                               const std::string& running = "0.5.1",
                                               Packaging packaging = Packaging::Executable) {
        // The CA bundle path is only passed along; the fake client does not open it, and the
        // requests test reads it back.
        return std::make_shared<ReleaseUpdater>(
            ReleaseUpdaterSettings{.endpoint = kEndpoint,
                                   .public_key = release_public_key(),
                                   .current_version = running,
                                   .platform_keys = release_platform_keys(packaging),
                                   .install_target = target,
                                   .ca_bundle = "/etc/tarvel/ca.pem"},
            http_, restarter_);
    }

    // The endpoint offers release 0.6.0, signed as the fixtures sign it, and serves its program.
    void offer_release(const std::string& notes = "Mejoras") {
        http_->answer(kEndpoint,
                      HttpResponse{200, manifest_of("0.6.0", release_signature("app-0.6.0.ED.minisig"),
                                                    {{"notes", notes}})});
        // The installer is the fixture program that the ED signature was made over.
        http_->answer(kInstallerUrl, HttpResponse{200, release_fixture("app-0.6.0")});
    }

    // Counts installer fetches, which tells a kept download from a new one.
    std::size_t installer_requests() const { return std::ranges::count(http_->urls(), kInstallerUrl); }

    TempDir folder_;
    // Declared after folder_, which it is built from.
    std::filesystem::path target_ = folder_ / "tarvel-nova";
    std::shared_ptr<FakeHttpClient> http_ = std::make_shared<FakeHttpClient>();
    std::shared_ptr<FakeRestarter> restarter_ = std::make_shared<FakeRestarter>();
};

TEST_F(ReleaseUpdaterTest, ACheckReadsTheManifestAndOffersOnlyNewerVersions) {
    const std::string platform = release_platform_keys(Packaging::Executable).front();
    const json elsewhere = {
        {"platforms", {{"windows-x86_64", {{"url", kInstallerUrl}, {"signature", "s"}}}}}};
    struct Case {
        std::string_view name;
        std::string running;
        int status;
        std::string body;
        std::string expected;
    };
    // A running 0.5.1 is still offered 0.5.1+2, a running 0.6.0 is not offered 0.6.0-rc.1, and
    // 0.6.0 beats a running 0.6.0-rc.1. The form of url, signature and pub_date is checked even
    // when the version is not newer. The platform list is consulted only for a newer version, so
    // offering other platforms only is an error in just that case.
    const Case cases[] = {
        {"no content", "0.5.1", 204, "", "none"},
        {"same version", "0.5.1", 200, manifest_of("0.5.1", "s"), "none"},
        {"lower version", "0.5.1", 200, manifest_of("0.5.0", "s"), "none"},
        {"newer, with notes", "0.5.1", 200, manifest_of("0.6.0", "s", {{"notes", "Mejoras"}}),
         "found 0.6.0 / Mejoras"},
        {"a letter v before the version", "0.5.1", 200, manifest_of("v0.6.0", "s"), "found 0.6.0"},
        {"\"name\" for the version", "0.5.1", 200,
         R"({"name":"0.6.0","url":")" + kInstallerUrl + R"(","signature":"s"})", "found 0.6.0"},
        {"null notes", "0.5.1", 200, manifest_of("0.6.0", "s", {{"notes", nullptr}}), "found 0.6.0"},
        {"the same version with build metadata", "0.5.1", 200, manifest_of("0.5.1+2", "s"), "found 0.5.1+2"},
        {"the release of a running pre-release", "0.6.0-rc.1", 200, manifest_of("0.6.0", "s"), "found 0.6.0"},
        {"a pre-release of the running version", "0.6.0", 200, manifest_of("0.6.0-rc.1", "s"), "none"},
        {"a publication time with an offset", "0.5.1", 200,
         manifest_of("0.6.0", "s", {{"pub_date", "2026-01-31T12:00:00.5-03:00"}}), "found 0.6.0"},
        {"a publication time that is not RFC 3339", "0.5.1", 200,
         manifest_of("0.6.0", "s", {{"pub_date", "2026-01-31 12:00:00"}}),
         "error updater: la \"pub_date\" del manifiesto no es una fecha RFC 3339"},
        {"a publication date that does not exist", "0.5.1", 200,
         manifest_of("0.5.1", "s", {{"pub_date", "2026-02-29T00:00:00Z"}}),
         "error updater: la \"pub_date\" del manifiesto no es una fecha RFC 3339"},
        {"other platforms only, not newer", "0.5.1", 200, manifest_of("0.5.1", "s", elsewhere), "none"},
        {"other platforms only, newer", "0.5.1", 200, manifest_of("0.6.0", "s", elsewhere),
         "error updater: el manifiesto no trae la plataforma " + platform},
        {"no top-level url, newer", "0.5.1", 200, R"({"version":"0.6.0","signature":"s"})",
         "error updater: el manifiesto: faltan \"url\" y \"signature\""},
        {"no top-level signature, not newer", "0.5.1", 200,
         R"({"version":"0.5.0","url":")" + kInstallerUrl + "\"}",
         "error updater: el manifiesto: faltan \"url\" y \"signature\""},
        {"a url that is not an address", "0.5.1", 200, R"({"version":"0.6.0","url":"/app","signature":"s"})",
         "error updater: el manifiesto: \"url\" no es una dirección absoluta"},
        {"a platform entry without its signature", "0.5.1", 200,
         manifest_of("0.6.0", "s", {{"platforms", {{platform, {{"url", kInstallerUrl}}}}}}),
         "error updater: una plataforma del manifiesto: faltan \"url\" y \"signature\""},
        {"server error", "0.5.1", 500, "", "error updater: " + kEndpoint + " respondió 500"},
        {"not JSON", "0.5.1", 200, "<html>",
         "error updater: el manifiesto no es JSON válido: syntax error at byte 1"},
        {"a repeated key", "0.5.1", 200, R"({"version":"0.6.0","version":"0.7.0"})",
         "error updater: el manifiesto no es JSON válido: duplicate key"},
        {"both \"version\" and \"name\"", "0.5.1", 200, R"({"version":"0.6.0","name":"0.6.0"})",
         "error updater: el manifiesto trae \"version\" y \"name\""},
        {"no version", "0.5.1", 200, R"({"url":"https://a.example/b","signature":"s"})",
         "error updater: al manifiesto le falta \"version\""},
        {"a version that is not semantic", "0.5.1", 200, manifest_of("0.6", "s"),
         "error updater: la \"version\" del manifiesto no es una versión semántica"},
        {"notes that are not text", "0.5.1", 200, manifest_of("0.6.0", "s", {{"notes", 5}}),
         "error updater: el manifiesto: \"notes\" invalid type: integer, expected a string"},
        {"an array", "0.5.1", 200, "[]",
         "error updater: el manifiesto: invalid type: array, expected an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each answer replaces the previous one for the endpoint, and a new updater is built per
        // case, so no case sees another's release.
        http_->answer(kEndpoint, HttpResponse{c.status, c.body});
        EXPECT_EQ(outcome_of(updater(c.running)->check_update()), c.expected);
    }
}

TEST_F(ReleaseUpdaterTest, TheFirstPlatformKeyPresentChoosesTheInstaller) {
    const auto keys = release_platform_keys(Packaging::AppImage);
#if defined(__x86_64__)
    // On x86_64 the AppImage keys are the AppImage key followed by the plain one. Elsewhere the
    // cases below rely only on there being two keys in that order.
    EXPECT_EQ(keys, (std::vector<std::string>{"linux-x86_64-appimage", "linux-x86_64"}));
    EXPECT_EQ(release_platform_keys(Packaging::Executable), std::vector<std::string>{"linux-x86_64"});
#endif
    const std::string appimage = keys[0];
    const std::string plain = keys[1];
    const auto entry = [](const std::string& url) { return json{{"url", url}, {"signature", "s"}}; };
    struct Case {
        std::string_view name;
        Packaging packaging;
        json platforms;
        std::string chosen;
    };
    // The key order decides, not the JSON order. The AppImage entry wins even when listed second,
    // a plain executable takes the plain entry even with an AppImage entry present, and a platform
    // entry beats the top-level url that manifest_of adds.
    const Case cases[] = {
        {"AppImage key first",
         Packaging::AppImage,
         {{plain, entry("https://a.example/plain")}, {appimage, entry("https://a.example/appimage")}},
         "https://a.example/appimage"},
        {"AppImage falls back to the plain key",
         Packaging::AppImage,
         {{plain, entry("https://a.example/plain")}},
         "https://a.example/plain"},
        {"a plain program never takes the AppImage",
         Packaging::Executable,
         {{plain, entry("https://a.example/plain")}, {appimage, entry("https://a.example/appimage")}},
         "https://a.example/plain"},
        {"platforms hide the top-level installer",
         Packaging::Executable,
         {{plain, entry("https://a.example/plain")}},
         "https://a.example/plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http_->answer(kEndpoint, HttpResponse{200, manifest_of("0.6.0", "s", {{"platforms", c.platforms}})});
        const auto chosen = updater("0.5.1", c.packaging);
        ASSERT_EQ(outcome_of(chosen->check_update()), "found 0.6.0");
        (void)chosen->download_update();
        EXPECT_EQ(http_->urls().back(), c.chosen);
    }
}

TEST_F(ReleaseUpdaterTest, RequestsAskForJsonThenBytesWithinTheirLimits) {
    offer_release();
    const auto updater = this->updater();
    ASSERT_TRUE(updater->check_update());
    ASSERT_TRUE(updater->download_update());
    const auto requests = http_->requests();
    // Exactly one manifest request and one installer request.
    ASSERT_EQ(requests.size(), 2u);
    // The manifest is capped at 1 MiB and the installer at 512 MiB. Both ask with a single Accept
    // header and follow only HTTPS redirects.
    const struct {
        std::string url;
        std::string accept;
        std::size_t max_bytes;
    } expected[] = {{kEndpoint, "application/json", 1024 * 1024},
                    {kInstallerUrl, "application/octet-stream", 512 * 1024 * 1024}};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(expected[i].url);
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].url, expected[i].url);
        ASSERT_EQ(requests[i].headers.size(), 1u);
        EXPECT_EQ(requests[i].headers[0].name, "Accept");
        EXPECT_EQ(requests[i].headers[0].value, expected[i].accept);
        EXPECT_FALSE(requests[i].body);
        EXPECT_EQ(requests[i].redirects, Redirects::FollowHttps);
        // The bundle from the settings reaches every request unchanged.
        EXPECT_EQ(requests[i].ca_bundle, std::filesystem::path("/etc/tarvel/ca.pem"));
        EXPECT_EQ(requests[i].limits.max_reply_bytes, expected[i].max_bytes);
        // Only positive values are required for the timeouts and low-speed limits, not exact ones.
        EXPECT_GT(requests[i].limits.connect_timeout.count(), 0);
        EXPECT_GT(requests[i].limits.low_speed_bytes, 0u);
        EXPECT_GT(requests[i].limits.low_speed_time.count(), 0);
    }
}

TEST_F(ReleaseUpdaterTest, TheHeldReleaseKeepsItsBytesUntilAnotherVersionOrNoneIsFound) {
    offer_release();
    const auto updater = this->updater();
    EXPECT_EQ(outcome_of(updater->check_update()), "found 0.6.0 / Mejoras");
    EXPECT_EQ(error_of(updater->download_update()), "ok");
    EXPECT_EQ(installer_requests(), 1u);

    // Same version with new notes: the notes follow the new manifest, while the downloaded bytes
    // are reused.
    offer_release("Otras notas");
    EXPECT_EQ(outcome_of(updater->check_update()), "found 0.6.0 / Otras notas");
    EXPECT_EQ(error_of(updater->download_update()), "ok");
    EXPECT_EQ(installer_requests(), 1u);  // the same version: its bytes were kept

    http_->answer(kEndpoint, HttpResponse{500, ""});
    EXPECT_EQ(outcome_of(updater->check_update()), "error updater: " + kEndpoint + " respondió 500");
    EXPECT_EQ(error_of(updater->download_update()), "ok");
    EXPECT_EQ(installer_requests(), 1u);  // a failed check left the release as it was

    // A 204 means no release, which drops both the held release and its bytes.
    http_->answer(kEndpoint, HttpResponse{204, ""});
    EXPECT_EQ(outcome_of(updater->check_update()), "none");
    EXPECT_EQ(error_of(updater->download_update()), "updater: no hay una versión consultada");
    EXPECT_EQ(error_of(updater->install_update()), "updater: no hay una versión descargada");
    // Nothing was ever installed, so nothing restarted.
    EXPECT_EQ(restarter_->restarts, 0);
}

TEST_F(ReleaseUpdaterTest, InstallRightAfterACheckFindsNothingDownloadedAndDropsTheRelease) {
    offer_release();
    const auto updater = this->updater();
    ASSERT_TRUE(updater->check_update());
    // Installing with nothing downloaded fails and also lets go of the checked release, so the
    // download below has nothing to fetch.
    EXPECT_EQ(error_of(updater->install_update()), "updater: no hay una versión descargada");
    EXPECT_EQ(error_of(updater->download_update()), "updater: no hay una versión consultada");
    EXPECT_EQ(bytes_of_file(target_), "old program");
    EXPECT_EQ(restarter_->restarts, 0);
}

TEST_F(ReleaseUpdaterTest, ADownloadThatDoesNotVerifyKeepsNoBytes) {
    const std::string program = release_fixture("app-0.6.0");
    struct Case {
        std::string_view name;
        std::string installer_url;
        std::string signature;
        FakeHttpClient::Answer answer;
        std::string error;
    };
    const Case cases[] = {
        {"signed without a version", kInstallerUrl, release_signature("app-0.6.0.no-version.minisig"),
         HttpResponse{200, program}, "updater: la firma no dice para qué versión es"},
        {"an older release's signature", kInstallerUrl, release_signature("app-0.6.0.version-0.5.9.minisig"),
         HttpResponse{200, program}, "updater: la firma es para la versión 0.5.9, no para la 0.6.0"},
        {"other bytes than signed", kInstallerUrl, release_signature("app-0.6.0.ED.minisig"),
         HttpResponse{200, program + "\n"}, "updater: la firma del archivo no es válida"},
        {"not found", kInstallerUrl, release_signature("app-0.6.0.ED.minisig"), HttpResponse{404, ""},
         "updater: " + kInstallerUrl + " respondió 404"},
        {"a stalled transfer", kInstallerUrl, release_signature("app-0.6.0.ED.minisig"),
         std::unexpected(HttpFailure{"Timeout was reached", 200}),
         "updater: no se pudo descargar " + kInstallerUrl + ": Timeout was reached"},
        {"plain http", "http://updates.example/app-0.6.0", release_signature("app-0.6.0.ED.minisig"),
         HttpResponse{200, program}, "updater: solo se descarga por https: http://updates.example/app-0.6.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client per case, assigned before this->updater() below picks it up, so the URL
        // counts start at zero.
        http_ = std::make_shared<FakeHttpClient>();
        http_->answer(
            kEndpoint,
            HttpResponse{
                200,
                json{{"version", "0.6.0"}, {"url", c.installer_url}, {"signature", c.signature}}.dump()});
        http_->answer(c.installer_url, c.answer);
        const auto updater = this->updater();
        ASSERT_TRUE(updater->check_update());
        EXPECT_EQ(error_of(updater->download_update()), c.error);
        // Two URLs are the manifest followed by the installer.
        EXPECT_EQ(http_->urls().size(),
                  c.installer_url.starts_with("http:") ? 1u : 2u);  // plain http: never asked
        // A download that fails verification or transfer keeps no bytes for install to use.
        EXPECT_EQ(error_of(updater->install_update()), "updater: no hay una versión descargada");
    }
    EXPECT_EQ(bytes_of_file(target_), "old program");
    EXPECT_EQ(restarter_->restarts, 0);
}

TEST_F(ReleaseUpdaterTest, InstallReplacesTheProgramFileAtOnceAndRestartsOnce) {
    offer_release();
    const auto updater = this->updater();
    ASSERT_TRUE(updater->check_update());
    ASSERT_TRUE(updater->download_update());
    // The old file is opened before the install so that its inode and contents can be checked
    // afterwards.
    const int old_file = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat before {};
    ASSERT_EQ(::fstat(old_file, &before), 0);

    EXPECT_EQ(error_of(updater->install_update()), "ok");
    EXPECT_EQ(restarter_->restarts, 1);
    EXPECT_EQ(bytes_of_file(target_), release_fixture("app-0.6.0"));
    struct stat after {};
    ASSERT_EQ(::stat(target_.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0755u);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed into place, not the old one rewritten
    char old_bytes[32] = {};
    // The descriptor opened earlier still reads the 11 bytes of old program, since replacing a
    // name by rename leaves an open file's contents intact.
    EXPECT_EQ(::pread(old_file, old_bytes, sizeof old_bytes, 0), 11);
    EXPECT_STREQ(old_bytes, "old program");
    ::close(old_file);
    // Only the program remains, and no temporary file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);

    // A finished install uses up the download, so a second install fails and triggers no restart.
    EXPECT_EQ(error_of(updater->install_update()), "updater: no hay una versión descargada");
    EXPECT_EQ(restarter_->restarts, 1);
}

TEST_F(ReleaseUpdaterTest, LeftoversOfInstallsCutShortGoAtStartAndBeforeAnInstall) {
    // Unfinished program files as a killed install leaves them, beside things that only look alike.
    const std::vector<std::string> leftovers{".tarvel-nova.update-Ab12Cd", ".tarvel-nova.update-zzzzzz"};
    // Each kept name differs from a leftover in one way: a three-character tail, another program's
    // name, no leading dot, an extra extension, or an unrelated name.
    const std::vector<std::string> kept{".tarvel-nova.update-abc", ".otro.update-Ab12Cd",
                                        "tarvel-nova.update-Ab12Cd", ".tarvel-nova.update-Ab12Cd.txt",
                                        "notas.txt"};
    const auto lay_out = [&] {
        for (const auto& name : leftovers) std::ofstream(folder_ / name) << std::string(4096, 'x');
        for (const auto& name : kept) std::ofstream(folder_ / name) << "y";
        // A folder with a leftover's exact shape, six characters after update-, must survive, so
        // only files count as leftovers.
        std::filesystem::create_directory(folder_ / ".tarvel-nova.update-Folder");
    };
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
            found.insert(entry.path().filename().string());
        return found;
    };
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert({"tarvel-nova", ".tarvel-nova.update-Folder"});

    lay_out();
    // The count returned is how many were removed, here the two leftovers.
    EXPECT_EQ(remove_update_leftovers(target_), leftovers.size());
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(remove_update_leftovers("tarvel-nova"), 0u) << "a relative name points nowhere";

    // The leftovers are laid out again, and this time the install alone must clear them.
    lay_out();
    offer_release();
    const auto updater = this->updater();
    ASSERT_TRUE(updater->check_update());
    ASSERT_TRUE(updater->download_update());
    EXPECT_EQ(error_of(updater->install_update()), "ok");
    // The same names as after the direct cleanup, now with the new program in place.
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(bytes_of_file(target_), release_fixture("app-0.6.0"));
}

TEST_F(ReleaseUpdaterTest, AFailedInstallLeavesTheProgramAndDropsTheRelease) {
    struct Case {
        std::string_view name;
        std::string file;
        std::string signature;
        std::filesystem::path target;
        std::string error_start;
    };
    // The first case fails on the downloaded bytes and the other two on the target's folder: /sys
    // cannot take a new file, and a relative name gives no folder.
    const Case cases[] = {
        {"a signed file that is not a program", "text-0.6.0", "text-0.6.0.minisig", target_,
         "updater: lo descargado no es un programa de Linux"},
        {"a folder that cannot be written", "app-0.6.0", "app-0.6.0.ED.minisig", "/sys/tarvel-nova",
         "updater: no se pudo crear el programa nuevo en /sys: "},
        {"a program known only by a relative name", "app-0.6.0", "app-0.6.0.ED.minisig", "tarvel-nova",
         "updater: no se sabe en qué carpeta está el programa: tarvel-nova"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http_->answer(kEndpoint, HttpResponse{200, manifest_of("0.6.0", release_signature(c.signature))});
        http_->answer(kInstallerUrl, HttpResponse{200, release_fixture(c.file)});
        const auto updater = updater_at(c.target);
        ASSERT_TRUE(updater->check_update());
        ASSERT_EQ(error_of(updater->download_update()), "ok");
        const std::string error = error_of(updater->install_update());
        // Only the start is compared, because the /sys message ends with the system's own reason.
        EXPECT_TRUE(error.starts_with(c.error_start)) << error;
        // A failed install drops the release, so download has nothing to fetch.
        EXPECT_EQ(error_of(updater->download_update()), "updater: no hay una versión consultada");
    }
    EXPECT_EQ(bytes_of_file(target_), "old program");
    // Only the old program is in the folder, so the case that installs there left no half-written
    // file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
    EXPECT_EQ(restarter_->restarts, 0);
}

TEST(ReleaseUpdaterEndpoint, APlainHttpEndpointIsRefusedBeforeAnythingIsSent) {
    const auto http = std::make_shared<FakeHttpClient>();
    // Built directly, without the fixture, because only the check is exercised.
    ReleaseUpdater updater(
        ReleaseUpdaterSettings{.endpoint = "http://updates.example/latest.json",
                               .public_key = release_public_key(),
                               .current_version = "0.5.1",
                               .platform_keys = release_platform_keys(Packaging::Executable),
                               .install_target = "/nonexistent/tarvel-nova"},
        http, std::make_shared<FakeRestarter>());
    EXPECT_EQ(outcome_of(updater.check_update()),
              "error updater: solo se descarga por https: http://updates.example/latest.json");
    // The refusal happens before the client is used at all.
    EXPECT_TRUE(http->requests().empty());
}

}  // namespace
}  // namespace tarvel
