#include "shell/system_opener.hpp"

#include "infrastructure/platform/xdg_open_browser_launcher.hpp"

namespace tarvel {

std::optional<std::string> open_with_xdg_open(const std::string& address) {
    if (auto started = start_xdg_open(address); !started) {
        return "No se pudo abrir la dirección: " + started.error() + ".";
    }
    return std::nullopt;
}

}  // namespace tarvel
