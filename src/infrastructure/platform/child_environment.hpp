#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

// The variables through which this program's secrets may reach it: the Google client secret, the cloud
// database's connection strings (with their passwords), the browser mode's token, libpq's password.
inline constexpr std::array<std::string_view, 5> SECRET_VARIABLES = {
    "GOOGLE_CLIENT_SECRET", "DATABASE_URL", "DATABASE_URL_UNPOOLED", "TARVEL_SERVE_TOKEN", "PGPASSWORD"};

// The environment for a program started for the desktop (a browser, a file manager): this process's
// own, without the secret variables.
std::vector<std::string> child_environment(char** environment);

}  // namespace tarvel
