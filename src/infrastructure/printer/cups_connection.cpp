#include "infrastructure/printer/cups_connection.hpp"

#include <algorithm>

namespace tarvel {
namespace {

// How often a wait on the system looks at the deadline; a wait that began after the deadline ends this
// long after it at most.
constexpr double kDeadlinePollSeconds = 0.25;

}  // namespace

CupsConnection::CupsConnection(Clock::time_point deadline) : deadline_(deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    const int connect_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 1));
    http_ =
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, connect_ms, nullptr);
    if (http_ != nullptr) httpSetTimeout(http_, kDeadlinePollSeconds, keep_waiting, this);
}

CupsConnection::~CupsConnection() {
    if (http_ != nullptr) httpClose(http_);
}

int CupsConnection::keep_waiting(http_t*, void* connection) {
    return static_cast<const CupsConnection*>(connection)->out_of_time() ? 0 : 1;
}

}  // namespace tarvel
