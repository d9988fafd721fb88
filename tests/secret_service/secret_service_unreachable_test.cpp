/*
 * Checks that the Secret Service credential store fails cleanly when no session bus exists. SetUp
 * sends every home and XDG variable to fresh folders in a temporary tree, points the session bus
 * address at a socket that is never created, and unsets both display variables. The single case
 * then expects write, read and delete each to return an Internal error with non-empty text. It
 * also expects no file to appear anywhere in the tree afterwards, so the store cannot have fallen
 * back to saving the secret on disk. TearDown removes the tree.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "infrastructure/platform/secret_service_credential_store.hpp"

namespace tarvel {
namespace {

namespace fs = std::filesystem;

// Needs a process of its own: the session bus connection is made once per process, so these cases must not
// share one with the cases that talk to a real Secret Service.
class SecretServiceUnreachableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tarvel-no-secret-service.XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX of the buffer in place, so `pattern` holds the real
        // folder name afterwards; a null return means no folder was made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch_ = pattern;
        for (const char* name :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const fs::path folder = scratch_ / name;
            fs::create_directory(folder);
            setenv(name, folder.c_str(), 1);
        }
        // The "no-bus" path is never created, so any connection to this address fails instead of
        // reaching a real session bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (scratch_ / "no-bus").string()).c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }

    // Only non-directories count, since SetUp itself creates the five variable folders; an empty
    // result means nothing was written.
    std::vector<fs::path> files_written() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(scratch_)) {
            if (!entry.is_directory()) files.push_back(entry.path());
        }
        return files;
    }

    fs::path scratch_;
};

TEST_F(SecretServiceUnreachableTest, EveryOperationFailsAsInternalAndNothingLandsInAFile) {
    SecretServiceCredentialStore store;

    const auto written = store.write_secret("remembered-session", "must-not-be-kept");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), AppError::Kind::Internal);
    EXPECT_FALSE(written.error().text().empty());
    // Beyond failing, the write must not echo the secret value into its error text.
    EXPECT_EQ(written.error().text().find("must-not-be-kept"), std::string::npos);

    const auto read = store.read_secret("remembered-session");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), AppError::Kind::Internal);
    EXPECT_FALSE(read.error().text().empty());

    const auto deleted = store.delete_secret("remembered-session");
    ASSERT_FALSE(deleted.has_value());
    EXPECT_EQ(deleted.error().kind(), AppError::Kind::Internal);
    EXPECT_FALSE(deleted.error().text().empty());

    EXPECT_EQ(files_written(), std::vector<fs::path>{});
}

}  // namespace
}  // namespace tarvel
