#pragma once

#include <httplib.h>

#include <cstdint>
#include <mutex>

#include "application/ports/incoming_file.hpp"

namespace tarvel {

// The body of a request as the file of a call: read by the command's body on a worker while the
// request's thread waits for the call's answer, the reader alive all that time.
class HttpIncomingFile final : public IncomingFile {
  public:
    HttpIncomingFile(const httplib::ContentReader& content, std::uint64_t length)
        : content_(&content), length_(length) {}

    std::uint64_t length() const override { return length_; }
    bool read(const std::function<bool(std::string_view piece)>& take) override;

    // On the request's thread once the call is answered: reads and drops what the command did not take,
    // so that the answer reaches a sender that is still sending, and ends reading from the request, which
    // is about to go. False when the body could not be read to its end: the connection must then close.
    bool finish();

  private:
    enum class Body { Unread, Whole, Cut };

    std::mutex mutex_;
    const httplib::ContentReader* content_;  // null once finished
    std::uint64_t length_;
    Body body_ = Body::Unread;
};

}  // namespace tarvel
