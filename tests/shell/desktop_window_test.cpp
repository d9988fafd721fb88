// The real window under a virtual display: the page loads from the program's own scheme and one call
// makes the round trip through the WebKit bridge; a start that fails is told in the window.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "presentation/json.hpp"
#include "support/small_disk.hpp"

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

constexpr const char* NO_ROOM = "No hay espacio suficiente en el disco para guardar los cambios.";
constexpr const char* PAGE_CALL =
    "TARVEL_TEST_PAGE_SCRIPT=return await window.webkit.messageHandlers.tarvel"
    ".postMessage({cmd: 'cash_status', args: {}});";

// The output of a tool run against the window's display and session; nothing when it failed or did not end.
std::optional<std::string> run_tool(const std::vector<std::string>& command,
                                    const std::vector<std::string>& environment) {
    testing::ChildProcess tool(command, environment);
    if (!tool.started()) return std::nullopt;
    std::string output;
    while (auto line = tool.read_line(LINE_LIMIT)) output += *line + "\n";
    if (tool.wait_exit(LINE_LIMIT) != std::optional<int>(0)) return std::nullopt;
    return output;
}

// The id of the visible window titled `title` on the window's display, once it shows; nothing when it has
// not within the limit. xdotool's search walks the display's window tree and ends on an X error when a
// window goes away under it, as the windows of a starting program do on a loaded machine: such a search
// says nothing of the window looked for, and is made again.
std::optional<std::string> visible_window_titled(const std::string& title,
                                                 const std::vector<std::string>& session) {
    for (const auto deadline = std::chrono::steady_clock::now() + LINE_LIMIT;
         std::chrono::steady_clock::now() < deadline;) {
        const auto found =
            run_tool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}, session);
        if (found && !found->empty()) return found->substr(0, found->find('\n'));
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

