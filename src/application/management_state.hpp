#pragma once

#include <memory>

#include "application/ports/web_user_admin.hpp"

namespace tarvel {

// The `management` state: user administration, present only when the web API is configured.
struct ManagementState {
    std::shared_ptr<WebUserAdmin> users;
};

}  // namespace tarvel
