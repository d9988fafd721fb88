#include "infrastructure/printer/cups_printer.hpp"

#include <cups/cups.h>

#include <algorithm>

#include "domain/document_text.hpp"
#include "domain/unicode_text.hpp"
#include "infrastructure/printer/cups_requests.hpp"

namespace tarvel {
namespace {

using Clock = CupsConnection::Clock;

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

AppError no_answer(std::string_view step) {
    return AppError::validation(std::string(step) + ": el sistema de impresión no responde");
}

// Whatever bytes the server sends, the names that leave this adapter are well-formed UTF-8.
std::string well_formed(const char* text) {
    return encode_code_points(decode_code_points(text));
}

}  // namespace

CupsPrinter::CupsPrinter(PrintingSystemLimits limits) : limits_(limits) {}

bool CupsPrinter::recently_silent() {
    std::lock_guard lock(silence_mutex_);
    return silent_until_ && Clock::now() < *silent_until_;
}

Result<std::unique_ptr<CupsConnection>> CupsPrinter::connect(std::string_view step) {
    if (recently_silent()) return std::unexpected(no_answer(step));
    auto connection = std::make_unique<CupsConnection>(Clock::now() + limits_.answer_limit);
    if (!connection->connected()) return std::unexpected(step_failed(step, *connection));
    return connection;
}

AppError CupsPrinter::step_failed(std::string_view step, const CupsConnection& connection) {
    if (!connection.out_of_time()) return print_system_error(step);
    std::lock_guard lock(silence_mutex_);
    silent_until_ = Clock::now() + limits_.silence_memory;
    return no_answer(step);
}

Result<std::vector<std::string>> CupsPrinter::list_printers() {
    constexpr std::string_view step = "No se pudo listar las impresoras";
    const auto connection = TRY(connect(step));

    cups_dest_t* destinations = nullptr;
    const int count = cupsGetDests2(connection->get(), &destinations);
    // A server without queues answers "not found": that is an empty list, not a failure.
    const ipp_status_t status = cupsLastError();
    if (count == 0 && status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND) {
        return std::unexpected(step_failed(step, *connection));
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

Result<std::optional<std::string>> CupsPrinter::default_printer() {
    constexpr std::string_view step = "No se pudo consultar la impresora predeterminada";
    const auto connection = TRY(connect(step));
    const char* name = cupsGetDefault2(connection->get());
    if (name == nullptr) {
        // Only an answer can say that no default is set.
        if (connection->out_of_time()) return std::unexpected(step_failed(step, *connection));
        return std::optional<std::string>();
    }
    std::string text = well_formed(name);
    if (text.empty()) return std::optional<std::string>();
    return text;
}

Result<void> CupsPrinter::print_raw(std::string_view printer_name, std::string_view document_name,
                                    const Bytes& bytes) {
    const std::string printer(printer_name);
    const std::string title(document_name);
    const std::string open_step = "No se pudo abrir la impresora «" + printer + "»";

    const auto connection = TRY(connect(open_step));
    http_t* http = connection->get();
    if (!ask_for_printer(http, printer)) return std::unexpected(step_failed(open_step, *connection));

    const int job_id = create_job(http, printer, title);
    if (job_id == 0) return std::unexpected(step_failed("No se pudo iniciar la impresión", *connection));

    if (cupsStartDocument(http, printer.c_str(), job_id, title.c_str(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        const AppError failure = step_failed("No se pudo iniciar la página", *connection);
        // A job that never gets its document would wait for it until the scheduler's own time-out; it
        // ends here instead.
        cupsCancelJob2(http, printer.c_str(), job_id, 0);
        return std::unexpected(failure);
    }

    constexpr std::string_view write_step = "No se pudo enviar el comprobante a la impresora";
    std::optional<AppError> write_error;
    if (cupsWriteRequestData(http, reinterpret_cast<const char*>(bytes.data()), bytes.size()) !=
        HTTP_STATUS_CONTINUE) {
        write_error = step_failed(write_step, *connection);
    }
    // The job is always closed normally, with whatever reached the scheduler; never cancelled.
    const ipp_status_t finished = cupsFinishDocument(http, printer.c_str());
    if (write_error) return std::unexpected(*write_error);
    if (finished > IPP_STATUS_OK_EVENTS_COMPLETE)
        return std::unexpected(step_failed(write_step, *connection));
    return {};
}

}  // namespace tarvel
