#include "infrastructure/platform/gio_opener.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "domain/log.hpp"
#include "infrastructure/platform/child_environment.hpp"

namespace tarvel {
namespace {

// The cause as a person reads it. GLib's own words (English, and about its internals) go to the log only.
std::string failure_cause(GError* error) {
    const bool no_application = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
    log_line(std::string("abrir carpeta: ") +
             (error != nullptr && error->message != nullptr ? error->message : "error desconocido"));
    g_clear_error(&error);
    return no_application ? "no hay ninguna aplicación para abrir carpetas en este equipo"
                          : "el escritorio no pudo mostrarla";
}

}  // namespace

std::expected<void, std::string> GioOpener::open_folder(const std::string& path) {
    GError* error = nullptr;
    // The address is built by GLib from the path, so no character of the path can change what is opened.
    std::unique_ptr<gchar, decltype(&g_free)> address(g_filename_to_uri(path.c_str(), nullptr, &error),
                                                      g_free);
    if (!address) return std::unexpected(failure_cause(error));
    // The file manager gets the environment without the secrets; GLib passes it no descriptor beyond
    // the standard streams.
    std::unique_ptr<GAppLaunchContext, decltype(&g_object_unref)> launch(g_app_launch_context_new(),
                                                                         g_object_unref);
    for (const std::string_view name : SECRET_VARIABLES) {
        g_app_launch_context_unsetenv(launch.get(), std::string(name).c_str());
    }
    if (!g_app_info_launch_default_for_uri(address.get(), launch.get(), &error)) {
        return std::unexpected(failure_cause(error));
    }
    return {};
}

}  // namespace tarvel
