#include "infrastructure/printer/cups_printer.hpp"

#include <cups/cups.h>

#include <algorithm>
#include <memory>

#include "domain/document_text.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {
namespace {

constexpr int kConnectTimeoutMs = 30'000;

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpCloser>;

Connection connect_to_server() {
    return Connection(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                   kConnectTimeoutMs, nullptr));
}

// The scheduler's own words for the last failure of this thread, then the IPP status that names it.
std::string cups_error_text() {
    const ipp_status_t status = cupsLastError();
    const std::string status_name = ippErrorString(status);
    std::string message = trim_white_space(cupsLastErrorString() ? cupsLastErrorString() : "");
    if (message.empty() || message == status_name) return status_name;
    return message + " (" + status_name + ")";
}

AppError print_system_error(std::string_view step) {
    return AppError::validation(std::string(step) + ": " + cups_error_text());
}

// Whatever bytes the server sends, the names that leave this adapter are well-formed UTF-8.
std::string well_formed(const char* text) {
    return encode_code_points(decode_code_points(text));
}

}  // namespace

Result<std::vector<std::string>> CupsPrinter::list_printers() {
    constexpr std::string_view step = "No se pudo listar las impresoras";
    const Connection http = connect_to_server();
    if (!http) return std::unexpected(print_system_error(step));

    cups_dest_t* destinations = nullptr;
    const int count = cupsGetDests2(http.get(), &destinations);
    // A server without queues answers "not found": that is an empty list, not a failure.
    const ipp_status_t status = cupsLastError();
    if (count == 0 && status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND) {
        return std::unexpected(print_system_error(step));
    }

    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const cups_dest_t& destination = destinations[i];
        // Instances are saved option sets of one queue, not printers of their own.
        if (destination.name == nullptr || destination.instance != nullptr) continue;
        std::string name = well_formed(destination.name);
        if (!name.empty()) names.push_back(std::move(name));
    }
    cupsFreeDests(count, destinations);

    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return to_lower(a) < to_lower(b); });
    return names;
}

std::optional<std::string> CupsPrinter::default_printer() {
    const Connection http = connect_to_server();
    if (!http) return std::nullopt;
    const char* name = cupsGetDefault2(http.get());
    if (name == nullptr) return std::nullopt;
    std::string text = well_formed(name);
    if (text.empty()) return std::nullopt;
    return text;
}

Result<void> CupsPrinter::print_raw(std::string_view printer_name, std::string_view document_name,
                                    const Bytes& bytes) {
    const std::string printer(printer_name);
    const std::string title(document_name);

    const Connection http = connect_to_server();
    if (!http) return std::unexpected(print_system_error("No se pudo abrir la impresora «" + printer + "»"));
    cups_dest_t* destination = cupsGetNamedDest(http.get(), printer.c_str(), nullptr);
    if (destination == nullptr) {
        return std::unexpected(print_system_error("No se pudo abrir la impresora «" + printer + "»"));
    }
    cupsFreeDests(1, destination);

    const int job_id = cupsCreateJob(http.get(), printer.c_str(), title.c_str(), 0, nullptr);
    if (job_id == 0) return std::unexpected(print_system_error("No se pudo iniciar la impresión"));

    if (cupsStartDocument(http.get(), printer.c_str(), job_id, title.c_str(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        const AppError failure = print_system_error("No se pudo iniciar la página");
        // A job that never gets its document would wait for it until the scheduler's own time-out; it
        // ends here instead.
        cupsCancelJob2(http.get(), printer.c_str(), job_id, 0);
        return std::unexpected(failure);
    }

    constexpr std::string_view write_step = "No se pudo enviar el comprobante a la impresora";
    std::optional<AppError> write_error;
    if (cupsWriteRequestData(http.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size()) !=
        HTTP_STATUS_CONTINUE) {
        write_error = print_system_error(write_step);
    }
    // The job is always closed normally, with whatever reached the scheduler; never cancelled.
    const ipp_status_t finished = cupsFinishDocument(http.get(), printer.c_str());
    if (write_error) return std::unexpected(*write_error);
    if (finished > IPP_STATUS_OK_EVENTS_COMPLETE) return std::unexpected(print_system_error(write_step));
    return {};
}

}  // namespace tarvel
