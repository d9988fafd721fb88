// The program itself in browser mode inside the private session of tests/support/with-secret-service.sh, with
// the session bus stopped (SIGSTOP) before the program first reaches it, as a desktop whose bus hangs: the
// presses of "Abrir carpeta" wait on the desktop's own lane, each is answered within the hand-off's limit,
// and no local call waits behind them.
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <thread>

#include "shell/served_program_test.hpp"
#include "support/stopped_keyring.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

const std::string NO_ANSWER = "No se pudo abrir la carpeta: el escritorio no respondió.";
// Only so that a local call held behind the presses fails the test instead of hanging it.
constexpr auto kHangGuard = 60s;

class DesktopStallServeTest : public testing::ServedProgramTest {
  protected:
    void SetUp() override {
        if (std::getenv("TARVEL_SESSION_BUS_PID") == nullptr) {
            GTEST_FAIL() << "run through tests/support/with-secret-service.sh";
        }
        ASSERT_NO_FATAL_FAILURE(seed_bound_terminal("0190a1b2-0000-7000-8000-0000000000de", "Tienda Uno"));
        install_file_manager();
    }

    // A file manager of the test's own, the desktop's default for folders: it writes the folder it was
    // given to `opened`.
    void install_file_manager() {
        const auto desktop = folder.path() / "desktop";
        std::filesystem::create_directories(folder.path() / "data" / "applications");
        std::filesystem::create_directories(desktop / "config");
        const auto script = desktop / "file-manager";
        const std::string out = "'" + opened().string() + "'";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > " << out << ".part\nmv " << out << ".part "
                              << out << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::ofstream(folder.path() / "data" / "applications" / "tarvel-carpetas.desktop")
            << "[Desktop Entry]\nType=Application\nName=Carpetas\nExec=" << script.string()
            << " %u\nMimeType=inode/directory;\n";
        std::ofstream(desktop / "config" / "mimeapps.list")
            << "[Default Applications]\ninode/directory=tarvel-carpetas.desktop\n";
        environment = {"XDG_DATA_DIRS=" + (folder.path() / "data").string(),
                       "XDG_CONFIG_HOME=" + (desktop / "config").string(),
                       "XDG_CONFIG_DIRS=" + (desktop / "config").string(), "GIO_USE_VFS=local"};
    }

    std::filesystem::path opened() const { return folder.path() / "desktop" / "opened"; }

    // The answer of a local call; nothing (a failure) when it is held past the guard.
    std::optional<Answer> answered(const std::string& what, std::function<Answer()> local_call) {
        auto answer = std::async(std::launch::async, std::move(local_call));
        if (answer.wait_for(kHangGuard) != std::future_status::ready) {
            ADD_FAILURE() << what << " waited behind the presses";
            stopped.reset();  // so that the calls still held end
            return std::nullopt;
        }
        return answer.get();
    }

    std::vector<std::string> environment;
    std::optional<testing::StoppedSessionBus> stopped;
};

TEST_F(DesktopStallServeTest, PressesOfOpenFolderOnAStoppedBusHoldUpNoLocalCall) {
    stopped.emplace();
    ASSERT_NO_FATAL_FAILURE(serve(environment));
    // A drawer open and a product, so that a sale can be made while the presses wait.
    ASSERT_EQ(sign_in("caja").envelope["value"]["id"], 2);
    value_of("cash_open", {{"openingFloat", 10000}});
    ASSERT_EQ(sign_in("ana").envelope["value"]["id"], 1);
    const Json bread = save_bread();

    // As many presses as the local workers of a small till, then more than any machine this runs on has.
    int told_no_answer = 0;
    const int bursts[] = {8, static_cast<int>(std::max(20u, 2 * std::thread::hardware_concurrency()))};
    for (const int presses : bursts) {
        SCOPED_TRACE(std::to_string(presses) + " presses");
        std::latch pressing(presses);
        std::vector<std::future<Answer>> answers;
        for (int i = 0; i < presses; ++i) {
            answers.push_back(std::async(std::launch::async, [this, &pressing] {
                pressing.count_down();
                return call("local_backup_open_folder");
            }));
        }
        pressing.wait();

        const auto info = answered("connection_info", [this] { return call("connection_info"); });
        if (!info) break;
        EXPECT_EQ(info->envelope["ok"], true) << info->envelope.dump();
        const auto sale = answered("a sale", [&] { return sell(bread, 1000, 1500); });
        if (!sale) break;
        EXPECT_EQ(sale->envelope["ok"], true) << sale->envelope.dump();

        // Each press is answered: the folder shown, or the desktop's silence told in Spanish.
        for (auto& answer : answers) {
            const std::string envelope = answer.get().envelope.dump();
            if (envelope == R"({"ok":true,"value":null})") continue;
            EXPECT_EQ(envelope,
                      R"({"error":{"code":"validation","message":")" + NO_ANSWER + R"("},"ok":false})");
            ++told_no_answer;
        }
    }
    // The bus did hold the desktop's steps.
    EXPECT_GT(told_no_answer, 0);

    // The bus answers again: the desktop finishes what it held, and a press opens the folder.
    stopped.reset();
    std::filesystem::remove(opened());
    Json envelope;
    for (const auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(100ms)) {
        envelope = call("local_backup_open_folder").envelope;
        if (envelope["ok"] == true) break;
    }
    EXPECT_EQ(envelope.dump(), R"({"ok":true,"value":null})");
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         !std::filesystem::exists(opened()) && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(std::filesystem::exists(opened()));
}

}  // namespace
}  // namespace tarvel
