#pragma once

#include <httplib.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvel {

// A print server on 127.0.0.1 that knows one printer and creates its jobs, but refuses the document of
// every job before its bytes are sent (at the "100 Continue" step), which a real scheduler cannot be
// made to do. It records the IPP operations it receives. Starting it points this process's CUPS
// clients at it through CUPS_SERVER, for the life of the object.
class FakeIppServer {
  public:
    static constexpr int kJobId = 7;

    explicit FakeIppServer(std::string printer);
    FakeIppServer(const FakeIppServer&) = delete;
    FakeIppServer& operator=(const FakeIppServer&) = delete;
    ~FakeIppServer();

    // The operations received, in order, with the job id they named (when they named one).
    struct Operation {
        int code;
        std::optional<int> job_id;
        bool operator==(const Operation&) const = default;
    };
    std::vector<Operation> operations() const;

  private:
    std::string answer(const std::string& body);

    std::string printer_;
    httplib::Server server_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Operation> operations_;
    std::optional<std::string> saved_server_;
};

}  // namespace tarvel
