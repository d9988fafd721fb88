/*
 * Checks how program_file chooses the program's path and packaging from the running path and the
 * optional AppImage and mount-folder values it is given. The AppImage file is reported only when
 * its path is absolute and the running path lies inside a mount folder other than the root,
 * matched as a whole path component. In every other case the running path is reported as a plain
 * executable.
 */
#include "infrastructure/platform/program_file.hpp"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

TEST(ProgramFile, AnAppImageCountsOnlyWhenTheProgramRunsFromItsMount) {
    const std::string mounted = "/tmp/.mount_tarvelX1/usr/bin/tarvel-nova";
    struct Case {
        std::string_view name;
        std::string running;
        std::optional<std::string> appimage;
        std::optional<std::string> appdir;
        std::string path;
        Packaging packaging;
    };
    const Case cases[] = {
        {"a plain program", "/opt/tarvel/tarvel-nova", std::nullopt, std::nullopt, "/opt/tarvel/tarvel-nova",
         Packaging::Executable},
        {"inside the AppImage's mount", mounted, "/home/ana/TARVEL.AppImage", "/tmp/.mount_tarvelX1",
         "/home/ana/TARVEL.AppImage", Packaging::AppImage},
        {"variables inherited from another AppImage", "/opt/tarvel/tarvel-nova",
         "/home/ana/Terminal.AppImage", "/tmp/.mount_termY2", "/opt/tarvel/tarvel-nova",
         Packaging::Executable},
        {"a mount whose name only starts the same", "/tmp/.mount_tarvelX10/usr/bin/tarvel-nova",
         "/home/ana/TARVEL.AppImage", "/tmp/.mount_tarvelX1", "/tmp/.mount_tarvelX10/usr/bin/tarvel-nova",
         Packaging::Executable},
        {"no mount folder", mounted, "/home/ana/TARVEL.AppImage", std::nullopt, mounted,
         Packaging::Executable},
        {"the whole disk as mount folder", mounted, "/home/ana/TARVEL.AppImage", "/", mounted,
         Packaging::Executable},
        {"a relative AppImage", mounted, "TARVEL.AppImage", "/tmp/.mount_tarvelX1", mounted,
         Packaging::Executable},
    };
    // The X10 case shows the mount test compares whole components: /tmp/.mount_tarvelX10 merely
    // begins with /tmp/.mount_tarvelX1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramFile file = program_file(c.running, c.appimage, c.appdir);
        EXPECT_EQ(file.path, c.path);
        EXPECT_EQ(file.packaging, c.packaging);
    }
}

}  // namespace
}  // namespace tarvel
