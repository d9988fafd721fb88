#include "app/command_lanes.hpp"

#include <algorithm>
#include <thread>

namespace tarvel {

LaneSizes default_lane_sizes() {
    LaneSizes sizes{};
    const auto set = [&sizes](CommandLane lane, unsigned size) {
        sizes[static_cast<std::size_t>(lane)] = size;
    };
    set(CommandLane::Local, std::max(8u, std::thread::hardware_concurrency()));
    // A print ends within the printing system's own limit, and once the system is known not to answer the
    // calls behind fail at once: a few workers keep the queue of a till that prints every sale short.
    set(CommandLane::PrintingSystem, 8);
    // Each cloud call waits at most 20 s for one of the few pooled connections and then for its statement:
    // this many can hang at once before a further one queues; idle workers only sleep.
    set(CommandLane::CloudDatabase, 32);
    // Each web request ends within 30 s (a sign-out within 5 s).
    set(CommandLane::WebApi, 16);
    // A Google sign-in waits for the person in the browser; the page starts one at a time.
    set(CommandLane::Google, 4);
    // One update check runs at a time and an install is rare.
    set(CommandLane::UpdateServer, 2);
    // A page load that finds nobody signed in waits here, at most the keyring's call limit, for the token of
    // the remembered session; a handful of pages load at once.
    set(CommandLane::KeyringWaiters, 16);
    // A press of "Abrir carpeta" or of a link waits here, at most the desktop's answer limit; once the
    // desktop is known to hold a step, the presses behind are answered at once, so a few workers serve any
    // burst.
    set(CommandLane::DesktopWaiters, 8);
    // One worker alone ever waits on the desktop: a hung session bus holds that one and nothing else.
    set(CommandLane::Desktop, 1);
    // One worker keeps the keyring's steps in the order they were asked (a sign-out's deletion before the
    // next sign-in's new token); each call ends within the keyring's own limit.
    set(CommandLane::Keyring, 1);
    return sizes;
}

CommandLanes::CommandLanes(const LaneSizes& sizes) {
    for (std::size_t lane = 0; lane < COMMAND_LANE_COUNT; ++lane) {
        pools_[lane] = std::make_shared<WorkerPool>(sizes[lane]);
    }
}

}  // namespace tarvel
