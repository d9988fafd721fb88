#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace tarvel {

inline constexpr std::int64_t LOGIN_WINDOW_SECS = 300;
inline constexpr std::uint32_t MAX_FAILURES_PER_USER = 5;
inline constexpr std::uint32_t MAX_FAILURES_OVERALL = 20;

struct LoginAttemptEntry {
    std::int64_t last_failure_secs = 0;  // whole seconds since 1970
    std::uint32_t failures = 0;
};

// The failed sign-in bookkeeping, per normalised user name and over all names. It has no lock of its
// own: its owner holds one around every call.
class LoginAttempts {
public:
    // The seconds to wait before this name may try again, or none when it may try now. Only reads.
    std::optional<std::int64_t> wait_before_attempt(const std::string& name, std::int64_t now_secs) const;

    // Counts one rejected password of the name (and overall), forgetting names whose last failure is a
    // whole window old.
    void count_failure(const std::string& name, std::int64_t now_secs);

    // A successful sign-in forgets its own name's failures; the overall count stays.
    void clear(const std::string& name);

private:
    std::unordered_map<std::string, LoginAttemptEntry> per_user_;
    LoginAttemptEntry overall_;
};

}  // namespace tarvel
