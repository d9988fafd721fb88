#pragma once

#include <memory>
#include <string>

#include "application/audit_log.hpp"
#include "application/ports/cash_repository.hpp"
#include "application/ports/clock.hpp"

namespace tarvel {

// The `cash` managed state: the drawer of this terminal.
struct CashState {
    std::string terminal_id;  // every repository call is made for this terminal
    std::shared_ptr<CashRepository> repository;
    std::shared_ptr<AuditLog> audit;
    std::shared_ptr<Clock> clock;
};

}  // namespace tarvel
