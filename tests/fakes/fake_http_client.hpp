#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "application/ports/http_client.hpp"

namespace tarvel {

// Answers each address with the reply a test set (404 when none), and keeps every request it was sent.
class FakeHttpClient : public HttpClient {
  public:
    using Answer = std::expected<HttpResponse, HttpFailure>;

    std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request) override {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        const auto found = answers_.find(request.url);
        if (found == answers_.end()) return HttpResponse{404, ""};
        return found->second;
    }

    void answer(const std::string& url, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_.insert_or_assign(url, std::move(answer));
    }

    std::vector<HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The addresses asked for, in order.
    std::vector<std::string> urls() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> urls;
        for (const auto& request : requests_) urls.push_back(request.url);
        return urls;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<HttpRequest> requests_;
};

}  // namespace tarvel
