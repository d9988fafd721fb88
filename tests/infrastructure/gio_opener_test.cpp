// The folder opener against GIO itself, with a desktop of the test's own: its own application folders and
// default handlers (empty, or with one recording handler for folders), set before GIO first reads them.
#include "infrastructure/platform/gio_opener.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "domain/log.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

class GioOpenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"data", "config", "folder"}) fs::create_directories(desktop_ / name);
        ::setenv("XDG_DATA_HOME", (desktop_ / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (desktop_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (desktop_ / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (desktop_ / "config").c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
        // Local files only: no GVfs daemon of the machine answers for them.
        ::setenv("GIO_USE_VFS", "local", 1);
        set_log_sink([this](std::string_view line) { logged_.emplace_back(line); });
    }
    void TearDown() override { set_log_sink({}); }

    // A file manager of the test's own, the desktop's default for folders; it writes what it was given to
    // `opened_`.
    void install_file_manager() {
        const fs::path script = desktop_ / "file-manager";
        const std::string out = "'" + opened_.string() + "'";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > " << out << ".part\nmv " << out << ".part " << out
                              << "\n";
        fs::permissions(script, fs::perms::owner_all);
        fs::create_directories(desktop_ / "data/applications");
        std::ofstream(desktop_ / "data/applications/tarvel-carpetas.desktop")
            << "[Desktop Entry]\nType=Application\nName=Carpetas\nExec=" << script.string()
            << " %u\nMimeType=inode/directory;\n";
        std::ofstream(desktop_ / "config/mimeapps.list")
            << "[Default Applications]\ninode/directory=tarvel-carpetas.desktop\n";
    }

    TempDir desktop_;
    const fs::path folder_ = desktop_ / "folder";
    const fs::path opened_ = desktop_ / "opened";
    std::vector<std::string> logged_;
    GioOpener opener_;
};

TEST_F(GioOpenerTest, TheDesktopsFileManagerIsGivenTheFolder) {
    install_file_manager();
    const auto opened = opener_.open_folder(folder_.string());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(opened_) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    // GIO hands a local file to an application as its path.
    EXPECT_EQ(read_all(opened_), folder_.string());
}

TEST_F(GioOpenerTest, WithoutAnApplicationForFoldersTheCauseIsSpanishAndTheDesktopsWordsAreLogged) {
    const auto opened = opener_.open_folder(folder_.string());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "no hay ninguna aplicación para abrir carpetas en este equipo");
    ASSERT_EQ(logged_.size(), 1U);
    EXPECT_TRUE(logged_[0].starts_with("abrir carpeta: ")) << logged_[0];
    EXPECT_NE(logged_[0].find("No application is registered"), std::string::npos) << logged_[0];
}

}  // namespace
}  // namespace tarvel
