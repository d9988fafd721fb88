#include "infrastructure/sqlite/sqlite_audit_repository.hpp"

namespace tarvel {

Result<void> SqliteAuditRepository::insert_audit_entry(const AuditEntry& entry) {
    auto connection = database_->lock();
    // The business is the terminal's at the moment of writing, read by the statement itself so that no
    // binding can slip in between; an entry written before the binding is stamped by assign_business.
    auto statement = TRY(connection.prepare(
        "INSERT INTO audit_log (id, terminal_id, business_id, user_id, action, entity, entity_id, detail, created_at, updated_at)\n"
        "                 VALUES (?1, ?2, (SELECT business_id FROM terminal LIMIT 1), ?3, ?4, ?5, ?6, ?7, ?8, ?8)"));
    TRY_VOID(statement.bind_text(1, entry.id));
    TRY_VOID(statement.bind_text(2, entry.terminal_id));
    TRY_VOID(statement.bind_optional_int64(3, entry.user_id));
    TRY_VOID(statement.bind_text(4, entry.action));
    TRY_VOID(statement.bind_text(5, entry.entity));
    TRY_VOID(statement.bind_optional_text(6, entry.entity_id));
    TRY_VOID(statement.bind_optional_text(7, entry.detail));
    TRY_VOID(statement.bind_int64(8, entry.created_at));
    return statement.run();
}

}  // namespace tarvel
