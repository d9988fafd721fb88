#pragma once

#include <memory>
#include <string>

#include "application/ports/cash_repository.hpp"
#include "application/ports/date_time_formatter.hpp"
#include "application/ports/report_repository.hpp"
#include "application/ports/user_directory.hpp"

namespace tarvel {

// The `reports` managed state: the sales report, its CSV exports and the cash-session history. Reports
// only read. Build it with designated initializers.
struct ReportsState {
    std::string terminal_id;  // the cash-session history lists this terminal's sessions
    std::shared_ptr<ReportRepository> reports;
    std::shared_ptr<CashRepository> cash;
    std::shared_ptr<UserDirectory> users;
    std::shared_ptr<DateTimeFormatter> formatter;  // the exports show local time
};

}  // namespace tarvel
