#pragma once

#include <optional>
#include <string>
#include <vector>

#include "application/sale_quote.hpp"
#include "application/sales_state.hpp"
#include "domain/result.hpp"
#include "domain/sale.hpp"
#include "domain/sale_payments.hpp"
#include "domain/user.hpp"

namespace tarvel {

// What the payment dialog sends, once the payment methods and the discount kinds are known.
struct SaleCompletionRequest {
    std::vector<CartLine> lines;
    std::vector<PaymentInput> payments;
    std::optional<std::string> customer_id;  // as sent; blank means no customer
};

// Turns the cart and its payments into a recorded sale for the signed-in `user` (who holds `sell`):
// prices the cart again, settles the payments, checks the customer and, for credit, the right to grant
// it and the customer's limit, records the sale and writes "sale.completed". Trusts no figure of the page.
// An error of the audit write is answered although the sale is already recorded.
Result<Sale> complete_sale_request(const SalesState& state, const User& user, SaleCompletionRequest request);

}  // namespace tarvel
