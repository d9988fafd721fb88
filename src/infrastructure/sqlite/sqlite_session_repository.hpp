/*
 * Declares the session store on the local database, which implements the SessionRepository port.
 * It holds only a shared pointer to the database, so the database stays alive at least as long as
 * the repository, and each method locks it for one call.
 */
#pragma once

#include <memory>

#include "application/ports/session_repository.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

class SqliteSessionRepository : public SessionRepository {
public:
    explicit SqliteSessionRepository(std::shared_ptr<LocalDatabase> database) : database_(std::move(database)) {}

    Result<void> insert_session(std::int64_t user_id, std::string_view token_hash, std::int64_t expires_at) override;
    Result<std::optional<std::int64_t>> find_session_user(std::string_view token_hash, std::int64_t now) override;
    Result<void> extend_session(std::string_view token_hash, std::int64_t expires_at) override;
    Result<void> delete_session(std::string_view token_hash) override;
    Result<void> purge_expired_sessions(std::int64_t now) override;
    Result<void> delete_user_sessions(std::int64_t user_id) override;

private:
    std::shared_ptr<LocalDatabase> database_;
};

}  // namespace tarvel
