#include "infrastructure/printer/cups_requests.hpp"

#include <memory>

namespace tarvel {
namespace {

struct IppDeleter {
    void operator()(ipp_t* message) const { ippDelete(message); }
};
using IppMessage = std::unique_ptr<ipp_t, IppDeleter>;

// A request addressed to the printer, as libcups' own job calls address it.
IppMessage printer_request(ipp_op_t operation, const std::string& printer) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", printer.c_str());
    IppMessage request(ippNewRequest(operation));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// The answer, when there is one and it reports success.
IppMessage send(http_t* http, IppMessage request) {
    IppMessage response(cupsDoRequest(http, request.release(), "/"));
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

int create_job(http_t* http, const std::string& printer, const std::string& title) {
    IppMessage request = printer_request(IPP_OP_CREATE_JOB, printer);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
    const IppMessage response = send(http, std::move(request));
    if (!response) return 0;
    ipp_attribute_t* job_id = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER);
    return job_id == nullptr ? 0 : ippGetInteger(job_id, 0);
}

}  // namespace tarvel
