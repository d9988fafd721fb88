#pragma once

#include <span>
#include <string_view>

namespace tarvel {

// The facilities a shell registers beside its own window and webview areas.
enum class Facility { Opener, Dialogs, Updater };

// Where a page call comes from: the window's label and whether its page is the program's own content.
enum class PageOrigin { Local, Remote };

struct PageCaller {
    std::string_view window_label;
    PageOrigin origin;
};

enum class PageCallVerdict {
    ProgramCommand,  // not the shell's: the command dispatcher decides
    Allowed,
    Refused,
    UnknownOperation,
};

// The shell's own operations carry this prefix; the program's command names never do.
inline constexpr std::string_view kShellOperationPrefix = "__";

// Decides one page call by name. The grants are fixed when the program is built: the window "main"
// with local content may minimize, toggle maximize, close and start dragging its window, use the
// open and save dialogs, and open an address with the system; nothing of the updater.
PageCallVerdict decide_page_call(std::string_view name, const PageCaller& caller,
                                 std::span<const Facility> registered);

// The opener's scope: "mailto:*", "tel:*", "http://*", "https://*".
bool opener_scope_allows(std::string_view address);

}  // namespace tarvel
