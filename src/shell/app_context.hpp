#pragma once

#include <map>
#include <string>

#include "presentation/json.hpp"
#include "shell/embedded_assets.hpp"

namespace tarvel {

struct WindowConfig {
    std::string label;
    std::string page;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool centered = false;
    bool maximized = false;
    bool decorated = true;
    bool resizable = true;
};

// The fixed configuration the shell runs the program with; every value is set when the program is built.
struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    WindowConfig main_window;
    // Facility name → its settings; "updater" is present only when the build was given an update
    // endpoint and its public key.
    std::map<std::string, Json> plugin_settings;
    EmbeddedAssets assets;
};

AppContext build_app_context(EmbeddedAssets assets);

}  // namespace tarvel
