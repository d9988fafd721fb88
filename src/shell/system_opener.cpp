#include "shell/system_opener.hpp"

#include <chrono>

#include "infrastructure/platform/xdg_open_browser_launcher.hpp"

namespace tarvel {
namespace {

// How long the opener's own verdict is waited for, well inside the hand-off's limit. An opener still
// running then has handed the address to a browser that runs under it (xdg-open does so on a desktop it
// does not know), so it counts as shown.
constexpr std::chrono::milliseconds VERDICT_WAIT = std::chrono::seconds(3);
static_assert(VERDICT_WAIT < DESKTOP_ANSWER_LIMIT);

std::expected<void, std::string> show_address(const std::string& address) {
    auto run = start_xdg_open(address);
    if (!run) return std::unexpected(std::move(run).error());
    return (*run)->wait_for_verdict(VERDICT_WAIT).value_or(XdgOpenRun::Verdict{});
}

}  // namespace

void open_in_desktop_browser(DesktopHandOff& desktop, const std::string& address, OpenAnswer answer) {
    desktop.run_then([address] { return show_address(address); },
                     [answer = std::move(answer)](HandOffAnswer shown) {
                         if (shown && *shown) return answer(std::nullopt);
                         answer("No se pudo abrir la dirección: " +
                                (shown ? shown->error() : std::string(DESKTOP_NO_ANSWER)) + ".");
                     });
}

}  // namespace tarvel
