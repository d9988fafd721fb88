#pragma once

#include <optional>
#include <string>

namespace tarvel {

// How this terminal is set up for the cloud database; read once at start-up, never changed.
struct ConnectionState {
    bool configured = false;
    std::optional<std::string> branch;
    bool development = false;
    bool blocked = false;
};

}  // namespace tarvel
