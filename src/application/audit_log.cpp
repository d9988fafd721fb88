/*
 * Builds one audit entry from the caller's fields plus a new id, this terminal's id and the
 * clock's time, hands it to the repository, and only logs a failed insert.
 */
#include "application/audit_log.hpp"

#include "domain/log.hpp"

namespace tarvel {

void AuditLog::record_audit(std::int64_t user_id, std::string action, std::string entity,
                            std::optional<std::string> entity_id, std::optional<std::string> detail) const {
    AuditEntry entry;
    entry.id = ids_->new_id();
    entry.terminal_id = terminal_id_;
    entry.user_id = user_id;
    entry.action = std::move(action);
    entry.entity = std::move(entity);
    entry.entity_id = std::move(entity_id);
    entry.detail = std::move(detail);
    entry.created_at = clock_->now_ms();
    // The method returns nothing, so a failed insert reaches no caller; the log line names the
    // action to show whose entry was lost.
    if (auto stored = repository_->insert_audit_entry(entry); !stored) {
        log_line("no se pudo guardar el registro de auditoría de " + entry.action + ": " +
                 stored.error().debug_string());
    }
}

}  // namespace tarvel
