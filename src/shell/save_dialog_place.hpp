#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvel {

// Where the save dialog opens and the file name it proposes.
struct SaveDialogPlace {
    std::optional<std::string> folder;  // none: the dialog's own choice
    std::string name;

    bool operator==(const SaveDialogPlace&) const = default;
};

// The place for the default path a page gives the save dialog. An absolute path names a folder and a
// file in it. Anything else is a suggested file name, such as a statement named after its customer,
// where a "/" would make the dialog propose only what follows it: each "/" becomes "-".
SaveDialogPlace save_dialog_place(std::string_view default_path);

}  // namespace tarvel
