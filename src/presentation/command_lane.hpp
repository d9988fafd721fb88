#pragma once

#include <cstddef>

namespace tarvel {

// Where a command's body runs. A body that touches only this terminal's own data runs on the local
// workers; one that may wait on a peer outside this program runs on that peer's own lane, so that however
// long a peer keeps its calls, it holds up neither the local calls nor the calls to any other peer.
// No command runs on the desktop keyring's lane: services send their keyring steps there, in order, and a
// body that waits for the answer of such a step waits on the lane of the keyring's waiters. The same holds
// for the desktop's hand-offs (a folder to its file manager, an address to its browser) and their waiters.
enum class CommandLane {
    Local,
    PrintingSystem,
    CloudDatabase,
    WebApi,
    Google,
    UpdateServer,
    KeyringWaiters,
    DesktopWaiters,
    Desktop,
    Keyring,
};

// The last lane above closes the count.
inline constexpr std::size_t COMMAND_LANE_COUNT = static_cast<std::size_t>(CommandLane::Keyring) + 1;

}  // namespace tarvel
