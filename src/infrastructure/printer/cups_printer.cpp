#include "infrastructure/printer/cups_printer.hpp"

#include <cups/cups.h>

#include <algorithm>
#include <optional>

#include "domain/document_text.hpp"
#include "domain/unicode_text.hpp"
#include "infrastructure/printer/cups_failure.hpp"
#include "infrastructure/printer/cups_requests.hpp"

namespace tarvel {
namespace {

using Clock = CupsConnection::Clock;

constexpr std::string_view kReleaseStep = "No se pudo enviar la impresión";
constexpr std::string_view kMayHavePrinted =
    "No se pudo confirmar la impresión: es posible que el comprobante se haya impreso. Revisa la impresora "
    "antes de volver a imprimir.";

AppError no_answer(std::string_view step) {
    return AppError::validation(std::string(step) + ": " + std::string(kSystemNotAnswering));
}

// Whatever bytes the server sends, the names that leave this adapter are well-formed UTF-8.
std::string well_formed(const char* text) {
    return encode_code_points(decode_code_points(text));
}

}  // namespace

// One call let through to the system, on its own connection; when it ends, what it found of the system is
// remembered for the calls after it.
class CupsPrinter::Call {
  public:
    Call(PrintingSystemSilence& silence, bool trying, Clock::time_point deadline)
        : silence_(silence), trying_(trying), connection_(std::in_place, deadline) {}
    ~Call() {
        if (!found_silent_) silence_.found_answering();
        if (trying_) silence_.tried();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    const CupsConnection& connection() const { return *connection_; }
    http_t* http() const { return connection_->get(); }
    void found_silent() {
        found_silent_ = true;
        silence_.found_silent();
    }
    // A new connection for a last step of the call, with a deadline of its own; what it finds of the
    // system is what the call leaves remembered.
    void reconnect(Clock::time_point deadline) {
        connection_.reset();
        connection_.emplace(deadline);
        found_silent_ = false;
    }

  private:
    PrintingSystemSilence& silence_;
    const bool trying_;
    std::optional<CupsConnection> connection_;
    bool found_silent_ = false;
};

CupsPrinter::CupsPrinter(PrintingSystemLimits limits) : limits_(limits), silence_(limits.silence_memory) {}

Result<std::unique_ptr<CupsPrinter::Call>> CupsPrinter::connect(std::string_view step) {
    const auto admission = silence_.admit();
    if (admission == PrintingSystemSilence::Admission::Refused) return std::unexpected(no_answer(step));
    auto call = std::make_unique<Call>(silence_, admission == PrintingSystemSilence::Admission::Trying,
                                       Clock::now() + limits_.answer_limit);
    if (!call->connection().connected()) return std::unexpected(step_failed(step, *call));
    cancel_jobs_given_up(*call);
    if (call->connection().out_of_time()) return std::unexpected(step_failed(step, *call));
    return call;
}

AppError CupsPrinter::step_failed(std::string_view step, Call& call) {
    if (call.connection().out_of_time()) {
        call.found_silent();
        return no_answer(step);
    }
    const std::string cause = call.connection().connected() ? failure_cause(step) : unreachable_cause(step);
    return AppError::validation(std::string(step) + ": " + cause);
}

void CupsPrinter::give_up(Call& call, HeldJob job) {
    if (!call.connection().out_of_time() && cancel_job(call.http(), job.printer, job.id)) return;
    std::lock_guard lock(given_up_mutex_);
    given_up_.push_back(std::move(job));
}

void CupsPrinter::cancel_jobs_given_up(Call& call) {
    std::vector<HeldJob> jobs;
    {
        std::lock_guard lock(given_up_mutex_);
        jobs.swap(given_up_);
    }
    // An answer, even "that job is gone", settles a job; one the system did not answer is tried again later.
    for (HeldJob& job : jobs) give_up(call, std::move(job));
}

Result<std::vector<std::string>> CupsPrinter::list_printers() {
    constexpr std::string_view step = "No se pudo listar las impresoras";
    const auto call = TRY(connect(step));
    const auto listed = printer_names(call->http());
    // A server without queues answers "not found": that is an empty list, not a failure.
    if (!listed && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
        return std::unexpected(step_failed(step, *call));

    std::vector<std::string> names;
    for (const std::string& listed_name : listed.value_or(std::vector<std::string>{})) {
        std::string name = well_formed(listed_name.c_str());
        if (!name.empty()) names.push_back(std::move(name));
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return to_lower(a) < to_lower(b); });
    return names;
}

Result<std::optional<std::string>> CupsPrinter::default_printer() {
    constexpr std::string_view step = "No se pudo consultar la impresora predeterminada";
    const auto call = TRY(connect(step));
    const char* name = cupsGetDefault2(call->http());
    if (name == nullptr) {
        // Only an answer can say that no default is set.
        const ipp_status_t status = cupsLastError();
        if (call->connection().out_of_time() ||
            (status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND)) {
            return std::unexpected(step_failed(step, *call));
        }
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

    const auto call = TRY(connect(open_step));
    http_t* http = call->http();
    if (!ask_for_printer(http, printer)) return std::unexpected(step_failed(open_step, *call));

    const int job_id = create_held_job(http, printer, title);
    if (job_id == 0) return std::unexpected(step_failed("No se pudo iniciar la impresión", *call));

    // From here a failed step leaves a held job, which must never print: a job the system could still
    // complete later would come out after the print was reported failed, or twice with its reprint.
    const auto fail = [&](std::string_view step) -> Result<void> {
        AppError failure = step_failed(step, *call);
        give_up(*call, HeldJob{printer, job_id});
        return std::unexpected(std::move(failure));
    };
    if (cupsStartDocument(http, printer.c_str(), job_id, title.c_str(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        return fail("No se pudo iniciar la página");
    }
    constexpr std::string_view write_step = "No se pudo enviar el comprobante a la impresora";
    if (cupsWriteRequestData(http, reinterpret_cast<const char*>(bytes.data()), bytes.size()) !=
        HTTP_STATUS_CONTINUE) {
        return fail(write_step);
    }
    // The system's answer to the document, which libcups' own finish would not tell from a lost one.
    ipp_t* answer = cupsGetResponse(http, "/");
    const bool confirmed = answer != nullptr && cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
    ippDelete(answer);
    if (!confirmed) return fail(write_step);
    if (release_job(http, printer, job_id)) return {};
    // Refused, the job is still held; unanswered, the release may have been taken.
    if (!call->connection().out_of_time() && !connection_failed()) return fail(kReleaseStep);
    return settle_unanswered_release(*call, HeldJob{printer, job_id});
}

Result<void> CupsPrinter::settle_unanswered_release(Call& call, HeldJob job) {
    AppError release_failure = step_failed(kReleaseStep, call);
    call.reconnect(Clock::now() + limits_.state_limit);
    const auto state =
        call.connection().connected() ? job_state(call.http(), job.printer, job.id) : std::nullopt;
    if (!state) {
        // Only the log and the memory of a silence need the cause: either way the job's fate is unknown,
        // and a job that may be printing is never cancelled.
        (void)step_failed("No se pudo consultar el estado de la impresión", call);
        return std::unexpected(AppError::validation(std::string(kMayHavePrinted)));
    }
    switch (*state) {
        case IPP_JSTATE_HELD:
            give_up(call, std::move(job));
            return std::unexpected(std::move(release_failure));
        case IPP_JSTATE_CANCELED:
        case IPP_JSTATE_ABORTED:
            return std::unexpected(AppError::validation(
                std::string(kReleaseStep) + ": el trabajo se canceló en el sistema de impresión"));
        default: return {};
    }
}

}  // namespace tarvel
