#pragma once

#include <vector>

#include "application/sales_state.hpp"
#include "domain/result.hpp"
#include "domain/user.hpp"

namespace tarvel {

// Sale lists hold at most this many sales, the newest.
inline constexpr std::int64_t SALE_LIST_LIMIT = 100;

// The newest sales of the terminal's open cash session; empty while no session is open.
Result<std::vector<SaleSummary>> list_current_session_sales(const SalesState& state);

// An admin sees the newest sales of every session; anyone else the open session's.
Result<std::vector<SaleSummary>> list_sale_history(const SalesState& state, const User& user);

}  // namespace tarvel
