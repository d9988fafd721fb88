#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "application/ports/audit_repository.hpp"
#include "application/ports/clock.hpp"
#include "application/ports/id_generator.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The audit writer shared by the command bodies: it fills in what no command supplies (a new id, this
// terminal, the time) and stores the entry. Called after the change it describes has committed, so an
// entry that cannot be stored (a full disk) is logged and the command still answers the change it made:
// told as failed, a sale would be charged again.
class AuditLog {
public:
    AuditLog(std::string terminal_id, std::shared_ptr<AuditRepository> repository, std::shared_ptr<Clock> clock,
             std::shared_ptr<IdGenerator> ids)
        : terminal_id_(std::move(terminal_id)),
          repository_(std::move(repository)),
          clock_(std::move(clock)),
          ids_(std::move(ids)) {}

    void record_audit(std::int64_t user_id, std::string action, std::string entity,
                      std::optional<std::string> entity_id = std::nullopt,
                      std::optional<std::string> detail = std::nullopt) const;

  private:
    std::string terminal_id_;
    std::shared_ptr<AuditRepository> repository_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<IdGenerator> ids_;
};

}  // namespace tarvel
