#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "application/ports/clock.hpp"
#include "application/ports/id_generator.hpp"
#include "domain/result.hpp"

namespace tarvel {

// Who did what to which record, on which terminal, when.
struct AuditEntry {
    EntityId id;
    std::string terminal_id;
    std::optional<std::int64_t> user_id;
    std::string action;  // area and event joined by a dot, such as "sale.completed"
    std::string entity;  // the kind of record changed, such as "sale"
    std::optional<std::string> entity_id;
    std::optional<std::string> detail;
    EpochMillis created_at = 0;

    bool operator==(const AuditEntry&) const = default;
};

class AuditRepository {
public:
    virtual ~AuditRepository() = default;
    virtual Result<void> insert_audit_entry(const AuditEntry& entry) = 0;
};

}  // namespace tarvel
