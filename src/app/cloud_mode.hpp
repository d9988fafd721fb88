#pragma once

#include <optional>
#include <string>

#include "app/configuration.hpp"
#include "domain/cloud_mode.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The cloud connection strings, each present only when its variable counts.
struct CloudSettings {
    std::optional<std::string> database_url;
    std::optional<std::string> database_url_unpooled;
};

// A malformed connection string fails only in the mode that would use it.
Result<CloudMode> decide_cloud_mode(const Configuration& configuration, const CloudSettings& cloud);

}  // namespace tarvel
