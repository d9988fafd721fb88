#pragma once

#include <optional>
#include <string>

#include "app/configuration.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The cloud connection strings, each present only when its variable counts.
struct CloudSettings {
    std::optional<std::string> database_url;
    std::optional<std::string> database_url_unpooled;
};

// Decided once at start-up: the web API wins over the cloud database; with neither the terminal is local.
enum class CloudMode { WebApi, CloudDatabase, LocalOnly };

// A malformed connection string fails only in the mode that would use it.
Result<CloudMode> decide_cloud_mode(const Configuration& configuration, const CloudSettings& cloud);

}  // namespace tarvel
