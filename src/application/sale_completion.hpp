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
// An error of the audit write is answered although the sale is already recorded. The reads before the
// recording are one read of the store (`check_sale_request` in `state.reads`), then `record_sale`.
Result<Sale> complete_sale_request(const SalesState& state, const User& user, SaleCompletionRequest request);

// What complete_sale_request does before it writes: the sale ready to record, or the refusal. Reads only,
// so a caller may put it in one read transaction with reads of its own.
Result<NewSale> check_sale_request(const SalesState& state, const User& user, SaleCompletionRequest request);

// Records a checked sale and writes "sale.completed".
Result<Sale> record_sale(const SalesState& state, const User& user, const NewSale& sale);

}  // namespace tarvel
