/*
 * Maps users between their table and the User type. Every read builds its SQL from one shared
 * column list, so read_user can take fields by fixed index. Lookups return the first match or an
 * empty optional, and lists read every row. save_user writes by id inside a transaction, after
 * first deleting any other row with the same name, so once it commits no other row holds that
 * name.
 */
#include "infrastructure/sqlite/sqlite_user_repository.hpp"

#include <string>

namespace tarvel {

namespace {

// The trailing space lets user_query append a WHERE clause directly. The column order here is the
// index order read_user relies on, so the two must change together.
constexpr std::string_view USER_SELECT =
    "SELECT id, business_id, username, display_name, role, password_hash, active, google_sub FROM users ";

std::string user_query(std::string_view condition) { return std::string(USER_SELECT) + std::string(condition); }

Result<User> read_user(const Statement& row) {
    User user;
    user.id = TRY(row.column_int64(0));
    user.business_id = TRY(row.column_optional_text(1));
    user.username = TRY(row.column_text(2));
    user.display_name = TRY(row.column_text(3));
    const std::string role = TRY(row.column_text(4));
    const auto parsed = parse_role(role);
    // A stored role that parse_role does not know is an internal error, not a skipped row. In
    // list_users_by_business it fails the whole list.
    if (!parsed) return std::unexpected(AppError::internal("rol desconocido: " + role));
    user.role = *parsed;
    user.password_hash = TRY(row.column_text(5));
    user.active = TRY(row.column_bool(6));
    user.google_sub = TRY(row.column_optional_text(7));
    return user;
}

// Reads only the first row; if several rows match, the rest are ignored.
Result<std::optional<User>> first_user(Statement& select) {
    if (!TRY(select.step())) return std::optional<User>{};
    return TRY(read_user(select));
}

}  // namespace

Result<std::optional<User>> SqliteUserRepository::find_user_by_username(std::string_view username) {
    auto connection = database_->lock();
    auto select = TRY(connection.prepare(user_query("WHERE username = ?1")));
    TRY_VOID(select.bind_text(1, username));
    return first_user(select);
}

Result<std::optional<User>> SqliteUserRepository::find_user_by_id(std::int64_t id) {
    auto connection = database_->lock();
    auto select = TRY(connection.prepare(user_query("WHERE id = ?1")));
    TRY_VOID(select.bind_int64(1, id));
    return first_user(select);
}

Result<std::vector<User>> SqliteUserRepository::list_users_by_business(std::string_view business_id) {
    auto connection = database_->lock();
    auto select = TRY(connection.prepare(user_query("WHERE business_id = ?1 ORDER BY username")));
    TRY_VOID(select.bind_text(1, business_id));
    std::vector<User> users;
    while (TRY(select.step())) users.push_back(TRY(read_user(select)));
    return users;
}

Result<void> SqliteUserRepository::save_user(const User& user) {
    auto connection = database_->lock();
    // Both writes run in one transaction that is committed at the end. For example, if ana is
    // stored as id 7, saving ana as id 9 deletes row 7 and then inserts or updates row 9.
    auto transaction = TRY(connection.begin());
    {
        // The name is unique regardless of case: a row holding it under another id gives way.
        auto displace = TRY(connection.prepare("DELETE FROM users WHERE username = ?1 AND id != ?2"));
        TRY_VOID(displace.bind_text(1, user.username));
        TRY_VOID(displace.bind_int64(2, user.id));
        TRY_VOID(displace.run());
    }
    {
        auto upsert = TRY(connection.prepare(
            "INSERT INTO users (id, business_id, username, display_name, role, password_hash, active, google_sub)\n"
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)\n"
            "ON CONFLICT(id) DO UPDATE SET business_id = excluded.business_id, username = excluded.username,\n"
            "display_name = excluded.display_name, role = excluded.role, password_hash = excluded.password_hash,\n"
            "active = excluded.active, google_sub = excluded.google_sub"));
        // Inserts or updates by id. An existing row keeps its id, and every other column is
        // overwritten, including password_hash and google_sub, so callers must pass the full user.
        TRY_VOID(upsert.bind_int64(1, user.id));
        TRY_VOID(upsert.bind_optional_text(2, user.business_id));
        TRY_VOID(upsert.bind_text(3, user.username));
        TRY_VOID(upsert.bind_text(4, user.display_name));
        TRY_VOID(upsert.bind_text(5, role_text(user.role)));
        TRY_VOID(upsert.bind_text(6, user.password_hash));
        TRY_VOID(upsert.bind_bool(7, user.active));
        TRY_VOID(upsert.bind_optional_text(8, user.google_sub));
        TRY_VOID(upsert.run());
    }
    return transaction.commit();
}

// An unknown id matches no row. The user's sessions are not touched here.
Result<void> SqliteUserRepository::delete_user(std::int64_t id) {
    auto connection = database_->lock();
    auto remove = TRY(connection.prepare("DELETE FROM users WHERE id = ?1"));
    TRY_VOID(remove.bind_int64(1, id));
    return remove.run();
}

Result<std::vector<std::int64_t>> SqliteUserRepository::list_user_ids() {
    auto connection = database_->lock();
    auto select = TRY(connection.prepare("SELECT id FROM users ORDER BY id"));
    std::vector<std::int64_t> ids;
    while (TRY(select.step())) ids.push_back(TRY(select.column_int64(0)));
    return ids;
}

}  // namespace tarvel
