/*
 * Session rows in memory, keyed by token digest and guarded by one mutex. A failure set by
 * fail_with makes every port call return it before the rows are touched. Lookups and purges treat
 * a row as expired once expires_at is at or before now, so a row whose expiry equals now is
 * already gone.
 */
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "application/ports/session_repository.hpp"

namespace tarvel {

// Session rows in memory by token digest.
class FakeSessionRepository : public SessionRepository {
public:
    // What the store keeps per digest; equality lets a test compare rows() with an expected map.
    struct Row {
        std::int64_t user_id;
        std::int64_t expires_at;
        bool operator==(const Row&) const = default;
    };

    Result<void> insert_session(std::int64_t user_id, std::string_view token_hash, std::int64_t expires_at) override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        // emplace keeps the first row for a digest, so a second insert with the same digest is
        // refused with an error shaped like the database's unique constraint message.
        if (!rows_.emplace(std::string(token_hash), Row{user_id, expires_at}).second) {
            return std::unexpected(AppError::internal("UNIQUE constraint failed: sessions.token_hash"));
        }
        return {};
    }
    Result<std::optional<std::int64_t>> find_session_user(std::string_view token_hash, std::int64_t now) override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        const auto found = rows_.find(std::string(token_hash));
        // Example: with expires_at 1000 and now 1000 no user is found, the same answer as for a
        // missing digest; neither case is an error.
        if (found == rows_.end() || found->second.expires_at <= now) return std::optional<std::int64_t>{};
        return found->second.user_id;
    }
    Result<void> extend_session(std::string_view token_hash, std::int64_t expires_at) override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        // An unknown digest is ignored, and the call still succeeds.
        if (const auto found = rows_.find(std::string(token_hash)); found != rows_.end()) {
            found->second.expires_at = expires_at;
        }
        return {};
    }
    Result<void> delete_session(std::string_view token_hash) override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        rows_.erase(std::string(token_hash));
        return {};
    }
    Result<void> purge_expired_sessions(std::int64_t now) override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        // Same boundary as find_session_user: a row whose expires_at equals now is removed.
        std::erase_if(rows_, [now](const auto& item) { return item.second.expires_at <= now; });
        return {};
    }
    Result<void> delete_user_sessions(std::int64_t user_id) override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        // Removes every row of that user, whatever its expiry.
        std::erase_if(rows_, [user_id](const auto& item) { return item.second.user_id == user_id; });
        return {};
    }

    std::map<std::string, Row> rows() const {
        std::lock_guard lock(mutex_);
        return rows_;
    }
    void fail_with(std::optional<AppError> failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Row> rows_;
    std::optional<AppError> failure_;
};

}  // namespace tarvel
