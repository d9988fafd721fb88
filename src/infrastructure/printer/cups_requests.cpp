/*
 * Builds IPP requests and sends each on the connection it is given. `new_request` starts every
 * message with the printer address when there is one, then the requesting user. `printer_request`
 * and `job_request` add the printer's URI and the job id. `send` keeps an answer only when
 * `cupsLastError` reports success. Each exported call builds one request, sends it, and reads
 * success or one attribute from the answer. `cancel_job` does not use `send`: any answer, even a
 * refusal, counts for it.
 */
#include "infrastructure/printer/cups_requests.hpp"

#include <memory>

#include "infrastructure/printer/cups_failure.hpp"

namespace tarvel {
namespace {

// Lets the `unique_ptr` free a message with `ippDelete`, so every early return releases it.
struct IppDeleter {
    void operator()(ipp_t* message) const { ippDelete(message); }
};
using IppMessage = std::unique_ptr<ipp_t, IppDeleter>;

// A request to the system, or to the printer of that address (which comes before the others, as the
// target of the request does).
IppMessage new_request(ipp_op_t operation, const char* printer_uri = nullptr) {
    IppMessage request(ippNewRequest(operation));
    if (printer_uri != nullptr)
        ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// A request addressed to the printer, as libcups' own job calls address it.
IppMessage printer_request(ipp_op_t operation, const std::string& printer) {
    char uri[HTTP_MAX_URI];
    // The printer name is percent-escaped into the resource path. The host in the URI is always
    // `localhost`; which server receives the request is decided by the connection `http`.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", printer.c_str());
    return new_request(operation, uri);
}

IppMessage job_request(ipp_op_t operation, const std::string& printer, int job_id) {
    IppMessage request = printer_request(operation, printer);
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
    return request;
}

// The answer, when there is one and it reports success.
IppMessage send(http_t* http, IppMessage request) {
    // `cupsDoRequest` frees the request itself, hence `release`. The response may exist even when
    // its status is an error.
    IppMessage response(cupsDoRequest(http, request.release(), "/"));
    // Statuses up to `IPP_STATUS_OK_EVENTS_COMPLETE` are the successful ones. On an error status
    // the response is dropped here and freed by its deleter.
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) return nullptr;
    return response;
}

}  // namespace

bool ask_for_printer(http_t* http, const std::string& printer) {
    IppMessage request = printer_request(IPP_OP_GET_PRINTER_ATTRIBUTES, printer);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-name");
    return send(http, std::move(request)) != nullptr;
}

int create_held_job(http_t* http, const std::string& printer, const std::string& title) {
    IppMessage request = printer_request(IPP_OP_CREATE_JOB, printer);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
    // This attribute goes in the job group, not the operation group. It keeps the job from
    // printing until `release_job` is called.
    ippAddString(request.get(), IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
    const IppMessage response = send(http, std::move(request));
    if (!response) return 0;
    ipp_attribute_t* job_id = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER);
    // 0 stands for failure both when there is no answer and when the answer lacks an integer
    // `job-id`.
    return job_id == nullptr ? 0 : ippGetInteger(job_id, 0);
}

bool release_job(http_t* http, const std::string& printer, int job_id) {
    return send(http, job_request(IPP_OP_RELEASE_JOB, printer, job_id)) != nullptr;
}

bool cancel_job(http_t* http, const std::string& printer, int job_id) {
    // An IPP error status, such as a job already finished, still counts as settled. The result is
    // false only when the connection failed.
    const IppMessage response(cupsDoRequest(http, job_request(IPP_OP_CANCEL_JOB, printer, job_id).release(), "/"));
    return response != nullptr || !connection_failed();
}

std::optional<ipp_jstate_t> job_state(http_t* http, const std::string& printer, int job_id) {
    IppMessage request = job_request(IPP_OP_GET_JOB_ATTRIBUTES, printer, job_id);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "job-state");
    const IppMessage response = send(http, std::move(request));
    // Only an enum-tagged `job-state` counts. A missing or differently tagged attribute gives no
    // state, just as a failed request does.
    ipp_attribute_t* state = response ? ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM) : nullptr;
    if (state == nullptr) return std::nullopt;
    return static_cast<ipp_jstate_t>(ippGetInteger(state, 0));
}

std::optional<std::vector<std::string>> printer_names(http_t* http) {
    IppMessage request = new_request(IPP_OP_CUPS_GET_PRINTERS);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-name");
    const IppMessage response = send(http, std::move(request));
    // A server with no queues also lands here. Callers tell that case apart by
    // `IPP_STATUS_ERROR_NOT_FOUND`.
    if (!response) return std::nullopt;
    std::vector<std::string> names;
    // Walks every attribute of every group, so each printer's `printer-name` is collected in the
    // server's order. Values that cannot be read are skipped.
    for (ipp_attribute_t* attribute = ippFirstAttribute(response.get()); attribute != nullptr;
         attribute = ippNextAttribute(response.get())) {
        const char* name = ippGetName(attribute);
        if (name == nullptr || std::string_view(name) != "printer-name") continue;
        if (const char* value = ippGetString(attribute, 0, nullptr)) names.emplace_back(value);
    }
    return names;
}

}  // namespace tarvel
