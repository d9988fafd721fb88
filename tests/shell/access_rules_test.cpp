/*
 * Table-driven tests of the page access rules. decide_page_call takes a call name, the calling
 * window with its origin, and the registered facilities. Each row of the first table gives the
 * verdict expected. Names without the "__" prefix are always program commands, whatever the window
 * or origin. Shell operations are allowed, refused, or unknown depending on that window, that
 * origin and those facilities. The second table checks which addresses opener_scope_allows lets
 * the opener take.
 */
#include "shell/access_rules.hpp"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

// The usual facility set: opener and dialogs, without the updater.
constexpr Facility kRegistered[] = {Facility::Opener, Facility::Dialogs};
// Adds the updater, to show its operations are refused even when that facility is registered.
constexpr Facility kWithUpdater[] = {Facility::Opener, Facility::Dialogs, Facility::Updater};

TEST(PageAccessRules, DecidesEachCallByNameWindowAndOrigin) {
    const PageCaller main_local{"main", PageOrigin::Local};
    // One row per expectation; `name` labels the row in failure output through SCOPED_TRACE.
    struct Case {
        std::string_view name;
        std::string_view call;
        PageCaller caller;
        std::span<const Facility> registered;
        PageCallVerdict verdict;
    };
    // Rows by group: program commands, including unknown and remote ones, go to the dispatcher.
    // Allowed window, dialog, file and opener operations come next, then refused operations and
    // updater calls. Missing facilities give UnknownOperation, except window operations, which
    // need none. Any window other than "main" is refused, as is any remote page.
    const Case cases[] = {
        {"program command", "auth_login", main_local, kRegistered, PageCallVerdict::ProgramCommand},
        {"unknown program command still goes to the dispatcher", "no_such_command", main_local, kRegistered,
         PageCallVerdict::ProgramCommand},
        {"program command from a remote page is not the rules' business", "sale_complete",
         {"main", PageOrigin::Remote}, kRegistered, PageCallVerdict::ProgramCommand},
        {"minimize", "__window_minimize", main_local, kRegistered, PageCallVerdict::Allowed},
        {"toggle maximize", "__window_toggle_maximize", main_local, kRegistered, PageCallVerdict::Allowed},
        {"close", "__window_close", main_local, kRegistered, PageCallVerdict::Allowed},
        {"start dragging", "__window_start_dragging", main_local, kRegistered, PageCallVerdict::Allowed},
        {"open dialog", "__dialog_open", main_local, kRegistered, PageCallVerdict::Allowed},
        {"save dialog", "__dialog_save", main_local, kRegistered, PageCallVerdict::Allowed},
        {"reading the chosen file", "__read_file", main_local, kRegistered, PageCallVerdict::Allowed},
        {"open an address", "__open_url", main_local, kRegistered, PageCallVerdict::Allowed},
        {"direct maximize", "__window_maximize", main_local, kRegistered, PageCallVerdict::Refused},
        {"set size", "__window_set_size", main_local, kRegistered, PageCallVerdict::Refused},
        {"set title", "__window_set_title", main_local, kRegistered, PageCallVerdict::Refused},
        {"open a path with a program", "__open_path", main_local, kRegistered, PageCallVerdict::Refused},
        {"updater check, facility registered", "__updater_check", main_local, kWithUpdater, PageCallVerdict::Refused},
        {"updater download", "__updater_download", main_local, kWithUpdater, PageCallVerdict::Refused},
        {"updater install", "__updater_install", main_local, kWithUpdater, PageCallVerdict::Refused},
        {"updater facility not registered", "__updater_check", main_local, kRegistered,
         PageCallVerdict::UnknownOperation},
        {"dialogs not registered", "__dialog_open", main_local, std::span<const Facility>(),
         PageCallVerdict::UnknownOperation},
        {"window operations need no facility", "__window_close", main_local, std::span<const Facility>(),
         PageCallVerdict::Allowed},
        {"another window", "__window_minimize", {"settings", PageOrigin::Local}, kRegistered,
         PageCallVerdict::Refused},
        {"remote page", "__window_close", {"main", PageOrigin::Remote}, kRegistered, PageCallVerdict::Refused},
        {"remote page, dialog", "__dialog_open", {"main", PageOrigin::Remote}, kRegistered, PageCallVerdict::Refused},
        {"no such shell operation", "__window_fly", main_local, kRegistered, PageCallVerdict::UnknownOperation},
    };
    // SCOPED_TRACE attaches the row's name to any failure, so the loop shows which row broke.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decide_page_call(c.call, c.caller, c.registered), c.verdict);
    }
}

// Only http, https, mailto and tel addresses pass the opener scope.
TEST(PageAccessRules, OpenerScopeTakesOnlyItsFourPatterns) {
    struct Case {
        std::string_view address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com/ayuda", true},
        {"http://example.com", true},
        {"mailto:soporte@example.com", true},
        {"tel:+573001234567", true},
        {"ftp://example.com/file", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"--help", false},
        {"", false},
        {"httpx://example.com", false},
    };
    // The address itself is the trace label, so a failing row names its input.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address));
        EXPECT_EQ(opener_scope_allows(c.address), c.allowed);
    }
}

}  // namespace
}  // namespace tarvel
