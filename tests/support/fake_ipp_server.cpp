/*
 * Serves IPP over HTTP on a loopback port with cpp-httplib, decoding each POST body with libcups
 * and answering Get-Printer-Attributes and Create-Job for one printer. The Expect: 100-continue
 * hook turns down the request that follows a Create-Job at the printer's path, so a client sees
 * its document refused before sending it. Each decoded operation is appended under mutex_, which
 * both the listener thread and operations() take.
 */
#include "support/fake_ipp_server.hpp"

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tarvel {
namespace {

struct BodyReader {
    const std::string& body;
    std::size_t offset = 0;
};

// Hands libcups the body in chunks of at most `bytes`; once offset reaches the end it returns 0,
// which ippReadIO takes as the end of input.
ssize_t read_body(void* context, ipp_uchar_t* buffer, std::size_t bytes) {
    auto* reader = static_cast<BodyReader*>(context);
    const std::size_t count = std::min(bytes, reader->body.size() - reader->offset);
    std::memcpy(buffer, reader->body.data() + reader->offset, count);
    reader->offset += count;
    return static_cast<ssize_t>(count);
}

// Collects the encoded response; answering every byte as written tells ippWriteIO no write ever
// falls short.
ssize_t append_answer(void* context, ipp_uchar_t* buffer, std::size_t bytes) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(buffer), bytes);
    return static_cast<ssize_t>(bytes);
}

}  // namespace

FakeIppServer::FakeIppServer(std::string printer) : printer_(std::move(printer)) {
    const std::string printer_path = "/printers/" + printer_;
    // A document request follows its job's creation at the printer's address.
    server_.set_expect_100_continue_handler(
        [this, printer_path](const httplib::Request& request, httplib::Response&) {
            bool document = false;
            {
                // Read under the lock because answer() may be appending an operation for another
                // request at the same time.
                std::lock_guard lock(mutex_);
                // E.g. once Get-Printer-Attributes and then Create-Job are recorded, the next
                // request to /printers/<name> is refused; one to another path, or with nothing
                // recorded, continues.
                document = request.path == printer_path && !operations_.empty() &&
                           operations_.back().code == IPP_OP_CREATE_JOB;
            }
            if (!document) return 100;
            // libcups reads a refusal as the start's answer only once it has written the request and
            // waits (up to a second) for one; a refusal that arrives while it is still writing is
            // left for the end of the document. The pause keeps a loaded machine on the first path.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return 403;
        });
    server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
        response.set_content(answer(request.body), "application/ipp");
    });
    // The system picks a free port, so tests running side by side do not collide; a non-positive
    // answer means binding failed.
    const int port = server_.bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("the fake print server cannot listen");
    thread_ = std::thread([this] { server_.listen_after_bind(); });

    // Saved before overwriting so the destructor can restore it, or remove it when it was unset.
    if (const char* saved = std::getenv("CUPS_SERVER")) saved_server_ = saved;
    ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    // Clears the server libcups remembers so the next client reads the new CUPS_SERVER.
    cupsSetServer(nullptr);
}

FakeIppServer::~FakeIppServer() {
    // stop() ends listen_after_bind so the thread can be joined before the environment is
    // restored.
    server_.stop();
    thread_.join();
    if (saved_server_) {
        ::setenv("CUPS_SERVER", saved_server_->c_str(), 1);
    } else {
        ::unsetenv("CUPS_SERVER");
    }
    cupsSetServer(nullptr);
}

std::vector<FakeIppServer::Operation> FakeIppServer::operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
}

std::string FakeIppServer::answer(const std::string& body) {
    ipp_t* request = ippNew();
    BodyReader reader{body};
    ippReadIO(&reader, read_body, 1, nullptr, request);
    const ipp_op_t operation = ippGetOperation(request);
    std::optional<int> job_id;
    // Only an integer job-id is recorded; requests without one, such as Create-Job, record
    // nullopt.
    if (ipp_attribute_t* job = ippFindAttribute(request, "job-id", IPP_TAG_INTEGER))
        job_id = ippGetInteger(job, 0);
    {
        std::lock_guard lock(mutex_);
        operations_.push_back({operation, job_id});
    }

    ipp_t* response = ippNewResponse(request);
    if (operation == IPP_OP_GET_PRINTER_ATTRIBUTES) {
        ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, printer_.c_str());
        ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr,
                     ("ipp://localhost/printers/" + printer_).c_str());
        ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
        ippAddBoolean(response, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    } else if (operation == IPP_OP_CREATE_JOB) {
        // Every job gets the same id, kJobId (7), and is reported held.
        ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", kJobId);
        ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JSTATE_HELD);
    }
    std::string answer;
    // Encodes the response, built by ippNewResponse from the request, into the string through
    // append_answer before both messages are freed.
    ippWriteIO(&answer, append_answer, 1, nullptr, response);
    ippDelete(response);
    ippDelete(request);
    return answer;
}

}  // namespace tarvel