// The window started on `data_home` fails to start: the person at the till is told why in a dialog of the
// desktop's own over the window, whose text is read as a screen reader reads it, through the accessibility
// bus of the window's private session. Enter closes it, and the program ends with failure, the page's call
// never answered. The same sentence is left on standard error, as before.
void expect_failed_start_told_in_a_dialog(const std::filesystem::path& data_home,
                                          const std::filesystem::path& cache_home,
                                          const std::string& sentence) {
    // The shell prints where the display and the session bus are, then becomes the program, its standard
    // error with its standard output.
    const std::string announce =
        "printf 'TARVEL_TEST_X=%s %s %s\\n' \"$DISPLAY\" \"$XAUTHORITY\" \"$DBUS_SESSION_BUS_ADDRESS\"; "
        "exec \"$0\" 2>&1";
    testing::ChildProcess window(
        {"dbus-run-session", "--", "xvfb-run", "-a", "-s", "-screen 0 1366x768x24", "sh", "-c", announce,
         TARVEL_NOVA_EXE},
        {"XDG_DATA_HOME=" + data_home.string(), "XDG_CACHE_HOME=" + cache_home.string(),
         "MESA_SHADER_CACHE_DISABLE=true", "LC_ALL=C.UTF-8", PAGE_CALL});
    ASSERT_TRUE(window.started());
    std::vector<std::string> session;
    std::vector<std::string> printed;
    const auto expect_no_page_answer = [](const std::string& line) {
        EXPECT_FALSE(line.starts_with("TARVEL_TEST_RESULT")) << "a page call was answered: " << line;
    };
    while (auto line = window.read_line(LINE_LIMIT)) {
        expect_no_page_answer(*line);
        printed.push_back(*line);
        if (line->starts_with("TARVEL_TEST_X=")) {
            std::istringstream where(line->substr(std::string_view("TARVEL_TEST_X=").size()));
            std::string display, authority, bus;
            where >> display >> authority >> bus;
            session = {"DISPLAY=" + display, "XAUTHORITY=" + authority, "DBUS_SESSION_BUS_ADDRESS=" + bus};
        }
        if (*line == "error fatal: " + sentence) break;
    }
    ASSERT_FALSE(session.empty()) << "the display never started";
    ASSERT_EQ(printed.back(), "error fatal: " + sentence)
        << "the start never failed with the sentence; the program printed:\n"
        << ::testing::PrintToString(printed);

    const auto dialog = visible_window_titled("TARVEL NOVA no pudo iniciar", session);
    ASSERT_TRUE(dialog) << "no dialog titled «TARVEL NOVA no pudo iniciar» showed";

    // The desktop's accessibility registry starts with the first look, and the program joins it then.
    std::string read_out;
    for (const auto deadline = std::chrono::steady_clock::now() + LINE_LIMIT;
         std::chrono::steady_clock::now() < deadline;) {
        read_out = run_tool({TARVEL_ALERT_TEXTS_EXE}, session).value_or("");
        if (read_out.find(sentence + "\n") != std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(read_out, std::string("TARVEL NOVA no pudo iniciar\n") + sentence + "\n");

    // Without a window manager the keyboard follows the pointer, so the pointer goes over the dialog first.
    ASSERT_TRUE(
        run_tool({"xdotool", "mousemove", "--window", *dialog, "10", "10", "key", "Return"}, session));
    while (auto line = window.read_line(LINE_LIMIT)) expect_no_page_answer(*line);
    EXPECT_EQ(window.wait_exit(LINE_LIMIT), std::optional<int>(1));
}

// The program started with `arguments` and no display at all, its standard error read with its output:
// what it printed, and how it ended.
std::pair<std::vector<std::string>, std::optional<int>> start_without_display(
    const std::vector<std::string>& arguments, const std::filesystem::path& data_home,
    const std::filesystem::path& cache_home) {
    std::vector<std::string> command{"sh", "-c", "unset DISPLAY WAYLAND_DISPLAY; exec \"$0\" \"$@\" 2>&1",
                                     TARVEL_NOVA_EXE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    testing::ChildProcess program(
        command, {"XDG_DATA_HOME=" + data_home.string(), "XDG_CACHE_HOME=" + cache_home.string()});
    std::vector<std::string> printed;
    if (!program.started()) return {printed, std::nullopt};
    while (auto line = program.read_line(LINE_LIMIT)) printed.push_back(*line);
    return {printed, program.wait_exit(LINE_LIMIT)};
}

// A data folder whose parent is a file cannot be made; the reason is told in the window. (The system's
// part of the sentence is in the language of the program's locale: the test sets one.)
TEST(DesktopWindow, AStartThatCannotMakeTheDataFolderIsToldInADialogAndEndsWithFailure) {
    testing::TemporaryFolder scratch;
    const auto not_a_folder = scratch.path() / "data";
    { std::ofstream(not_a_folder) << "a file where the data folder's parent should be"; }
    expect_failed_start_told_in_a_dialog(
        not_a_folder, scratch.path() / "cache",
        "no se pudo preparar la carpeta de datos: " + not_a_folder.string() + ": Not a directory");
}

// A till shut down cleanly on a disk that then filled: SQLite removed the database's log files at the
// close and cannot make them again. In the window the person is told why; without a display, the program
// ends as it always has, without a dialog; browser mode tells it on standard error, as before.
TEST(DesktopWindow, AStartOnAFullDiskIsToldInTheWindowAndOnStandardErrorWithoutOne) {
    testing::SmallDisk disk(4 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no disk of its own can be mounted here (root may mount one)";
    const auto data_home = disk.path() / "datos";
    const auto data_folder = data_home / "com.kelmorat.tarvel";
    std::filesystem::create_directories(data_folder);
    ASSERT_TRUE(open_local_database(data_folder));
    ASSERT_FALSE(std::filesystem::exists(data_folder / "pos.db-wal"));
    disk.fill_leaving(16 << 10);
    testing::TemporaryFolder cache;

    const auto [windowless, windowless_status] = start_without_display({}, data_home, cache.path());
    EXPECT_EQ(windowless_status, std::optional<int>(1));
    EXPECT_EQ(windowless,
              std::vector<std::string>{"error fatal: no se pudo ejecutar la aplicación: no hay una "
                                       "pantalla disponible (usa --serve)"});

    const auto [served, served_status] = start_without_display({"--serve"}, data_home, cache.path());
    EXPECT_EQ(served_status, std::optional<int>(1));
    EXPECT_NE(std::find(served.begin(), served.end(), std::string("error fatal: ") + NO_ROOM), served.end())
        << ::testing::PrintToString(served);

    expect_failed_start_told_in_a_dialog(data_home, cache.path(), NO_ROOM);
}

}  // namespace
}  // namespace tarvel
