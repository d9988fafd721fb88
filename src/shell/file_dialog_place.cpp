/*
 * Chooses where file dialogs open. The documents folder is used when it exists, else home. An
 * absolute save path is split into folder and name, and any other text becomes a name placed in
 * that folder.
 */
#include "shell/file_dialog_place.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tarvel {

std::string own_files_folder(const UserFolders& folders) {
    std::error_code unreadable;
    // With the error_code overload, an unreadable documents folder counts as missing instead of
    // throwing.
    if (folders.documents && std::filesystem::is_directory(*folders.documents, unreadable))
        return *folders.documents;
    return folders.home;
}

SaveDialogPlace save_dialog_place(std::string_view default_path, const UserFolders& folders) {
    if (default_path.starts_with('/')) {
        const std::size_t slash = default_path.rfind('/');
        // The max keeps the root: "/x.pdf" gives folder "/" and name "x.pdf".
        return {std::string(default_path.substr(0, std::max<std::size_t>(slash, 1))),
                std::string(default_path.substr(slash + 1))};
    }
    std::string name(default_path);
    // "A/B.pdf" becomes "A-B.pdf".
    std::ranges::replace(name, '/', '-');
    return {own_files_folder(folders), std::move(name)};
}

}  // namespace tarvel
