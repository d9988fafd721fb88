#include "application/audit_log.hpp"

namespace tarvel {

Result<void> AuditLog::record_audit(std::int64_t user_id, std::string action, std::string entity,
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
    return repository_->insert_audit_entry(entry);
}

}  // namespace tarvel
