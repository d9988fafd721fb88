#include "infrastructure/printer/cups_failure.hpp"

#include <cups/cups.h>

#include "domain/log.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {
namespace {

constexpr std::string_view kNotRunning = "el sistema de impresión no está en marcha";
constexpr std::string_view kUnreachable = "no se pudo conectar con el sistema de impresión";
constexpr std::string_view kConnectionLost = "se cortó la conexión con el sistema de impresión";
constexpr std::string_view kNotAllowed = "el sistema de impresión no lo permite";
constexpr std::string_view kRefused = "el sistema de impresión no aceptó el pedido";

// The library's words for the last failure of this thread, then the IPP status that names it.
std::string library_text() {
    const ipp_status_t status = cupsLastError();
    const std::string status_name = ippErrorString(status);
    std::string message = trim_white_space(cupsLastErrorString() ? cupsLastErrorString() : "");
    if (message.empty() || message == status_name) return status_name;
    return message + " (" + status_name + ")";
}

std::string logged(std::string_view step, std::string_view cause) {
    log_line("impresión: " + std::string(step) + ": " + library_text());
    return std::string(cause);
}

}  // namespace

bool connection_failed() {
    // What libcups makes of a read or write that failed on the connection; a step that found no answer
    // where one was due may leave no failure at all.
    const ipp_status_t status = cupsLastError();
    return status == IPP_STATUS_ERROR_INTERNAL || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
           status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

std::string unreachable_cause(std::string_view step) {
    // libcups reports a refused connection and a missing socket alike, as "service unavailable"; a name
    // that does not resolve, for one, is something else.
    const bool refused = cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    return logged(step, refused ? kNotRunning : kUnreachable);
}

std::string failure_cause(std::string_view step) {
    if (connection_failed()) return logged(step, kConnectionLost);
    switch (cupsLastError()) {
        case IPP_STATUS_ERROR_NOT_FOUND: return logged(step, "la impresora no existe");
        case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS: return logged(step, "la impresora no acepta trabajos");
        case IPP_STATUS_ERROR_FORBIDDEN:
        case IPP_STATUS_ERROR_NOT_AUTHORIZED:
        case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
        case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
            return logged(step, kNotAllowed);
        case IPP_STATUS_ERROR_BUSY:
        case IPP_STATUS_ERROR_TEMPORARY: return logged(step, "el sistema de impresión está ocupado");
        default: return logged(step, kRefused);
    }
}

}  // namespace tarvel
