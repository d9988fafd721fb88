#pragma once

#include <memory>

#include "application/audit_log.hpp"
#include "application/ports/business_repository.hpp"
#include "application/ports/cash_repository.hpp"
#include "application/ports/clock.hpp"
#include "application/ports/customer_repository.hpp"
#include "application/ports/date_time_formatter.hpp"
#include "application/ports/printer_port.hpp"
#include "application/ports/sale_repository.hpp"
#include "application/ports/terminal_settings_repository.hpp"
#include "application/ports/user_directory.hpp"

namespace tarvel {

// The `receipts` managed state: what the receipt, statement and cash report commands read, print and
// audit with. Documents only read the records; a finished print is their one write (its audit entry).
// Build it with designated initializers.
struct ReceiptsState {
    std::shared_ptr<SaleRepository> sales;
    std::shared_ptr<BusinessRepository> businesses;
    std::shared_ptr<CashRepository> cash;
    std::shared_ptr<CustomerRepository> customers;
    std::shared_ptr<TerminalSettingsRepository> settings;
    std::shared_ptr<UserDirectory> users;
    std::shared_ptr<DateTimeFormatter> formatter;  // what the documents show is in the terminal's local time
    std::shared_ptr<PrinterPort> printer;
    std::shared_ptr<AuditLog> audit;
    std::shared_ptr<Clock> clock;
};

}  // namespace tarvel
