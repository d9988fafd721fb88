// The real window under a virtual display: the page loads from the program's own scheme and one call
// makes the round trip through the WebKit bridge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "child_process.hpp"
#include "presentation/json.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// How long a line of the window may keep the test waiting. Under a virtual display the page is painted in
// software by several WebKit processes, which on a loaded machine took well over a minute to load it; the
// limit only ends a run that would otherwise never end.
constexpr auto LINE_LIMIT = 300s;

TEST(DesktopWindow, PageCallRoundTripsThroughTheBridge) {
    testing::TemporaryFolder data;
    const std::string script =
        "const bridge = window.webkit.messageHandlers.tarvel;"
        "const unknown = await bridge.postMessage({cmd: 'no_such_command', args: {}});"
        "const refused = await bridge.postMessage({cmd: '__window_set_size', args: {}});"
        "const granted = await bridge.postMessage({cmd: '__window_toggle_maximize', args: {}});"
        // Arguments with many keys are read off the window's thread and answered like any call.
        "const big = {}; for (let i = 0; i < 20000; i++) big['k' + i] = i;"
        "const large = await bridge.postMessage({cmd: 'cash_status', args: big});"
        // A small call made while a large one is still being read is answered after it, not before.
        "const order = [];"
        "await Promise.all([bridge.postMessage({cmd: '__window_set_size', args: big}).then(() => order.push('large')),"
        " bridge.postMessage({cmd: '__window_set_size', args: {}}).then(() => order.push('small'))]);"
        "return {unknown, refused, granted, large, order, page: location.href, title: document.title,"
        " secure: window.isSecureContext};";
    testing::ChildProcess window({"xvfb-run", "-a", TARVEL_NOVA_EXE},
                                 {"XDG_DATA_HOME=" + (data.path() / "data").string(),
                                  "XDG_CACHE_HOME=" + (data.path() / "cache").string(),
                                  "TARVEL_TEST_PAGE_SCRIPT=" + script});
    ASSERT_TRUE(window.started());

    std::optional<std::string> result;
    while (auto line = window.read_line(LINE_LIMIT)) {
        if (line->starts_with("TARVEL_TEST_RESULT")) {
            result = *line;
            break;
        }
    }
    ASSERT_TRUE(result.has_value()) << "the page never answered";
    const std::string prefix = "TARVEL_TEST_RESULT=";
    ASSERT_TRUE(result->starts_with(prefix)) << *result;
    const Json answer = Json::parse(result->substr(prefix.size()));
    EXPECT_EQ(answer["unknown"], R"({"ok":false,"error":"Command no_such_command not found"})");
    EXPECT_EQ(answer["refused"], R"({"ok":false,"error":"__window_set_size not allowed"})");
    EXPECT_EQ(answer["granted"], R"({"ok":true,"value":null})");
    EXPECT_EQ(
        answer["large"],
        R"({"ok":false,"error":{"code":"not_authenticated","message":"Inicia sesión para continuar."}})");
    EXPECT_EQ(answer["order"], Json::parse(R"(["large", "small"])"));
    EXPECT_EQ(answer["page"], "tarvel://app/");
    EXPECT_EQ(answer["title"], "TARVEL NOVA");
    EXPECT_EQ(answer["secure"], true);
    // Closing the window ends the process, with success.
    EXPECT_EQ(window.wait_exit(), std::optional<int>(0));
}

// An address the page opens is handed to the desktop's browser through xdg-open (a stand-in here), and
// the page is answered with what the desktop made of it: shown, or no browser behind the opener.
TEST(DesktopWindow, AnAddressThePageOpensIsAnsweredWithTheDesktopsVerdict) {
    testing::TemporaryFolder data;
    const auto opener = data.path() / "bin" / "xdg-open";
    std::filesystem::create_directories(opener.parent_path());
    std::ofstream(opener)
        << "#!/bin/sh\ncase \"$1\" in *sin-navegador*) echo \"no method for $1\" >&2; exit 3;; esac\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const std::string script =
        "const bridge = window.webkit.messageHandlers.tarvel;"
        "const open = (url) => bridge.postMessage({cmd: '__open_url', args: {url}});"
        "return {shown: await open('https://example.com/ayuda'),"
        " none: await open('https://example.com/sin-navegador')};";
    testing::ChildProcess window({"xvfb-run", "-a", TARVEL_NOVA_EXE},
                                 {"XDG_DATA_HOME=" + (data.path() / "data").string(),
                                  "XDG_CACHE_HOME=" + (data.path() / "cache").string(),
                                  "PATH=" + opener.parent_path().string() + ":" + std::getenv("PATH"),
                                  "TARVEL_TEST_PAGE_SCRIPT=" + script});
    ASSERT_TRUE(window.started());
    std::optional<std::string> result;
    while (auto line = window.read_line(LINE_LIMIT)) {
        if (line->starts_with("TARVEL_TEST_RESULT=")) {
            result = line->substr(std::string_view("TARVEL_TEST_RESULT=").size());
            break;
        }
    }
    ASSERT_TRUE(result.has_value()) << "the page never answered";
    const Json answer = Json::parse(*result);
    EXPECT_EQ(answer["shown"], R"({"ok":true,"value":null})");
    const std::string no_browser = "No se pudo abrir la dirección: no hay ningún navegador en este equipo.";
    EXPECT_EQ(answer["none"], R"({"ok":false,"error":")" + no_browser + R"("})");
    EXPECT_EQ(window.wait_exit(), std::optional<int>(0));
}

// The services are built while the page loads; when that fails, the program ends with failure before the
// page's script makes any call.
TEST(DesktopWindow, AFailedStartUpEndsTheProgramBeforeAnyPageCall) {
    testing::TemporaryFolder scratch;
    const auto not_a_folder = scratch.path() / "data";
    { std::ofstream(not_a_folder) << "a file where the data folder's parent should be"; }
    testing::ChildProcess window({"xvfb-run", "-a", TARVEL_NOVA_EXE},
                                 {"XDG_DATA_HOME=" + not_a_folder.string(),
                                  "XDG_CACHE_HOME=" + (scratch.path() / "cache").string(),
                                  "TARVEL_TEST_PAGE_SCRIPT=return await window.webkit.messageHandlers.tarvel"
                                  ".postMessage({cmd: 'cash_status', args: {}});"});
    ASSERT_TRUE(window.started());
    while (auto line = window.read_line(LINE_LIMIT)) {
        EXPECT_FALSE(line->starts_with("TARVEL_TEST_RESULT")) << *line;
    }
    EXPECT_EQ(window.wait_exit(), std::optional<int>(1));
}

}  // namespace
}  // namespace tarvel
