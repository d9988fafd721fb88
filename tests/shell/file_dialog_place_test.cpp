/*
 * Checks where the save and open dialogs start and what name they propose. A relative suggested
 * name is kept whole in the file box, with each slash turned into a dash, and the dialog opens in
 * the folder `own_files_folder` picks. An absolute path is split into its folder and its last
 * part. `own_files_folder` takes the documents folder only when it is an existing directory, else
 * home.
 */
#include "shell/file_dialog_place.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

// Each slash becomes exactly one dash, doubled and trailing ones included: "a//b/" gives "a--b-".
// An absolute path at the root keeps "/" as its folder rather than an empty one.
TEST(FileDialogPlace, ASuggestedNameKeepsEveryPartAndAnAbsolutePathNamesTheFolder) {
    const TempDir documents;
    const UserFolders folders{documents.path().string(), "/home/caja"};
    struct Case {
        std::string_view default_path;
        SaveDialogPlace place;
    };
    const Case cases[] = {
        {"estado-de-cuenta-ana.pdf", {documents.path().string(), "estado-de-cuenta-ana.pdf"}},
        // A customer named "A/B Ltda": the dialog once proposed only "b-ltda.pdf".
        {"estado-de-cuenta-a/b-ltda.pdf", {documents.path().string(), "estado-de-cuenta-a-b-ltda.pdf"}},
        {"a//b/", {documents.path().string(), "a--b-"}},
        {"", {documents.path().string(), ""}},
        {"/home/caja/reporte.pdf", {"/home/caja", "reporte.pdf"}},
        {"/reporte.pdf", {"/", "reporte.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.default_path);
        EXPECT_EQ(save_dialog_place(c.default_path, folders), c.place);
    }
}

// Left to themselves the save dialog opened in the folder the program was started from, and the open
// dialog on an empty list of recent files.
TEST(FileDialogPlace, ADialogWithoutAFolderOpensInTheDocumentsFolderOrElseAtHome) {
    const TempDir home;
    const std::string documents = (home / "Documentos").string();
    std::filesystem::create_directory(documents);
    const std::string file_named_like_a_folder = (home / "archivo").string();
    // A regular file, so the case where the named documents folder exists but is not a directory
    // can be checked.
    std::ofstream(file_named_like_a_folder) << "x";
    struct Case {
        std::string_view name;
        std::optional<std::string> documents;
        std::string folder;
    };
    const Case cases[] = {
        {"the documents folder", documents, documents},
        {"no documents folder named", std::nullopt, home.path().string()},
        {"the named documents folder is missing", (home / "Borrada").string(), home.path().string()},
        {"the named documents folder is a file", file_named_like_a_folder, home.path().string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UserFolders folders{c.documents, home.path().string()};
        EXPECT_EQ(own_files_folder(folders), c.folder);
        // A relative name goes to the same folder `own_files_folder` chose, so both fallbacks stay
        // in step.
        EXPECT_EQ(save_dialog_place("ventas-2025-03-01.csv", folders),
                  (SaveDialogPlace{c.folder, "ventas-2025-03-01.csv"}));
    }
}

}  // namespace
}  // namespace tarvel
