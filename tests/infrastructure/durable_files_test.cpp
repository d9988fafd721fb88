/*
 * Checks how operating-system errors become application errors and how write_file_durably behaves
 * on a full disk. os_error maps a given code and last_os_error maps the current errno. The second
 * test writes on a 1 MiB disk of its own, fills it, and expects the old content to survive a
 * failed write.
 */
#include "infrastructure/platform/durable_files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "support/small_disk.hpp"

namespace tarvel {
namespace {

const AppError NO_ROOM =
    AppError::disk_full("No hay espacio suficiente en el disco para guardar los cambios.");

TEST(DurableFilesTest, ASystemErrorIsInternalUnlessTheDiskHasNoRoom) {
    struct Case {
        std::string_view name;
        std::error_code code;
        AppError error;
    };
    // ENOSPC and EDQUOT map to the same disk-full error in both the generic and the system
    // category; any other code becomes internal with the system's text for it.
    const Case cases[] = {
        {"no space left", std::error_code(ENOSPC, std::generic_category()), NO_ROOM},
        {"over the user's quota", std::error_code(EDQUOT, std::generic_category()), NO_ROOM},
        {"no space left, as the system tells it", std::error_code(ENOSPC, std::system_category()), NO_ROOM},
        {"no access", std::error_code(EACCES, std::generic_category()),
         AppError::internal("Permission denied")},
        {"an input/output error", std::error_code(EIO, std::generic_category()),
         AppError::internal("Input/output error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(os_error(c.code), c.error);
        // last_os_error reads errno, so setting it to the case's value makes both functions judge
        // the same code.
        errno = c.code.value();
        EXPECT_EQ(last_os_error(), c.error);
    }
}

// The restore marker and the notice of an undone restore are written this way.
TEST(DurableFilesTest, AWriteTheDiskHasNoRoomForIsToldAsSuchAndLeavesTheOldContent) {
    testing::SmallDisk disk(1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no disk of its own can be mounted here (root may mount one)";
    const std::filesystem::path note = disk.path() / "nota";
    ASSERT_TRUE(write_file_durably(note, "antes"));
    disk.fill_leaving(0);

    const auto written = write_file_durably(note, "después");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), NO_ROOM) << written.error().debug_string();
    std::ostringstream content;
    content << std::ifstream(note, std::ios::binary).rdbuf();
    EXPECT_EQ(content.str(), "antes");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(disk.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"lastre", "nota"})) << "no draft left";

    // Freeing the ballast makes room again, and the same write must then succeed.
    disk.empty_ballast();
    ASSERT_TRUE(write_file_durably(note, "después"));
}

}  // namespace
}  // namespace tarvel
