/*
 * Lets one reader take a request's body once, under a lock, and records whether it came whole, so
 * finish can drain the rest and report.
 */
#include "shell/http_incoming_file.hpp"

namespace tarvel {

bool HttpIncomingFile::read(const std::function<bool(std::string_view piece)>& take) {
    std::lock_guard lock(mutex_);
    if (content_ == nullptr || body_ != Body::Unread) return false;
    const bool whole =
        (*content_)([&take](const char* data, std::size_t length) { return take({data, length}); });
    body_ = whole ? Body::Whole : Body::Cut;
    return whole;
}

bool HttpIncomingFile::finish() {
    std::lock_guard lock(mutex_);
    if (content_ != nullptr && body_ == Body::Unread) {
        // Accepting each piece and keeping none drains the body to its end.
        const bool whole = (*content_)([](const char*, std::size_t) { return true; });
        body_ = whole ? Body::Whole : Body::Cut;
    }
    content_ = nullptr;
    return body_ == Body::Whole;
}

}  // namespace tarvel
