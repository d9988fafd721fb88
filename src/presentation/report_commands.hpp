#pragma once

#include "presentation/command.hpp"

namespace tarvel {

// report_sales, report_sales_csv, report_products_csv, report_cash_sessions.
CommandList report_commands();

}  // namespace tarvel
