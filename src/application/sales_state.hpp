#pragma once

#include <memory>
#include <string>

#include "application/audit_log.hpp"
#include "application/ports/business_repository.hpp"
#include "application/ports/cash_repository.hpp"
#include "application/ports/catalog_repository.hpp"
#include "application/ports/clock.hpp"
#include "application/ports/customer_repository.hpp"
#include "application/ports/read_transaction.hpp"
#include "application/ports/sale_repository.hpp"
#include "application/ports/terminal_settings_repository.hpp"

namespace tarvel {

// The `sales` managed state. Build it with designated initializers.
struct SalesState {
    std::string terminal_id;  // sales are recorded into this terminal's open cash session
    std::shared_ptr<SaleRepository> sales;
    std::shared_ptr<CashRepository> cash;
    std::shared_ptr<CatalogRepository> catalog;
    std::shared_ptr<BusinessRepository> businesses;
    std::shared_ptr<CustomerRepository> customers;
    std::shared_ptr<TerminalSettingsRepository> settings;
    std::shared_ptr<AuditLog> audit;
    std::shared_ptr<Clock> clock;
    // A sale's reads before it is recorded go in one of these; without it each read stands alone.
    std::shared_ptr<ReadTransaction> reads;
};

}  // namespace tarvel
