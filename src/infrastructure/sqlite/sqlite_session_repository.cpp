/*
 * Stores login sessions as rows that tie a user id and an expiry to a token hash. Each method
 * takes the connection through lock(), holds it for the rest of the call and runs one prepared
 * statement with bound parameters. Times are integers supplied by the caller, so now must use the
 * same unit as the stored expiries.
 */
#include "infrastructure/sqlite/sqlite_session_repository.hpp"

namespace tarvel {

Result<void> SqliteSessionRepository::insert_session(std::int64_t user_id, std::string_view token_hash,
                                                     std::int64_t expires_at) {
    auto connection = database_->lock();
    auto insert = TRY(connection.prepare("INSERT INTO sessions (user_id, token_hash, expires_at) VALUES (?1, ?2, ?3)"));
    TRY_VOID(insert.bind_int64(1, user_id));
    TRY_VOID(insert.bind_text(2, token_hash));
    TRY_VOID(insert.bind_int64(3, expires_at));
    return insert.run();
}

// A session is live only while expires_at > now. At equality it already counts as expired, which
// is the same boundary purge_expired_sessions uses with <=. If no live row matches, the result is
// an empty optional.
Result<std::optional<std::int64_t>> SqliteSessionRepository::find_session_user(std::string_view token_hash,
                                                                               std::int64_t now) {
    auto connection = database_->lock();
    auto select = TRY(connection.prepare("SELECT user_id FROM sessions WHERE token_hash = ?1 AND expires_at > ?2"));
    TRY_VOID(select.bind_text(1, token_hash));
    TRY_VOID(select.bind_int64(2, now));
    if (!TRY(select.step())) return std::optional<std::int64_t>{};
    return TRY(select.column_int64(0));
}

// There is no expiry test here, so an expired row that is still stored gets the new expires_at and
// becomes findable again.
Result<void> SqliteSessionRepository::extend_session(std::string_view token_hash, std::int64_t expires_at) {
    auto connection = database_->lock();
    auto update = TRY(connection.prepare("UPDATE sessions SET expires_at = ?1 WHERE token_hash = ?2"));
    TRY_VOID(update.bind_int64(1, expires_at));
    TRY_VOID(update.bind_text(2, token_hash));
    return update.run();
}

Result<void> SqliteSessionRepository::delete_session(std::string_view token_hash) {
    auto connection = database_->lock();
    auto remove = TRY(connection.prepare("DELETE FROM sessions WHERE token_hash = ?1"));
    TRY_VOID(remove.bind_text(1, token_hash));
    return remove.run();
}

Result<void> SqliteSessionRepository::purge_expired_sessions(std::int64_t now) {
    auto connection = database_->lock();
    auto remove = TRY(connection.prepare("DELETE FROM sessions WHERE expires_at <= ?1"));
    TRY_VOID(remove.bind_int64(1, now));
    return remove.run();
}

// Removes all of a user's sessions, whatever their tokens.
Result<void> SqliteSessionRepository::delete_user_sessions(std::int64_t user_id) {
    auto connection = database_->lock();
    auto remove = TRY(connection.prepare("DELETE FROM sessions WHERE user_id = ?1"));
    TRY_VOID(remove.bind_int64(1, user_id));
    return remove.run();
}

}  // namespace tarvel
