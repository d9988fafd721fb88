/*
 * Writes audit entries into the local database, which each repository keeps alive through its
 * shared pointer.
 */
#pragma once

#include <memory>

#include "application/ports/audit_repository.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

class SqliteAuditRepository : public AuditRepository {
public:
    explicit SqliteAuditRepository(std::shared_ptr<LocalDatabase> database) : database_(std::move(database)) {}

    Result<void> insert_audit_entry(const AuditEntry& entry) override;

private:
    std::shared_ptr<LocalDatabase> database_;
};

}  // namespace tarvel
