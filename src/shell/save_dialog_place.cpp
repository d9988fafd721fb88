/*
 * Splits an absolute default path at its last slash; any other text becomes a file name.
 */
#include "shell/save_dialog_place.hpp"

#include <algorithm>

namespace tarvel {

SaveDialogPlace save_dialog_place(std::string_view default_path) {
    if (default_path.starts_with('/')) {
        const std::size_t slash = default_path.rfind('/');
        // For "/a.pdf" the slash is at 0, so max keeps the folder "/".
        return {std::string(default_path.substr(0, std::max<std::size_t>(slash, 1))),
                std::string(default_path.substr(slash + 1))};
    }
    std::string name(default_path);
    std::ranges::replace(name, '/', '-');
    return {std::nullopt, std::move(name)};
}

}  // namespace tarvel
