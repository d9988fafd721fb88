#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/result.hpp"

namespace tarvel {

// The database half of the remembered sessions: the digest of each token, its user and its expiry.
// Times are whole seconds since 1970.
class SessionRepository {
public:
    virtual ~SessionRepository() = default;
    virtual Result<void> insert_session(std::int64_t user_id, std::string_view token_hash,
                                        std::int64_t expires_at) = 0;
    // The user of the session with that digest that is still valid at `now` (expiring later than now).
    virtual Result<std::optional<std::int64_t>> find_session_user(std::string_view token_hash,
                                                                  std::int64_t now) = 0;
    virtual Result<void> extend_session(std::string_view token_hash, std::int64_t expires_at) = 0;
    virtual Result<void> delete_session(std::string_view token_hash) = 0;
    // Removes every session expiring at or before `now`.
    virtual Result<void> purge_expired_sessions(std::int64_t now) = 0;
    // Removes every session of the user, so a sign-out holds even when the token cannot be read back.
    virtual Result<void> delete_user_sessions(std::int64_t user_id) = 0;
};

}  // namespace tarvel
