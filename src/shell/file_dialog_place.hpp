#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvel {

// The user's own folders, as the desktop names them.
struct UserFolders {
    std::optional<std::string> documents;  // none: the desktop names no documents folder
    std::string home;
};

// The folder a file dialog opens in when the page names none: the user's documents folder, or the home
// folder when that folder is missing. Left to itself the save dialog would open in the folder the
// program was started from, and the open dialog on an empty list of recent files.
std::string own_files_folder(const UserFolders& folders);

// Where the save dialog opens and the file name it proposes.
struct SaveDialogPlace {
    std::string folder;
    std::string name;

    bool operator==(const SaveDialogPlace&) const = default;
};

// The place for the default path a page gives the save dialog. An absolute path names a folder and a
// file in it. Anything else is a suggested file name, such as a statement named after its customer,
// where a "/" would make the dialog propose only what follows it: each "/" becomes "-". A suggested
// name opens in the user's own files folder.
SaveDialogPlace save_dialog_place(std::string_view default_path, const UserFolders& folders);

}  // namespace tarvel
