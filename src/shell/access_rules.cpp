/*
 * Sorts each page call by name into a verdict and bounds the addresses the opener may pass on. An
 * unprefixed name goes to the program's dispatcher. A prefixed one must be in the fixed catalogue
 * and, outside the window area, have its facility registered, or else it is unknown. A known
 * operation is allowed only when the catalogue grants it and the caller is the window "main" with
 * local content.
 */
#include "shell/access_rules.hpp"

#include <algorithm>
#include <optional>

namespace tarvel {

namespace {

// The area or facility an operation belongs to; a facility must be registered for its operations.
enum class Area { Window, Dialogs, Opener, Updater };

struct Operation {
    std::string_view name;
    Area area;
    bool granted;
};

// The shell's catalogue of page operations; those not granted are refused although the shell has them.
constexpr Operation kCatalogue[] = {
    {"__window_minimize", Area::Window, true},
    {"__window_toggle_maximize", Area::Window, true},
    {"__window_close", Area::Window, true},
    {"__window_start_dragging", Area::Window, true},
    {"__window_maximize", Area::Window, false},
    {"__window_set_size", Area::Window, false},
    {"__window_set_title", Area::Window, false},
    {"__dialog_open", Area::Dialogs, true},
    {"__dialog_save", Area::Dialogs, true},
    {"__save_file", Area::Dialogs, true},
    {"__read_file", Area::Dialogs, true},
    {"__open_url", Area::Opener, true},
    {"__open_path", Area::Opener, false},
    {"__updater_check", Area::Updater, false},
    {"__updater_download", Area::Updater, false},
    {"__updater_install", Area::Updater, false},
};

constexpr std::string_view kGrantedWindow = "main";

// Window operations need no registered facility, so they map to nothing and skip the registration
// check.
std::optional<Facility> facility_of(Area area) {
    switch (area) {
        case Area::Window:
            return std::nullopt;
        case Area::Dialogs:
            return Facility::Dialogs;
        case Area::Opener:
            return Facility::Opener;
        case Area::Updater:
            return Facility::Updater;
    }
    return std::nullopt;
}

}  // namespace

PageCallVerdict decide_page_call(std::string_view name, const PageCaller& caller,
                                 std::span<const Facility> registered) {
    if (!name.starts_with(kShellOperationPrefix)) return PageCallVerdict::ProgramCommand;

    const auto* operation = std::find_if(std::begin(kCatalogue), std::end(kCatalogue),
                                         [&](const Operation& entry) { return entry.name == name; });
    if (operation == std::end(kCatalogue)) return PageCallVerdict::UnknownOperation;

    // A missing facility makes its operations unknown rather than refused: with none registered,
    // "__dialog_open" is unknown while "__window_close" still goes on to the grant checks.
    if (const auto facility = facility_of(operation->area)) {
        if (std::find(registered.begin(), registered.end(), *facility) == registered.end()) {
            return PageCallVerdict::UnknownOperation;
        }
    }
    if (!operation->granted) return PageCallVerdict::Refused;
    // Both must hold: a remote page in "main", or local content in another window, is refused even
    // for a granted operation.
    if (caller.window_label != kGrantedWindow || caller.origin != PageOrigin::Local) return PageCallVerdict::Refused;
    return PageCallVerdict::Allowed;
}

bool opener_scope_allows(std::string_view address) {
    constexpr std::string_view kAllowed[] = {"mailto:", "tel:", "http://", "https://"};
    return std::any_of(std::begin(kAllowed), std::end(kAllowed),
                       [&](std::string_view prefix) { return address.starts_with(prefix); });
}

}  // namespace tarvel
