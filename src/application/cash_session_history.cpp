/*
 * Builds the drawer history: each recent session of the terminal with its opener's name, its sales
 * total and count, and words for how its counted cash compared with the expected cash.
 */
#include "application/cash_session_history.hpp"

#include "application/documents/user_display_name.hpp"

namespace tarvel {

std::optional<std::string> cash_difference_text(const CashSession& session) {
    if (!session.closing) return std::nullopt;
    // Positive means more cash was counted than expected.
    const Money difference = session.closing->counted_cash - session.closing->expected_cash;
    if (difference == 0) return "cuadra";
    if (difference > 0) return "sobran " + format_money(difference);
    // format_money writes the sign first; dropping it avoids negating the most negative amount.
    return "faltan " + format_money(difference).substr(1);
}

Result<std::vector<CashSessionHistoryItem>> list_cash_session_history(const ReportsState& state) {
    std::vector<CashSessionHistoryItem> items;
    for (CashSession& session :
         TRY(state.cash->list_recent_sessions(state.terminal_id, CASH_SESSION_HISTORY_LIMIT))) {
        // One summary read per session, so a full list of 60 sessions makes 60 further reads.
        const CashSummary summary = TRY(state.cash->cash_session_summary(session.id));
        CashSessionHistoryItem item;
        item.opened_by_name = user_display_name(*state.users, session.opened_by);
        item.total_sales = total_sales(summary);
        item.sales_count = summary.sales_count;
        item.difference_text = cash_difference_text(session);
        // Moved only after difference_text and the other fields have been read from it.
        item.session = std::move(session);
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace tarvel
