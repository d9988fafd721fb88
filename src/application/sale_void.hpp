#pragma once

#include <string>

#include "application/sales_state.hpp"
#include "domain/result.hpp"
#include "domain/sale.hpp"
#include "domain/user.hpp"

namespace tarvel {

inline constexpr std::size_t MAX_VOID_REASON_CHARS = 200;

// Voids a sale for `user` (who holds `void_sale`) with the reason trimmed, writes "sale.voided" and
// answers the sale as it now stands, read back. Errors after the void committed are still answered.
Result<Sale> void_sale(const SalesState& state, const User& user, const std::string& sale_id,
                       std::string_view reason);

}  // namespace tarvel
