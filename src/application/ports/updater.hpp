#pragma once

#include <optional>
#include <string>

#include "domain/result.hpp"

namespace tarvel {

// A newer release found by a check.
struct AvailableUpdate {
    std::string version;
    std::optional<std::string> notes;

    bool operator==(const AvailableUpdate&) const = default;
};

// Finds, downloads (verified) and installs releases of the program itself. Called one operation at a time.
class Updater {
public:
    virtual ~Updater() = default;
    virtual Result<std::optional<AvailableUpdate>> check_update() = 0;
    virtual Result<void> download_update() = 0;
    // On success the program is replaced and restarted, so the call does not come back.
    virtual Result<void> install_update() = 0;
};

}  // namespace tarvel
