#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/reports_state.hpp"
#include "domain/cash_session.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The most sessions the history lists.
inline constexpr std::int64_t CASH_SESSION_HISTORY_LIMIT = 60;

struct CashSessionHistoryItem {
    CashSession session;
    std::string opened_by_name;  // user_display_name of the opener
    Money total_sales = 0;       // all four sale methods, voided sales left out
    std::int64_t sales_count = 0;
    std::optional<std::string> difference_text;  // none while the session is open
};

// The terminal's newest sessions, open and closed, newest opening first, each with its summary read
// separately (not one snapshot). A failed summary fails the whole list.
Result<std::vector<CashSessionHistoryItem>> list_cash_session_history(const ReportsState& state);

// The words for a closed session's count against its expected cash: "cuadra", "sobran $1.500" or
// "faltan $20.000"; none while the session is open.
std::optional<std::string> cash_difference_text(const CashSession& session);

}  // namespace tarvel
