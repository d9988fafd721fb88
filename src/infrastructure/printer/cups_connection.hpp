#pragma once

#include <cups/cups.h>

#include <chrono>

namespace tarvel {

// One connection to the printing system for one call, on which every wait ends by the call's deadline:
// once it passes, libcups' own waits and retries give up instead of waiting out their minutes. Made only
// for calls that use no other connection (libcups' default one knows no deadline).
class CupsConnection {
  public:
    using Clock = std::chrono::steady_clock;

    explicit CupsConnection(Clock::time_point deadline);
    ~CupsConnection();
    CupsConnection(const CupsConnection&) = delete;
    CupsConnection& operator=(const CupsConnection&) = delete;

    bool connected() const { return http_ != nullptr; }
    http_t* get() const { return http_; }
    // Whether the deadline has passed: a step that failed since did so because the system kept it.
    bool out_of_time() const { return Clock::now() >= deadline_; }

  private:
    static int keep_waiting(http_t* http, void* connection);

    const Clock::time_point deadline_;
    http_t* http_ = nullptr;
};

}  // namespace tarvel
