#pragma once

#include <memory>

#include "application/desktop_hand_off.hpp"
#include "application/ports/task_lane.hpp"

namespace tarvel {

// The peers' lanes that services send work of their own to.
struct ServiceLanes {
    std::shared_ptr<TaskLane> web_api;  // the web sign-out, unawaited
    std::shared_ptr<TaskLane> keyring;  // every step on the desktop keyring, in the order asked
    std::shared_ptr<DesktopHandOff> desktop;  // every hand-off to the desktop's programs, one at a time
};

}  // namespace tarvel
