/*
 * Assembles the fixed configuration the shell starts with, from build-time values and the embedded
 * assets handed in; the updater's settings appear only when the build supplied both its endpoint
 * and its key.
 */
#include "shell/app_context.hpp"

#include "app/data_folder.hpp"

#ifndef TARVEL_UPDATE_ENDPOINT
// An empty default leaves the updater out.
#define TARVEL_UPDATE_ENDPOINT ""
#endif
#ifndef TARVEL_UPDATE_PUBKEY
#define TARVEL_UPDATE_PUBKEY ""
#endif

namespace tarvel {

namespace {

WindowConfig main_window() {
    WindowConfig window;
    // Must stay "main": the page-call rules grant operations only to a window with that label.
    window.label = "main";
    window.page = "index.html";
    window.title = "TARVEL NOVA";
    window.width = 1100;
    window.height = 720;
    window.min_width = 800;
    window.min_height = 520;
    window.centered = true;
    window.maximized = true;
    window.decorated = false;  // the page draws its own title bar
    window.resizable = true;
    return window;
}

std::map<std::string, Json> plugin_settings() {
    std::map<std::string, Json> settings;
    const std::string endpoint = TARVEL_UPDATE_ENDPOINT;
    const std::string pubkey = TARVEL_UPDATE_PUBKEY;
    // Either value missing gives an empty map, never a partial updater entry.
    if (endpoint.empty() || pubkey.empty()) return settings;

    Json updater = Json::object();
    updater["endpoints"] = Json::array({endpoint});
    updater["pubkey"] = pubkey;
    updater["signedVersionRequired"] = true;
    updater["installMode"] = "passive";
    settings.emplace("updater", std::move(updater));
    return settings;
}

}  // namespace

AppContext build_app_context(EmbeddedAssets assets) {
    return AppContext{
        .product_name = "TARVEL NOVA",
        .version = "0.5.1",
        .identifier = kAppIdentifier,
        .main_window = main_window(),
        .plugin_settings = plugin_settings(),
        .assets = std::move(assets),
    };
}

}  // namespace tarvel
