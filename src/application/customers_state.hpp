#pragma once

#include <memory>
#include <string>

#include "application/audit_log.hpp"
#include "application/ports/clock.hpp"
#include "application/ports/customer_repository.hpp"
#include "application/ports/id_generator.hpp"

namespace tarvel {

// The `customers` managed state: what the customer and credit-account commands work with.
struct CustomersState {
    std::string terminal_id;  // of the terminal row; cash payments go to this terminal's open session
    std::shared_ptr<CustomerRepository> repository;
    std::shared_ptr<AuditLog> audit;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<IdGenerator> ids;
};

}  // namespace tarvel
