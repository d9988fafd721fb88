/*
 * Counts failed sign-ins in windows of LOGIN_WINDOW_SECS, per name and over all names; each entry
 * keeps a failure count and the time of its last failure. count_failure adds to both the name's
 * entry and the overall entry. wait_before_attempt reports the longer of the two lockouts once a
 * count reaches its limit. clear drops only the name's entry.
 */
#include "domain/login_attempts.hpp"

#include <algorithm>

namespace tarvel {

namespace {

// The remaining wait of an entry that reached its limit, or none when it is not locked.
std::optional<std::int64_t> remaining_wait(const LoginAttemptEntry& entry, std::uint32_t limit,
                                           std::int64_t now_secs) {
    if (entry.failures < limit) return std::nullopt;
    // A locked entry waits a whole window after its last failure: last failure at 1000 and now
    // 1100 gives 1000 + 300 - 1100 = 200 seconds.
    const std::int64_t remaining = entry.last_failure_secs + LOGIN_WINDOW_SECS - now_secs;
    if (remaining <= 0) return std::nullopt;
    return remaining;
}

void count_into(LoginAttemptEntry& entry, std::int64_t now_secs) {
    // A failure a whole window after the previous one starts the count again at 1; otherwise it
    // adds one, capped so it cannot wrap.
    if (now_secs - entry.last_failure_secs >= LOGIN_WINDOW_SECS) {
        entry.failures = 1;
    } else if (entry.failures < UINT32_MAX) {
        entry.failures += 1;
    }
    entry.last_failure_secs = now_secs;
}

}  // namespace

std::optional<std::int64_t> LoginAttempts::wait_before_attempt(const std::string& name,
                                                               std::int64_t now_secs) const {
    std::optional<std::int64_t> user_wait;
    if (const auto found = per_user_.find(name); found != per_user_.end()) {
        user_wait = remaining_wait(found->second, MAX_FAILURES_PER_USER, now_secs);
    }
    const std::optional<std::int64_t> overall_wait = remaining_wait(overall_, MAX_FAILURES_OVERALL, now_secs);
    // When both are locked, the longer wait wins.
    if (overall_wait) return user_wait ? std::max(*user_wait, *overall_wait) : *overall_wait;
    return user_wait;
}

void LoginAttempts::count_failure(const std::string& name, std::int64_t now_secs) {
    // Stale names are dropped on each failure so the map does not grow with every mistyped name; a
    // dropped name comes back through operator[] with a zero time and counts from 1.
    std::erase_if(per_user_, [now_secs](const auto& item) {
        return now_secs - item.second.last_failure_secs >= LOGIN_WINDOW_SECS;
    });
    count_into(per_user_[name], now_secs);
    count_into(overall_, now_secs);
}

void LoginAttempts::clear(const std::string& name) { per_user_.erase(name); }

}  // namespace tarvel
