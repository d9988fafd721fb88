/*
 * Lists recent sales, at most SALE_LIST_LIMIT. An admin sees them across every session, anyone
 * else only the terminal's open session.
 */
#include "application/sale_lists.hpp"

namespace tarvel {

Result<std::vector<SaleSummary>> list_current_session_sales(const SalesState& state) {
    const auto session = TRY(state.cash->find_open_session(state.terminal_id));
    // With no open session the answer is an empty list, and the sale store is not asked.
    if (!session) return std::vector<SaleSummary>{};
    return state.sales->list_sales(session->id, SALE_LIST_LIMIT);
}

Result<std::vector<SaleSummary>> list_sale_history(const SalesState& state, const User& user) {
    if (user.role == Role::Admin) return state.sales->list_sales(std::nullopt, SALE_LIST_LIMIT);
    return list_current_session_sales(state);
}

}  // namespace tarvel
